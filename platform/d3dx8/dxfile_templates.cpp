// The standard templates as a binary template block, encoded at compile time from their
// text: a "xof 0302bin 0032" header, then little-endian 16-bit tokens (names and GUIDs
// carry their data after the token).
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include <dxfile.h>

namespace {

// Encodes the template text below into the tokens of a binary .x block while compiling, so nothing
// runs at start-up. Encode walks the text once and appends to a Block of fixed capacity. Its final
// size is then a constant, which lets Trimmed copy the used bytes into an array of exactly that
// length, and the two exported constants expose this array. Text that Encode can't handle clears
// Block::ok, and the static_assert then stops the build.
constexpr std::string_view kTemplates = R"(
template Header { <7A11F000-5E1E-4C0D-9A11-F11E00000000> WORD major; WORD minor; DWORD flags; }
template Vector { <7A11F010-5E1E-4C0D-9A11-F11E00000010> FLOAT x; FLOAT y; FLOAT z; }
template Coords2d { <7A11F011-5E1E-4C0D-9A11-F11E00000011> FLOAT u; FLOAT v; }
template Matrix4x4 { <7A11F012-5E1E-4C0D-9A11-F11E00000012> array FLOAT matrix[16]; }
template ColorRGBA { <7A11F013-5E1E-4C0D-9A11-F11E00000013> FLOAT red; FLOAT green; FLOAT blue; FLOAT alpha; }
template ColorRGB { <7A11F014-5E1E-4C0D-9A11-F11E00000014> FLOAT red; FLOAT green; FLOAT blue; }
template IndexedColor { <7A11F015-5E1E-4C0D-9A11-F11E00000015> DWORD index; ColorRGBA indexColor; }
template TextureFilename { <7A11F009-5E1E-4C0D-9A11-F11E00000009> STRING filename; }
template Material { <7A11F008-5E1E-4C0D-9A11-F11E00000008> ColorRGBA faceColor; FLOAT power;
  ColorRGB specularColor; ColorRGB emissiveColor; [...] }
template MeshFace { <7A11F016-5E1E-4C0D-9A11-F11E00000016> DWORD nFaceVertexIndices;
  array DWORD faceVertexIndices[nFaceVertexIndices]; }
template MeshTextureCoords { <7A11F005-5E1E-4C0D-9A11-F11E00000005> DWORD nTextureCoords;
  array Coords2d textureCoords[nTextureCoords]; }
template MeshMaterialList { <7A11F007-5E1E-4C0D-9A11-F11E00000007> DWORD nMaterials; DWORD nFaceIndexes;
  array DWORD faceIndexes[nFaceIndexes]; [Material <7A11F008-5E1E-4C0D-9A11-F11E00000008>] }
template MeshNormals { <7A11F004-5E1E-4C0D-9A11-F11E00000004> DWORD nNormals; array Vector normals[nNormals];
  DWORD nFaceNormals; array MeshFace faceNormals[nFaceNormals]; }
template MeshVertexColors { <7A11F006-5E1E-4C0D-9A11-F11E00000006> DWORD nVertexColors;
  array IndexedColor vertexColors[nVertexColors]; }
template Mesh { <7A11F003-5E1E-4C0D-9A11-F11E00000003> DWORD nVertices; array Vector vertices[nVertices];
  DWORD nFaces; array MeshFace faces[nFaces]; [...] }
template FrameTransformMatrix { <7A11F002-5E1E-4C0D-9A11-F11E00000002> Matrix4x4 frameMatrix; }
template Frame { <7A11F001-5E1E-4C0D-9A11-F11E00000001> [...] }
)";

// These numbers are written to the block as they stand, so they must remain the token values of
// the binary .x format. None is 0, which Keyword and Encode use for "no token".
enum : unsigned {
  kName = 1, kInteger = 3, kGuid = 5, kOpenBrace = 10, kCloseBrace = 11, kOpenBracket = 14, kCloseBracket = 15,
  kDot = 18, kComma = 19, kSemicolon = 20, kTemplate = 31, kWord = 40, kDword = 41, kFloat = 42, kDouble = 43,
  kChar = 44, kUchar = 45, kSword = 46, kSdword = 47, kVoid = 48, kString = 49, kUnicode = 50, kCString = 51,
  kArray = 52,
};

// Room to encode into before the real length is known. Text that outgrows it fails the build and
// is not cut short.
constexpr size_t kCapacity = 4096;

struct Block {
  std::array<unsigned char, kCapacity> bytes{};
  size_t size = 0;
  // Once false it stays false, so one test at the end covers each earlier step.
  bool ok = true;

  constexpr void Byte(unsigned v) {
    if (size < kCapacity) bytes[size++] = static_cast<unsigned char>(v);
    else ok = false;
  }
  // Low byte first: 0x1234 is stored as 34 12.
  constexpr void Word(unsigned v) { Byte(v & 0xFF), Byte(v >> 8); }
  // Low word first as well, so 0x7A11F000 is stored as 00 F0 11 7A.
  constexpr void Dword(unsigned long v) { Word(unsigned(v & 0xFFFF)), Word(unsigned(v >> 16)); }
};

