// The vs.1.0 / vs.1.1 assembler: text in, the token stream of d3dx8_vstokens.h out.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "d3dx8_internal.h"
#include "d3dx8_vstokens.h"

namespace d3dx {
namespace {

// Turns vertex shader source text into a vector of tokens. Run cuts the text into lines and gives
// each to Statement, which looks the instruction up in kOps and splits its operands at the commas.
// ParseRegister reads an operand into a Reg, then Destination or Source checks it against the
// operation and packs it into a word. The first error goes through Fail into error_, and false
// travels up until Run stops. Tokens and the version flag are not reset, so an Assembler is good
// for one Run; D3DXAssembleShader makes a new one for each call and copies its result into a
// buffer.
struct OpInfo {
  const char* name;
  VSOPCODE op;
  int sources;
  bool scalar;        // reads one component, replicates the result
  int matrixRows;     // for the matrix operations: registers read from s1
  uint32_t mask;      // the components a matrix operation writes
};

// `sources` leaves out the destination, so "mad" with 3 takes four operands in the text. A row
// with matrixRows 0 is an ordinary operation, and its mask is not looked at.
constexpr OpInfo kOps[] = {
    {"mov", VSOP_MOV, 1, false, 0, 0},    {"add", VSOP_ADD, 2, false, 0, 0},
    {"sub", VSOP_SUB, 2, false, 0, 0},    {"mul", VSOP_MUL, 2, false, 0, 0},
    {"mad", VSOP_MAD, 3, false, 0, 0},    {"dp3", VSOP_DP3, 2, false, 0, 0},
    {"dp4", VSOP_DP4, 2, false, 0, 0},    {"rcp", VSOP_RCP, 1, true, 0, 0},
    {"rsq", VSOP_RSQ, 1, true, 0, 0},     {"min", VSOP_MIN, 2, false, 0, 0},
    {"max", VSOP_MAX, 2, false, 0, 0},    {"slt", VSOP_SLT, 2, false, 0, 0},
    {"sge", VSOP_SGE, 2, false, 0, 0},    {"exp", VSOP_EXP, 1, true, 0, 0},
    {"expp", VSOP_EXPP, 1, true, 0, 0},   {"log", VSOP_LOG, 1, true, 0, 0},
    {"logp", VSOP_LOGP, 1, true, 0, 0},   {"lit", VSOP_LIT, 1, false, 0, 0},
    {"dst", VSOP_DST, 2, false, 0, 0},    {"frc", VSOP_FRC, 1, false, 0, 0},
    {"m4x4", VSOP_M4X4, 2, false, 4, VSMASK_ALL},
    {"m4x3", VSOP_M4X3, 2, false, 3, VSMASK_X | VSMASK_Y | VSMASK_Z},
    {"m3x4", VSOP_M3X4, 2, false, 4, VSMASK_ALL},
    {"m3x3", VSOP_M3X3, 2, false, 3, VSMASK_X | VSMASK_Y | VSMASK_Z},
    {"m3x2", VSOP_M3X2, 2, false, 2, VSMASK_X | VSMASK_Y},
};

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for a negative char, which bytes above 127 can be.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A parsed register reference before it becomes an operand word.
struct Reg {
  uint32_t file = 0;
  uint32_t number = 0;
  bool relative = false;
  bool negate = false;
  int components = 0;  // letters after the '.', 0 when none
  // Starts as the identity x, y, z, w. ParseRegister overwrites it from the front only, so after
  // ".y" the entries 1 to 3 still hold their defaults; readers must go by `components`.
  uint32_t select[4] = {0, 1, 2, 3};
};

// Used for the range check of matrix rows. Source has by then refused all but temporary, input and
// constant registers, so the default is not reached from there.
uint32_t FileSize(uint32_t file) {
  switch (file) {
    case VSREG_TEMP: return VS_TEMP_COUNT;
    case VSREG_INPUT: return VS_INPUT_COUNT;
    case VSREG_CONST: return VS_CONST_COUNT;
    default: return 1;
  }
}

class Assembler {
 public:
  bool Run(std::string_view text) {
    size_t start = 0;
    int line = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      ++line;
      if (!Statement(text.substr(start, end - start), line)) return false;
      start = end + 1;
    }
    // Checked after the loop, so text holding only comments or blank lines is refused as well,
    // with the number of the last line.
    if (!sawVersion_) return Fail(line, "no vs.1.1 version statement");
    tokens_.push_back(VSTOK_END);
    return true;
  }

