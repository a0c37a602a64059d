// The text .x reader and writer. The reader is no general .x parser: it walks the text
// with a few searches for marker words and reads numbers in a fixed order, in one of
// three layouts told by markers near the top of the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "app/gameapp.h"
#include "scene/mesh.h"
#include "utils.h"

namespace {

enum class Dialect { Lws2x, PolyTrans, Plain };

// A cursor over the file's text, which ends at a zero byte. Every move stops at the end,
// so a file that is cut short reads as zeros instead of running past its memory.
class TextCursor {
 public:
  TextCursor() = default;
  TextCursor(const char* at, const char* end) : p_(at), end_(end) {}

  bool Valid() const { return p_ != nullptr; }
  const char* Get() const { return p_; }
  bool AtEnd() const { return p_ >= end_ || *p_ == '\0'; }

  // Moves to the next occurrence of `word`; an empty cursor when there is none.
  TextCursor Find(const char* word) const {
    if (!p_) return {};
    const char* hit = std::strstr(p_, word);
    if (!hit || hit >= end_) return {};
    return TextCursor(hit, end_);
  }
  TextCursor Skip(long n) const {
    const long left = end_ - p_;
    return TextCursor(p_ + (n < left ? n : left), end_);
  }
  void ToNumberStart() {
    while (!AtEnd() && *p_ != '-' && (*p_ < '0' || *p_ > '9')) ++p_;
  }
  void ToDigit() {
    while (!AtEnd() && (*p_ < '0' || *p_ > '9')) ++p_;
  }
  // The characters up to the next of the stop characters (at most 259 of them are
  // kept); the cursor is left on the stop character.
  void Token(const char* stops, char (&out)[260]) {
    int n = 0;
    while (!AtEnd() && !std::strchr(stops, *p_)) {
      if (n < 259) out[n++] = *p_;
      ++p_;
    }
    out[n] = '\0';
  }
  void PastOne() {
    if (!AtEnd()) ++p_;
  }
  float ReadReal(const char* stops) {
    char token[260];
    Token(stops, token);
    PastOne();
    return std::strtof(token, nullptr);
  }
  long ReadCount(const char* stops) {
    char token[260];
    Token(stops, token);
    PastOne();
    return std::strtol(token, nullptr, 10);
  }

 private:
  const char* p_ = nullptr;
  const char* end_ = nullptr;
};

Dialect DetectDialect(const char* text, size_t size) {
  for (size_t offset = 0; offset <= 50 && offset + 5 <= size; ++offset)
    if (std::memcmp(text + offset, "LWS2X", 5) == 0) return Dialect::Lws2x;
  if (std::strstr(text, "PolyTrans")) return Dialect::PolyTrans;
  return Dialect::Plain;
}

}  // namespace

