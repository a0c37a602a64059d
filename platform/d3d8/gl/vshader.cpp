// Vertex shaders: the token stream of an assembled vs.1.0 / vs.1.1 program, checked in
// full and translated to GLSL, and the constants and register checks of a declaration.
//
// The translated program keeps the register model: v0-v15, r0-r11, a0 (an int), the
// constants as a uniform array u_c[96], and the output registers as locals that main()
// hands to the fragment stage at the end. Every operation first computes a vec4 from
// its sources and then writes the masked components, so a destination may also be read.
#include "vshader.h"

#include <cstring>
#include <string>

#include "../../d3dx8/include/d3dx8_vstokens.h"

namespace d3d8gl {

namespace {

enum class Kind { Vector, Scalar, Matrix };

struct OpShape {
  int sources;
  Kind kind;
  int rows, width;  // matrix operations: registers read and components of each dot product
};

// The operand shape of an operation, or nullptr for an unknown one.
const OpShape* ShapeOf(uint32_t op) {
  static const OpShape kOne{1, Kind::Vector, 0, 0}, kTwo{2, Kind::Vector, 0, 0}, kThree{3, Kind::Vector, 0, 0},
      kScalar{1, Kind::Scalar, 0, 0}, kM4x4{2, Kind::Matrix, 4, 4}, kM4x3{2, Kind::Matrix, 3, 4},
      kM3x4{2, Kind::Matrix, 4, 3}, kM3x3{2, Kind::Matrix, 3, 3}, kM3x2{2, Kind::Matrix, 2, 3};
  switch (op) {
    case VSOP_MOV:
    case VSOP_LIT:
    case VSOP_FRC: return &kOne;
    case VSOP_ADD:
    case VSOP_SUB:
    case VSOP_MUL:
    case VSOP_DP3:
    case VSOP_DP4:
    case VSOP_MIN:
    case VSOP_MAX:
    case VSOP_SLT:
    case VSOP_SGE:
    case VSOP_DST: return &kTwo;
    case VSOP_MAD: return &kThree;
    case VSOP_RCP:
    case VSOP_RSQ:
    case VSOP_EXP:
    case VSOP_EXPP:
    case VSOP_LOG:
    case VSOP_LOGP: return &kScalar;
    case VSOP_M4X4: return &kM4x4;
    case VSOP_M4X3: return &kM4x3;
    case VSOP_M3X4: return &kM3x4;
    case VSOP_M3X3: return &kM3x3;
    case VSOP_M3X2: return &kM3x2;
    default: return nullptr;
  }
}

uint32_t SourceFileSize(uint32_t file) {
  switch (file) {
    case VSREG_TEMP: return VS_TEMP_COUNT;
    case VSREG_INPUT: return VS_INPUT_COUNT;
    case VSREG_CONST: return VS_CONST_COUNT;
    default: return 0;  // outputs and a0 are not read
  }
}

uint32_t DestinationFileSize(uint32_t file) {
  switch (file) {
    case VSREG_TEMP: return VS_TEMP_COUNT;
    case VSREG_ADDR: return 1;
    case VSREG_RASTOUT: return 3;
    case VSREG_ATTROUT: return VS_ATTROUT_COUNT;
    case VSREG_TEXOUT: return VS_TEXOUT_COUNT;
    default: return 0;  // inputs and constants are not written
  }
}

constexpr uint32_t kDstUsedBits = 0xFFFFu;      // number, file, mask
constexpr uint32_t kSrcUsedBits = 0x03FF0FFFu;  // number, file, swizzle, negate, relative
constexpr uint32_t kInstrUnusedBits = 0xF000u;

bool ValidDestination(uint32_t t) {
  if (t & ~kDstUsedBits) return false;
  const uint32_t file = VsRegFile(t), n = VsRegNumber(t), mask = VsDstMask(t);
  if (n >= DestinationFileSize(file) || mask == 0) return false;
  // a0, oFog and oPts hold one component.
  const bool scalar = file == VSREG_ADDR || (file == VSREG_RASTOUT && n != VSRASTOUT_POSITION);
  return !scalar || mask == VSMASK_X;
}

// `span` registers from the source's number are read (the matrix operations' second source).
bool ValidSource(uint32_t t, uint32_t span) {
  if (t & ~kSrcUsedBits) return false;
  const uint32_t file = VsRegFile(t), size = SourceFileSize(file);
  if (size == 0) return false;
  if (VsSrcRelative(t)) return file == VSREG_CONST;  // out-of-range reads give zero
  return VsRegNumber(t) + span <= size;
}

std::string Num(uint32_t n) { return std::to_string(n); }

// The GLSL expression of a source operand, `offset` registers after the one it names.
std::string Source(uint32_t t, uint32_t offset = 0) {
  const uint32_t n = VsRegNumber(t) + offset;
  std::string s;
  switch (VsRegFile(t)) {
    case VSREG_TEMP: s = "r" + Num(n); break;
    case VSREG_INPUT: s = "v" + Num(n); break;
    default: s = VsSrcRelative(t) ? "C(a0 + " + Num(n) + ")" : "u_c[" + Num(n) + "]"; break;
  }
  const uint32_t swizzle = (t >> 16) & 0xFFu;
  if (swizzle != VSSWIZZLE_IDENTITY) {
    s += '.';
    for (uint32_t i = 0; i < 4; ++i) s += "xyzw"[VsSrcSelect(t, i)];
  }
  return VsSrcNegate(t) ? "(-" + s + ")" : s;
}

std::string Destination(uint32_t t) {
  const uint32_t n = VsRegNumber(t);
  switch (VsRegFile(t)) {
    case VSREG_TEMP: return "r" + Num(n);
    case VSREG_RASTOUT: return n == VSRASTOUT_POSITION ? "oPos" : n == VSRASTOUT_FOG ? "oFog" : "oPts";
    case VSREG_ATTROUT: return "oD" + Num(n);
    default: return "oT" + Num(n);
  }
}

// The vec4 an operation computes; `x` is the scalar operations' component of s0.
std::string Expression(uint32_t op, const OpShape& shape, const uint32_t* w) {
  const std::string s0 = Source(w[1]);
  const std::string s1 = shape.sources > 1 ? Source(w[2]) : "", s2 = shape.sources > 2 ? Source(w[3]) : "";
  const std::string x = "(" + s0 + ").x";
  switch (op) {
    case VSOP_MOV: return s0;
    case VSOP_ADD: return s0 + " + " + s1;
    case VSOP_SUB: return s0 + " - " + s1;
    case VSOP_MUL: return s0 + " * " + s1;
    case VSOP_MAD: return s0 + " * " + s1 + " + " + s2;
    case VSOP_DP3: return "vec4(dot((" + s0 + ").xyz, (" + s1 + ").xyz))";
    case VSOP_DP4: return "vec4(dot(" + s0 + ", " + s1 + "))";
    case VSOP_RCP: return "vec4(Rcp(" + x + "))";
    case VSOP_RSQ: return "vec4(Rsq(" + x + "))";
    case VSOP_MIN: return "min(" + s0 + ", " + s1 + ")";
    case VSOP_MAX: return "max(" + s0 + ", " + s1 + ")";
    case VSOP_SLT: return "vec4(lessThan(" + s0 + ", " + s1 + "))";
    case VSOP_SGE: return "vec4(greaterThanEqual(" + s0 + ", " + s1 + "))";
    case VSOP_EXP: return "vec4(exp2(" + x + "))";
    case VSOP_EXPP: return "Expp(" + x + ")";
    case VSOP_LOG: return "vec4(Log2(" + x + "))";
    case VSOP_LOGP: return "Logp(" + x + ")";
    case VSOP_LIT: return "Lit(" + s0 + ")";
    case VSOP_DST: return "Dst(" + s0 + ", " + s1 + ")";
    case VSOP_FRC: return "Frc(" + s0 + ")";
    default: break;
  }
  // Matrix operations: one dot product per register from s1's.
  std::string e = "vec4(";
  for (int row = 0; row < 4; ++row) {
    if (row) e += ", ";
    if (row >= shape.rows) {
      e += "0.0";
    } else if (shape.width == 4) {
      e += "dot(" + s0 + ", " + Source(w[2], (uint32_t)row) + ")";
    } else {
      e += "dot((" + s0 + ").xyz, (" + Source(w[2], (uint32_t)row) + ").xyz)";
    }
  }
  return e + ")";
}

}  // namespace

bool TranslateVertexShader(const DWORD* tokens, size_t available, std::string* body) {
  if (!tokens || available < 2) return false;
  if (tokens[0] != VSTOK_HEADER(1u, 0u) && tokens[0] != VSTOK_HEADER(1u, 1u)) return false;
  std::string out;
  size_t i = 1;
  while (true) {
    if (i >= available) return false;  // no end token
    const uint32_t instr = tokens[i];
    if (instr == VSTOK_END) break;
    const uint32_t op = VsInstrOpcode(instr), length = VsInstrLength(instr);
    const OpShape* shape = ShapeOf(op);
    if (!shape || (instr & kInstrUnusedBits) || length != (uint32_t)(1 + shape->sources)) return false;
    if (available - i - 1 < length) return false;
    const uint32_t* w = reinterpret_cast<const uint32_t*>(tokens + i + 1);
    if (!ValidDestination(w[0])) return false;
    for (int s = 0; s < shape->sources; ++s) {
      const uint32_t span = shape->kind == Kind::Matrix && s == 1 ? (uint32_t)shape->rows : 1u;
      if (!ValidSource(w[1 + s], span)) return false;
    }
    if (VsRegFile(w[0]) == VSREG_ADDR && op != VSOP_MOV) return false;  // a0 is written by mov only
    i += 1 + length;

    out += "  t = " + Expression(op, *shape, w) + ";\n";
    if (VsRegFile(w[0]) == VSREG_ADDR) {
      out += "  a0 = int(floor(t.x));\n";
      continue;
    }
    std::string mask;
    for (uint32_t c = 0; c < 4; ++c)
      if (VsDstMask(w[0]) & (1u << c)) mask += "xyzw"[c];
    out += "  " + Destination(w[0]) + "." + mask + " = t." + mask + ";\n";
  }
  *body = std::move(out);
  return true;
}

bool CheckDeclaration(const DWORD* tokens, const VertexLayout& layout, std::vector<DeclaredConstant>* constants) {
  uint32_t named = 0;
  for (const VertexElement& e : layout.elements) {
    if (e.reg < 0 || e.reg >= (int)VS_INPUT_COUNT) continue;
    if (named & (1u << e.reg)) return false;
    named |= 1u << e.reg;
  }
  // The layout reader has found the end token within its bound, so this walk ends.
  std::vector<DeclaredConstant> found;
  for (size_t i = 0; tokens[i] != D3DVSD_END(); ++i) {
    const DWORD t = tokens[i];
    const DWORD type = t >> D3DVSD_TOKENTYPESHIFT;
    if (type == D3DVSD_TOKEN_EXT) {
      i += (t & D3DVSD_EXTCOUNTMASK) >> D3DVSD_EXTCOUNTSHIFT;
    } else if (type == D3DVSD_TOKEN_CONSTMEM) {
      const DWORD count = (t & D3DVSD_CONSTCOUNTMASK) >> D3DVSD_CONSTCOUNTSHIFT;
      const DWORD first = t & D3DVSD_CONSTADDRESSMASK;
      for (DWORD r = 0; r < count; ++r) {
        DeclaredConstant c;
        c.reg = first + r;
        std::memcpy(c.value, tokens + i + 1 + 4 * r, sizeof c.value);
        found.push_back(c);
      }
      i += 4 * count;
    }
  }
  if (constants) *constants = std::move(found);
  return true;
}

std::string VertexShaderSource(const std::string& body, const VertexLayout& layout, bool flat, ShaderFog fog) {
  std::string s = "#version 330 core\n";
  uint32_t declared = 0;
  for (const VertexElement& e : layout.elements) {
    if (e.reg < 0 || e.reg >= (int)VS_INPUT_COUNT || (declared & (1u << e.reg))) continue;
    declared |= 1u << e.reg;
    s += "layout(location = " + Num((uint32_t)e.reg) + ") in vec4 a_v" + Num((uint32_t)e.reg) + ";\n";
  }
  s += "uniform vec4 u_c[" + Num(VS_CONST_COUNT) + "];\nuniform vec4 u_screen;\n";
  const char* interp = flat ? "flat " : "";
  s += std::string(interp) + "out vec4 v_diffuse;\n" + interp + "out vec4 v_specular;\n";
  for (uint32_t i = 0; i < VS_TEXOUT_COUNT; ++i) s += "out vec4 v_tex" + Num(i) + ";\n";
  if (fog != ShaderFog::None) s += "out float v_fog;\n";
  s += "float Inf() { return uintBitsToFloat(0x7F800000u); }\n"
       "vec4 C(int i) {\n"
       "  vec4 c = u_c[clamp(i, 0, " + Num(VS_CONST_COUNT - 1) + ")];\n"
       "  return i >= 0 && i < " + Num(VS_CONST_COUNT) + " ? c : vec4(0.0);\n"
       "}\n"
       "float Rcp(float x) { return x == 0.0 ? Inf() : 1.0 / x; }\n"
       "float Rsq(float x) { return x == 0.0 ? Inf() : inversesqrt(abs(x)); }\n"
       "float Log2(float x) { return x == 0.0 ? -Inf() : log2(abs(x)); }\n"
       "float Pow(float b, float e) { return b > 0.0 ? exp2(e * log2(b)) : (e == 0.0 ? 1.0 : (e > 0.0 ? 0.0 : Inf())); }\n"
       "vec4 Expp(float x) { return vec4(exp2(floor(x)), x - floor(x), exp2(x), 1.0); }\n"
       "vec4 Logp(float x) {\n"
       "  float l = Log2(x), e = floor(l);\n"
       "  return vec4(e, abs(x) / exp2(e), l, 1.0);\n"
       "}\n"
       "vec4 Lit(vec4 s) {\n"
       "  return vec4(1.0, max(s.x, 0.0), s.x > 0.0 ? Pow(max(s.y, 0.0), clamp(s.w, -128.0, 128.0)) : 0.0, 1.0);\n"
       "}\n"
       "vec4 Dst(vec4 a, vec4 b) { return vec4(1.0, a.y * b.y, a.z, b.w); }\n"
       "vec4 Frc(vec4 x) { return x - floor(x); }\n"
       "void main() {\n";
  for (uint32_t i = 0; i < VS_INPUT_COUNT; ++i)
    s += "  vec4 v" + Num(i) + " = " + ((declared & (1u << i)) ? "a_v" + Num(i) : std::string("vec4(0.0)")) + ";\n";
  for (uint32_t i = 0; i < VS_TEMP_COUNT; ++i) s += "  vec4 r" + Num(i) + " = vec4(0.0);\n";
  s += "  int a0 = 0;\n  vec4 t;\n"
       "  vec4 oPos = vec4(0.0), oFog = vec4(1.0), oPts = vec4(1.0), oD0 = vec4(0.0), oD1 = vec4(0.0);\n";
  for (uint32_t i = 0; i < VS_TEXOUT_COUNT; ++i) s += "  vec4 oT" + Num(i) + " = vec4(0.0);\n";
  s += body;
  // Direct3D's clip space to OpenGL's, with the target's rows flipped and pixel centres
  // moved by half a pixel as for the fixed pipeline.
  s += "  gl_Position = vec4(oPos.x + oPos.w / u_screen.z, -oPos.y + oPos.w / u_screen.w,\n"
       "                     2.0 * oPos.z - oPos.w, oPos.w);\n"
       "  v_diffuse = clamp(oD0, 0.0, 1.0);\n  v_specular = clamp(oD1, 0.0, 1.0);\n";
  for (uint32_t i = 0; i < VS_TEXOUT_COUNT; ++i) s += "  v_tex" + Num(i) + " = oT" + Num(i) + ";\n";
  if (fog == ShaderFog::FromShader) s += "  v_fog = oFog.x;\n";
  if (fog == ShaderFog::ClipW) s += "  v_fog = oPos.w;\n";
  s += "}\n";
  return s;
}

}  // namespace d3d8gl