  const std::vector<uint32_t>& Tokens() const { return tokens_; }
  const std::string& Error() const { return error_; }

 private:
  bool Fail(int line, const std::string& message) {
    error_ = "line " + std::to_string(line) + ": " + message;
    return false;
  }

  bool Statement(std::string_view s, int line) {
    // npos is the largest size_t, so the minimum picks whichever comment mark comes first and
    // stays npos when there is none.
    size_t cut = std::min(s.find(';'), s.find("//"));
    if (cut != std::string_view::npos) s = s.substr(0, cut);
    // Also drops the '\r' that a CR LF line end leaves behind, since Run splits at '\n' only.
    s = Trim(s);
    if (s.empty()) return true;
    size_t space = 0;
    while (space < s.size() && !std::isspace(static_cast<unsigned char>(s[space]))) ++space;
    // Mnemonics match in either case; the error message below quotes the source's own spelling.
    std::string word = Lower(s.substr(0, space));
    std::string_view rest = Trim(s.substr(space));

    if (word == "vs.1.1" || word == "vs.1.0") {
      if (sawVersion_) return Fail(line, "a second version statement");
      if (!rest.empty()) return Fail(line, "unexpected text after the version");
      sawVersion_ = true;
      tokens_.push_back(VSTOK_HEADER(1u, word == "vs.1.1" ? 1u : 0u));
      return true;
    }
    const OpInfo* op = nullptr;
    for (const OpInfo& o : kOps)
      if (word == o.name) op = &o;
    if (!op) return Fail(line, "unknown instruction '" + std::string(s.substr(0, space)) + "'");
    if (!sawVersion_) return Fail(line, "an instruction before the vs.1.1 version statement");

    std::vector<std::string_view> operands;
    size_t from = 0;
    if (!rest.empty()) {
      while (true) {
        size_t comma = rest.find(',', from);
        // Empty pieces are kept: "mov r0," yields two operands, the second empty, and
        // ParseRegister then reports a missing operand. A comma at the very end leaves `from`
        // equal to the size, which substr still accepts.
        operands.push_back(Trim(rest.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from)));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
      }
    }
    // The loop below indexes `operands` by source number and relies on this exact count.
    if (int(operands.size()) != 1 + op->sources)
      return Fail(line, std::string(op->name) + " takes " + std::to_string(1 + op->sources) + " operands");

    // Gathered apart from tokens_, because the instruction token goes first and needs the number
    // of words that follow. It also keeps a half-parsed instruction out of the stream.
    std::vector<uint32_t> words;
    Reg dst;
    if (!ParseRegister(operands[0], line, &dst)) return false;
    uint32_t mask = 0;
    if (!Destination(*op, dst, line, &mask)) return false;
    words.push_back(VsMakeDst(dst.file, dst.number, mask));
    for (int i = 1; i <= op->sources; ++i) {
      Reg src;
      if (!ParseRegister(operands[i], line, &src)) return false;
      uint32_t word = 0;
      if (!Source(*op, i, src, line, &word)) return false;
      words.push_back(word);
    }
    // The count covers destination and sources: "mad r0, r1, r2, c0" gives 4.
    tokens_.push_back(VsMakeInstr(op->op, uint32_t(words.size()), uint32_t(line)));
    tokens_.insert(tokens_.end(), words.begin(), words.end());
    return true;
  }