int CD3DFile_Mesh::ParseTextX(const char* file) {
  DWORD size = 0;
  HGLOBAL memory = LoadFileToGlobal(file, &size);
  if (!memory) {
    ReportUnreadableFile(file);
    return 0;
  }
  const char* text = static_cast<const char*>(GlobalLock(memory));
  if (!text) {
    GlobalFree(memory);
    return 0;
  }
  // Every failure names the file with the byte at which the reader gave up: where a
  // count that cannot be is, or the end of the text that a search ran to.
  auto fail = [&](const char* message, const char* at) {
    if (message) TraceTwoStrings(message, file);
    ReportDamagedFile(file, static_cast<DWORD>(at - text));
    GlobalUnlock(memory);
    GlobalFree(memory);
    return 0;
  };
  const char* end = text + size;
  const Dialect dialect = DetectDialect(text, size);
  TextCursor v(text, end);
  if (dialect != Dialect::Plain) {
    TextCursor header = v.Find("Header");
    if (!header.Valid()) return fail("Failed to find Header in", end);
    header = header.Skip(1).Find("Header");
    if (!header.Valid()) return fail("Failed to find 2nd Header in", end);
    v = header;
  }
  v = v.Find("Mesh ");
  if (!v.Valid() || !(v = v.Find("{")).Valid()) return fail("Failed to find Mesh in", end);

  char token[260];
  v.ToDigit();
  const char* countAt = v.Get();
  v.Token(";", token);
  long vertexCount = std::strtol(token, nullptr, 10);
  // Every vertex takes several characters of text, and 16-bit indices reach no further
  // than 65536 vertices: a larger count is damage, refused like a failed allocation.
  const bool vertexCountSound = vertexCount >= 0 && vertexCount <= 65536 && static_cast<DWORD>(vertexCount) <= size;
  // The triangles of an earlier load go with its vertices: a read that fails before its
  // own faces must not leave old indices over the new, possibly shorter, vertex arrays.
  for (int l = 0; l < MESH_LOD_LEVELS; ++l) {
    m_nLodVertexCount[l] = vertexCountSound ? static_cast<int>(vertexCount) : 0;
    FreeLockedGlobal(m_pLodVertices[l]);
    m_pLodVertices[l] = nullptr;
    m_nLodIndexCount[l] = 0;
    FreeLockedGlobal(m_pLodIndices[l]);
    m_pLodIndices[l] = nullptr;
  }
  if (!vertexCountSound) return fail("Failed malloc of D3DVERTEX in", countAt);
  for (int l = 0; l < MESH_LOD_LEVELS; ++l) {
    m_pLodVertices[l] = static_cast<Vertex3D*>(AllocLockedGlobal(static_cast<SIZE_T>(vertexCount) * sizeof(Vertex3D)));
    if (!m_pLodVertices[l]) return fail("Failed malloc of D3DVERTEX in", countAt);
  }

  // v stands on the ';' that ends the vertex count.
  if (dialect == Dialect::Lws2x) v = v.Skip(4);
  else if (dialect == Dialect::PolyTrans) v = v.Find("vertices");
  TextCursor t;
  if (v.Valid()) {
    if (dialect == Dialect::Lws2x) {
      t = v.Find("MeshTextureCoords");
      if (t.Valid()) t = t.Skip(28);
    } else if (dialect == Dialect::Plain) {
      t = v.Find("MeshTextureCoords");
      if (t.Valid()) t = t.Find(";");
    } else {
      t = v.Find("texture coords");
    }
  }
  if (!t.Valid()) return fail("Failed to find Coords in", end);

  const D3DXVECTOR3 defaultNormal(0.0f, 0.0f, -1.0f);
  Vertex3D* vertices = m_pLodVertices[0];
  for (long i = 0; i < vertexCount; ++i) {
    v.ToNumberStart();
    const float x = v.ReadReal(";"), y = v.ReadReal(";"), z = v.ReadReal(";");
    t.ToNumberStart();
    const float tu = t.ReadReal(";"), tv = t.ReadReal(";");
    vertices[i] = Vertex3D(D3DXVECTOR3(x, y, z), defaultNormal, tu, tv);
  }

  v.ToDigit();
  countAt = v.Get();
  v.Token(";", token);
  const long faceCount = std::strtol(token, nullptr, 10);
  // A face takes at least eight characters of text ("3;0,1,2;").
  const bool faceCountSound = faceCount >= 0 && faceCount <= static_cast<long>(size / 8) + 1;
  for (int l = 0; l < MESH_LOD_LEVELS; ++l) {
    m_nLodIndexCount[l] = faceCountSound ? static_cast<int>(faceCount * 3) : 0;
    FreeLockedGlobal(m_pLodIndices[l]);
    m_pLodIndices[l] = nullptr;
  }
  if (!faceCountSound) return fail("Failed malloc of INDICIES in", countAt);
  const int indexCount = static_cast<int>(faceCount * 3);
  for (int l = 0; l < MESH_LOD_LEVELS; ++l) {
    m_pLodIndices[l] = static_cast<WORD*>(AllocLockedGlobal(static_cast<SIZE_T>(indexCount) * sizeof(WORD) + 2));
    if (!m_pLodIndices[l]) return fail("Failed malloc of INDICIES in", countAt);
  }
  if (dialect == Dialect::Lws2x) v = v.Skip(4);
  else if (dialect == Dialect::Plain) v = v.Find(";");
  else v = v.Find("faces");
  if (!v.Valid()) v = TextCursor(end, end);

  TextCursor n = v.Find("MeshNormals {");
  if (!n.Valid()) return fail("Failed to find normals in", end);
  n.ToNumberStart();
  const WORD normalCount = static_cast<WORD>(n.ReadCount(";"));
  D3DXVECTOR3* normals = new (std::nothrow) D3DXVECTOR3[normalCount ? normalCount : 1];
  if (!normals) return fail(nullptr, n.Get());
  if (dialect == Dialect::PolyTrans) {
    n = n.Find("s");
    if (!n.Valid()) n = TextCursor(end, end);
  }
  n.ToNumberStart();
  for (int i = 0; i < normalCount; ++i) {
    const float x = n.ReadReal(";"), y = n.ReadReal(";"), z = n.ReadReal(";");
    normals[i] = D3DXVECTOR3(x, y, z);
    n.ToNumberStart();
  }
  n = dialect == Dialect::PolyTrans ? n.Find("s") : n.Find(";");

  WORD* indices = m_pLodIndices[0];
  for (long f = 0; f < faceCount; ++f) {
    v.ToNumberStart();
    const long c = v.ReadCount(",;");
    WORD corner[3];
    for (WORD& k : corner) k = static_cast<WORD>(v.ReadCount(",;"));
    if (c != 3) TraceTwoStrings("Warning: non triangle in", file);
    // A corner past the vertices would send the draw path and the bounds outside the
    // vertex array: such a face is kept as an empty triangle.
    const bool inside = corner[0] < vertexCount && corner[1] < vertexCount && corner[2] < vertexCount;
    for (int k = 0; k < 3; ++k) indices[f * 3 + k] = inside ? corner[k] : 0;
    if (n.Valid()) {
      n.ToNumberStart();
      const long m = n.ReadCount(",;");
      WORD normal[3];
      for (WORD& k : normal) k = static_cast<WORD>(n.ReadCount(",;"));
      if (m != 3) TraceTwoStrings("Warning: non triangle n in", file);
      for (int k = 0; k < 3; ++k)
        if (corner[k] < vertexCount && normal[k] < normalCount) {
          vertices[corner[k]].nx = normals[normal[k]].x;
          vertices[corner[k]].ny = normals[normal[k]].y;
          vertices[corner[k]].nz = normals[normal[k]].z;
        }
    }
  }
  delete[] normals;

  m_vExtentMin = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  m_vExtentMax = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  for (long i = 0; i < vertexCount; ++i) {
    const float p[3] = {vertices[i].x, vertices[i].y, vertices[i].z};
    float* lo[3] = {&m_vExtentMin.x, &m_vExtentMin.y, &m_vExtentMin.z};
    float* hi[3] = {&m_vExtentMax.x, &m_vExtentMax.y, &m_vExtentMax.z};
    for (int k = 0; k < 3; ++k) {
      if (p[k] < *lo[k]) *lo[k] = p[k];
      if (p[k] > *hi[k]) *hi[k] = p[k];
    }
  }
  GlobalUnlock(memory);
  GlobalFree(memory);
  for (int l = 1; l < MESH_LOD_LEVELS; ++l) {
    std::memcpy(m_pLodVertices[l], vertices, static_cast<size_t>(vertexCount) * sizeof(Vertex3D));
    std::memcpy(m_pLodIndices[l], indices, static_cast<size_t>(indexCount) * sizeof(WORD));
  }
  return 1;
}