constexpr bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Accepts upper-case digits only. 0x100 lies outside 0 to 15, so HexField can tell a bad character
// from a digit.
constexpr unsigned Hex(char c) {
  return c >= '0' && c <= '9' ? unsigned(c - '0') : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10) : 0x100;
}

// The value of n hex digits at text[at].
constexpr unsigned long HexField(std::string_view text, size_t at, size_t n, bool* ok) {
  unsigned long v = 0;
  for (size_t i = 0; i < n; ++i) {
    // Running off the end of the text counts as a bad digit, so no character past it is read.
    const unsigned d = at + i < text.size() ? Hex(text[at + i]) : 0x100;
    if (d > 15) *ok = false;
    v = v * 16 + (d & 15);
  }
  return v;
}

// Case matters: "DWORD" is a keyword, while "Material" gives 0 and is written as a name.
constexpr unsigned Keyword(std::string_view w) {
  constexpr std::pair<std::string_view, unsigned> kKeywords[] = {
      {"template", kTemplate}, {"WORD", kWord},     {"DWORD", kDword},   {"FLOAT", kFloat},
      {"DOUBLE", kDouble},     {"CHAR", kChar},     {"UCHAR", kUchar},   {"SWORD", kSword},
      {"SDWORD", kSdword},     {"VOID", kVoid},     {"STRING", kString}, {"UNICODE", kUnicode},
      {"CSTRING", kCString},   {"array", kArray},
  };
  for (const auto& [word, token] : kKeywords)
    if (word == w) return token;
  return 0;
}

constexpr Block Encode(std::string_view text) {
  Block b;
  // The 16 header characters go in without a terminating zero.
  for (char c : std::string_view("xof 0302bin 0032")) b.Byte(static_cast<unsigned char>(c));
  size_t at = 0;
  while (at < text.size() && b.ok) {
    const char c = text[at];
    // Spaces and newlines are the only blanks known; a tab in the text would reach the table of
    // marks and fail the build.
    if (c == ' ' || c == '\n') {
      ++at;
    } else if (c == '<') {  // <XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX>
      // 38 characters in all: '<', 36 of digits and hyphens, and '>' at offset 37.
      if (at + 38 > text.size() || text[at + 37] != '>') return b.ok = false, b;
      b.Word(kGuid);
      b.Dword(HexField(text, at + 1, 8, &b.ok));
      b.Word(unsigned(HexField(text, at + 10, 4, &b.ok)));
      b.Word(unsigned(HexField(text, at + 15, 4, &b.ok)));
      // The last eight bytes keep their text order, unlike the three fields before them. Offsets
      // are 20 and 22 for the first two, then 25 up to 35, the change from 20 to 21 stepping over
      // the hyphen at 24.
      for (size_t i = 0; i < 8; ++i) b.Byte(unsigned(HexField(text, at + (i < 2 ? 20 : 21) + 2 * i, 2, &b.ok)));
      at += 38;
    } else if (c == '.' && text.substr(at, 3) == "...") {
      b.Word(kDot), b.Word(kDot), b.Word(kDot);
      at += 3;
    } else if (c >= '0' && c <= '9') {
      // This branch must come before the word branch, since IsWordChar accepts digits too. "16"
      // becomes 03 00 10 00 00 00. Digits inside a word, as in "Coords2d", are taken by the word
      // loop.
      unsigned long v = 0;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') v = v * 10 + unsigned(text[at++] - '0');
      b.Word(kInteger);
      b.Dword(v);
    } else if (IsWordChar(c)) {
      const size_t start = at;
      while (at < text.size() && IsWordChar(text[at])) ++at;
      const std::string_view word = text.substr(start, at - start);
      if (const unsigned k = Keyword(word)) {
        b.Word(k);
      } else {
        // A name carries its length as a DWORD and then its characters: "Mesh" is 01 00, 04 00 00
        // 00, 4D 65 73 68.
        b.Word(kName);
        b.Dword(word.size());
        for (char w : word) b.Byte(static_cast<unsigned char>(w));
      }
    } else {
      constexpr std::pair<char, unsigned> kMarks[] = {{'{', kOpenBrace},    {'}', kCloseBrace}, {'[', kOpenBracket},
                                                      {']', kCloseBracket}, {';', kSemicolon},  {',', kComma}};
      unsigned k = 0;
      for (const auto& [mark, token] : kMarks)
        if (mark == c) k = token;
      // A character with no token fails the encoding and is not skipped.
      if (!k) return b.ok = false, b;
      b.Word(k);
      ++at;
    }
  }
  return b;
}

constexpr Block kBlock = Encode(kTemplates);
static_assert(kBlock.ok, "the standard templates do not encode");

// A function because an array can't be initialised directly from part of a longer one.
constexpr std::array<BYTE, kBlock.size> Trimmed() {
  std::array<BYTE, kBlock.size> out{};
  for (size_t i = 0; i < kBlock.size; ++i) out[i] = kBlock.bytes[i];
  return out;
}

constexpr std::array<BYTE, kBlock.size> kBytes = Trimmed();

}  // namespace

// Points into kBytes, which lives as long as the program, so callers neither copy nor free it.
const BYTE* const D3DRM_XTEMPLATES = kBytes.data();
const DWORD D3DRM_XTEMPLATE_BYTES = DWORD(kBytes.size());