  // Checks a destination and works out its write mask, first from the letters given, then by the
  // limits of the register and the operation. *mask is written only on success.
  bool Destination(const OpInfo& op, const Reg& r, int line, uint32_t* mask) {
    if (r.negate) return Fail(line, "a destination cannot be negated");
    if (r.relative) return Fail(line, "a destination cannot be addressed relatively");
    if (r.file == VSREG_INPUT || r.file == VSREG_CONST) return Fail(line, "input and constant registers cannot be written");
    uint32_t m = 0;
    // ".xz" passes: m is 0, then 1, and z's bit 4 is above it, giving 5. ".zx" fails, as m is 4
    // when x's bit 1 arrives, and ".xx" fails because 1 >= 1.
    for (int i = 0; i < r.components; ++i) {
      uint32_t bit = 1u << r.select[i];
      if (m >= bit)  // each component above all before it: x, y, z, w order, each once
        return Fail(line, "a write mask must name components in xyzw order, each once");
      m |= bit;
    }
    if (r.components == 0) m = VSMASK_ALL;
    // a0, oFog and oPts hold a single value, so a written mask other than .x, such as .y or .xy,
    // is refused.
    const bool scalarOut = r.file == VSREG_ADDR || (r.file == VSREG_RASTOUT && r.number != VSRASTOUT_POSITION);
    if (scalarOut) {
      if (r.components == 0) m = VSMASK_X;
      if (m != VSMASK_X) return Fail(line, "this register takes the .x component only");
    }
    if (r.file == VSREG_ADDR && op.op != VSOP_MOV) return Fail(line, "a0 is written by mov only");
    // Without a mask a matrix operation writes exactly the components it computes: "m4x3 r0"
    // becomes xyz. A narrower mask such as r0.xy passes, but r0.xyzw is refused because m4x3 has
    // no w row.
    if (op.matrixRows) {
      if (r.components == 0) m = op.mask;
      if (m & ~op.mask) return Fail(line, std::string(op.name) + " writes fewer components than the mask names");
    }
    *mask = m;
    return true;
  }

  // Checks a source and packs it with a full four-component swizzle. `index` is the operand's
  // place in the text, so 1 is the first source and 2 the second.
  bool Source(const OpInfo& op, int index, const Reg& r, int line, uint32_t* word) {
    if (r.file != VSREG_TEMP && r.file != VSREG_INPUT && r.file != VSREG_CONST)
      return Fail(line, "output and address registers cannot be read");
    uint32_t select[4];
    // A short swizzle repeats its last letter: ".xy" becomes x, y, y, y and ".z" becomes z in all
    // four. With no letters the identity is used.
    for (int i = 0; i < 4; ++i) select[i] = r.select[r.components ? std::min(i, r.components - 1) : i];
    // Since short swizzles are already widened, ".x" and ".xxxx" both pass here, while ".xy" has
    // become x, y, y, y and is refused. No swizzle at all means .w.
    if (op.scalar) {
      if (r.components == 0) {
        for (uint32_t& s : select) s = 3;  // .w
      } else if (select[0] != select[1] || select[1] != select[2] || select[2] != select[3]) {
        return Fail(line, std::string(op.name) + " reads one component: give a single-component swizzle");
      }
    }
    // The second source names the first of matrixRows consecutive registers. For m4x4 c92 is the
    // last that fits (92 + 4 = 96), and c93 is refused. A relative operand is let through, as a0
    // is known only when the shader runs.
    if (op.matrixRows && index == 2 && !r.relative && r.number + op.matrixRows > FileSize(r.file))
      return Fail(line, std::string(op.name) + " reads registers past the last one");
    // Two bits per component, x lowest: the identity packs to 0 + 4 + 32 + 192 = 228.
    uint32_t swizzle = select[0] | (select[1] << 2) | (select[2] << 4) | (select[3] << 6);
    *word = VsMakeSrc(r.file, r.number, swizzle, r.negate, r.relative);
    return true;
  }

  // Reads digits from *pos and moves it past them. Accumulation stops once the value reaches
  // 100000, so it can't overflow; a digit still waiting then makes the result false. "1234567"
  // stops at 123456 with the 7 left over and fails, while "123456" succeeds and is left for the
  // caller's range check.
  static bool ParseNumber(std::string_view s, size_t* pos, uint32_t* value) {
    size_t start = *pos;
    uint64_t v = 0;
    while (*pos < s.size() && std::isdigit(static_cast<unsigned char>(s[*pos])) && v < 100000) v = v * 10 + (s[(*pos)++] - '0');
    *value = uint32_t(v);
    return *pos > start && (*pos >= s.size() || !std::isdigit(static_cast<unsigned char>(s[*pos])));
  }