int SaveMeshAsX(const char* file, int index) {
  if (index < 0 || index >= MAX_MESHES || !g_GameApp.m_apMeshes[index]) return 0;
  const CD3DFile_Mesh& mesh = *g_GameApp.m_apMeshes[index];
  const int nv = mesh.m_nLodVertexCount[0], ni = mesh.m_nLodIndexCount[0], nf = ni / 3;
  const Vertex3D* vx = mesh.m_pLodVertices[0];
  const WORD* ix = mesh.m_pLodIndices[0];
  // The format always ends with one last vertex and one last triangle: a mesh without
  // them has nothing to write.
  if (nv < 1 || nf < 1 || !vx || !ix) return 0;
  HANDLE out = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 0;
  // Text mode of the format: every line ends with a carriage return and a line feed.
  std::string text;
  auto put = [&text](const char* format, auto... values) {
    char line[512];
    if constexpr (sizeof...(values) == 0) {
      std::snprintf(line, sizeof line, "%s", format);
    } else {
      std::snprintf(line, sizeof line, format, values...);
    }
    for (const char* c = line; *c; ++c) {
      if (*c == '\n') text += '\r';
      text += *c;
    }
  };
  auto faces = [&]() {
    int k = 0;
    for (; k < ni - 3; k += 3) put("3;%d,%d,%d;,\n", ix[k], ix[k + 1], ix[k + 2]);
    put("3;%d,%d,%d;;\n", ix[k], ix[k + 1], ix[k + 2]);
  };
  put("xof 0302txt 0032\nHeader {\n 1;\n 0;\n 1;\n}\nMesh ");
  put("{\n");
  put(" %d;\n", nv);
  for (int k = 0; k < nv - 1; ++k) put("%f;%f;%f;,\n", vx[k].x, vx[k].y, vx[k].z);
  put("%f;%f;%f;;\n \n", vx[nv - 1].x, vx[nv - 1].y, vx[nv - 1].z);
  put(" %d;\n", nf);
  faces();
  put("MeshMaterialList {\n 1;\n");
  put(" %d;\n", nf);
  for (int k = 0; k < nf - 1; ++k) put(" 0,\n");
  put(" 0;;\nMaterial {\n 1.000000;1.000000;1.000000;1.000000;;\n6.000000;\n 0.500000;0.500000;0.500000;;\n"
      " 0.023529;0.023529;0.023529;;\n }\n}\n \n");
  put("MeshNormals {\n");
  put(" %d;\n", nv);
  for (int k = 0; k < nv - 1; ++k) put("%f;%f;%f;,\n", vx[k].nx, vx[k].ny, vx[k].nz);
  put("%f;%f;%f;;\n \n", vx[nv - 1].nx, vx[nv - 1].ny, vx[nv - 1].nz);
  put(" %d;\n", nf);
  faces();
  put("}\n");
  put("MeshTextureCoords {\n");
  put(" %d;\n", nv);
  for (int k = 0; k < nv - 1; ++k) put("%f;%f;,\n", vx[k].tu, vx[k].tv);
  put("%f;%f;;\n", vx[nv - 1].tu, vx[nv - 1].tv);
  put("}\n");
  put("}\n");
  DWORD written = 0;
  const BOOL ok = WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(out);
  return ok && written == text.size() ? 1 : 0;
}