  static void SkipSpace(std::string_view s, size_t* pos) {
    while (*pos < s.size() && std::isspace(static_cast<unsigned char>(s[*pos]))) ++*pos;
  }

  // c[a0.x + n], c[n + a0.x], c[a0.x] or c[n], from just after the '['.
  bool ParseBracket(std::string_view s, size_t* pos, int line, Reg* r) {
    bool haveAddr = false, haveNumber = false;
    uint32_t number = 0;
    // Each turn reads one term, then '+' asks for another and ']' ends. The two flags allow one
    // number and one a0.x, in either order. "c[3+]" fails, because after the '+' neither kind of
    // term is found.
    while (true) {
      SkipSpace(s, pos);
      if (*pos < s.size() && std::isdigit(static_cast<unsigned char>(s[*pos]))) {
        if (haveNumber || !ParseNumber(s, pos, &number)) return Fail(line, "bad constant index");
        haveNumber = true;
      } else if (Lower(s.substr(*pos, 4)) == "a0.x") {
        if (haveAddr) return Fail(line, "a0.x named twice");
        haveAddr = true;
        *pos += 4;
      } else {
        return Fail(line, "bad relative address");
      }
      SkipSpace(s, pos);
      if (*pos < s.size() && s[*pos] == '+') {
        ++*pos;
        continue;
      }
      if (*pos < s.size() && s[*pos] == ']') {
        ++*pos;
        break;
      }
      return Fail(line, "']' expected");
    }
    r->file = VSREG_CONST;
    // Stays 0 for c[a0.x], which makes the offset zero.
    r->number = number;
    r->relative = haveAddr;
    // With a0.x this bounds the fixed offset only, not the register finally reached.
    if (number >= VS_CONST_COUNT) return Fail(line, "constant register out of range (c0 to c95)");
    return true;
  }

  // Expects a fresh Reg: letters are appended at r->components, and neither the sign nor the count
  // is reset here.
  bool ParseRegister(std::string_view s, int line, Reg* r) {
    if (s.empty()) return Fail(line, "missing operand");
    size_t pos = 0;
    if (s[0] == '-') {
      r->negate = true;
      pos = 1;
      SkipSpace(s, &pos);
    }
    // The whole run of letters is the name, so "oD0" splits into "od" and 0, while "oPos" is a
    // name with no number.
    size_t nameStart = pos;
    while (pos < s.size() && std::isalpha(static_cast<unsigned char>(s[pos]))) ++pos;
    std::string name = Lower(s.substr(nameStart, pos - nameStart));
    if (name == "c" && pos < s.size() && s[pos] == '[') {
      ++pos;
      if (!ParseBracket(s, &pos, line, r)) return false;
    } else {
      uint32_t number = 0;
      bool hasNumber = pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]));
      if (hasNumber && !ParseNumber(s, &pos, &number)) return Fail(line, "bad register number");
      struct Name {
        const char* text;
        uint32_t file;
        uint32_t count;  // 0: a named register without a number
        uint32_t fixed;
      } names[] = {
          {"r", VSREG_TEMP, VS_TEMP_COUNT, 0},       {"v", VSREG_INPUT, VS_INPUT_COUNT, 0},
          {"c", VSREG_CONST, VS_CONST_COUNT, 0},     {"od", VSREG_ATTROUT, VS_ATTROUT_COUNT, 0},
          {"ot", VSREG_TEXOUT, VS_TEXOUT_COUNT, 0},  {"a", VSREG_ADDR, 1, 0},
          {"opos", VSREG_RASTOUT, 0, VSRASTOUT_POSITION}, {"ofog", VSREG_RASTOUT, 0, VSRASTOUT_FOG},
          {"opts", VSREG_RASTOUT, 0, VSRASTOUT_POINTSIZE},
      };
      const Name* found = nullptr;
      for (const Name& n : names)
        if (name == n.text) found = &n;
      if (!found) return Fail(line, "unknown register '" + std::string(s) + "'");
      // The named outputs take no number, so "oPos0" is refused; their register number comes from
      // `fixed`.
      if (found->count == 0) {
        if (hasNumber) return Fail(line, "unknown register '" + std::string(s) + "'");
        number = found->fixed;
      } else {
        if (!hasNumber) return Fail(line, "register number missing in '" + std::string(s) + "'");
        if (number >= found->count) return Fail(line, "register out of range in '" + std::string(s) + "'");
      }
      r->file = found->file;
      r->number = number;
    }
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      while (pos < s.size() && std::isalpha(static_cast<unsigned char>(s[pos]))) {
        // Tested before the write below, since `select` has room for four letters only.
        if (r->components == 4) return Fail(line, "more than four components");
        const char* at = std::strchr("xyzw", std::tolower(static_cast<unsigned char>(s[pos])));
        if (!at || !*at) return Fail(line, "components are x, y, z and w");
        r->select[r->components++] = uint32_t(at - "xyzw");
        ++pos;
      }
      if (r->components == 0) return Fail(line, "components expected after '.'");
    }
    // Spaces may follow the operand but not split it: in "r0 .x" the '.' is not seen right after
    // the number, and it ends up as unexpected text.
    SkipSpace(s, &pos);
    if (pos != s.size()) return Fail(line, "unexpected text in operand '" + std::string(s) + "'");
    return true;
  }

  std::vector<uint32_t> tokens_;
  std::string error_;
  bool sawVersion_ = false;
};

// Hands the buffer's one reference to the caller, or releases it when the caller passed no place
// for it.
void SetOut(LPD3DXBUFFER* out, ID3DXBuffer* value) {
  if (out) *out = value;
  else if (value) value->Release();
}

}  // namespace
}  // namespace d3dx

HRESULT WINAPI D3DXAssembleShader(LPCVOID pSrcData, UINT SrcDataLen, DWORD, LPD3DXBUFFER* ppConstants,
                                  LPD3DXBUFFER* ppCompiledShader, LPD3DXBUFFER* ppCompilationErrors) {
  // Cleared before any check, so a failing call leaves null in the outputs and not an old pointer.
  if (ppConstants) *ppConstants = nullptr;
  if (ppCompiledShader) *ppCompiledShader = nullptr;
  if (ppCompilationErrors) *ppCompilationErrors = nullptr;
  // A null source of length 0 is let through as empty text; it then fails in Run for lack of a
  // version statement.
  if (!pSrcData && SrcDataLen) return D3DERR_INVALIDCALL;
  std::string_view text(static_cast<const char*>(pSrcData), pSrcData ? SrcDataLen : 0);
  // A length that counts the terminating zero works too: the text ends at the first zero byte, or
  // runs on to its full length if there is none.
  text = text.substr(0, text.find('\0'));
  d3dx::Assembler assembler;
  if (!assembler.Run(text)) {
    std::string message = assembler.Error();
    // One byte more than the message, so the buffer holds the terminating zero and can be read as
    // a C string.
    d3dx::SetOut(ppCompilationErrors, d3dx::MakeBuffer(message.c_str(), message.size() + 1));
    return D3DXERR_INVALIDDATA;
  }
  const std::vector<uint32_t>& tokens = assembler.Tokens();
  ID3DXBuffer* code = d3dx::MakeBuffer(tokens.data(), tokens.size() * sizeof(uint32_t));
  if (!code) return E_OUTOFMEMORY;
  d3dx::SetOut(ppCompiledShader, code);
  return S_OK;
}

HRESULT WINAPI D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, DWORD Flags, LPD3DXBUFFER* ppConstants,
                                           LPD3DXBUFFER* ppCompiledShader, LPD3DXBUFFER* ppCompilationErrors) {
  // Repeated here because a file that can't be read returns before D3DXAssembleShader would clear
  // them.
  if (ppConstants) *ppConstants = nullptr;
  if (ppCompiledShader) *ppCompiledShader = nullptr;
  if (ppCompilationErrors) *ppCompilationErrors = nullptr;
  std::vector<uint8_t> bytes;
  if (!d3dx::ReadFileBytes(pSrcFile, &bytes)) return D3DERR_NOTFOUND;
  return D3DXAssembleShader(bytes.data(), UINT(bytes.size()), Flags, ppConstants, ppCompiledShader,
                            ppCompilationErrors);
}
