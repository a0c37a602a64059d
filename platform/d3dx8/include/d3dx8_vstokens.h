// The token stream of an assembled vertex shader (vs.1.0 / vs.1.1), as
// D3DXAssembleShader writes it and the Direct3D layer's shader translation reads it.
//
// A stream is a sequence of DWORDs:
//   VSTOK_HEADER(major, minor)
//   instructions, each: one instruction word, then its destination operand (when the
//   operation has one), then its source operands, in the order they were written
//   VSTOK_END
//
// Instruction word: bits 0-7 the operation (VSOP_*), bits 8-11 the number of operand
// words that follow, bits 16-31 the source line (1-based, saturated at 65535).
//
// Operand word:
//   bits 0-7    register number (for a relative constant, the offset added to a0.x)
//   bits 8-11   register file (VSREG_*)
//   destination: bits 12-15 write mask (VSMASK_*); a mask is never empty
//   source:      bits 16-23 swizzle, two bits per result component (x in bits 16-17,
//                y 18-19, z 20-21, w 22-23) naming the source component 0-3;
//                bit 24 negate; bit 25 relative: the register is c[a0.x + number]
//
// Semantics (every source is read in full before the destination is written, so a
// destination may also be a source; "dp4(a, b)" is a.x*b.x + ... + a.w*b.w):
//   MOV  d = s0                      ADD  d = s0 + s1          SUB  d = s0 - s1
//   MUL  d = s0 * s1                 MAD  d = s0 * s1 + s2
//   DP3  d = dp3 replicated          DP4  d = dp4 replicated
//   MIN, MAX  per component          SLT  d = s0 < s1 ? 1 : 0  SGE  d = s0 >= s1 ? 1 : 0
//   FRC  d = s0 - floor(s0)
//   The scalar operations read one component of s0, the one its swizzle's x selector
//   names (the assembler stores a replicated swizzle: the single component written
//   in the source, or .w when none was), and write the result to every masked component:
//   RCP  1 / v (v == 0 gives +infinity)      RSQ  1 / sqrt(|v|)
//   EXP  2^v                                 LOG  log2(|v|) (v == 0 gives -infinity)
//   EXPP (2^floor(v), v - floor(v), 2^v, 1)  LOGP (floor(log2|v|), |v| / 2^floor(log2|v|), log2|v|, 1)
//   LIT  d = (1, max(s.x, 0), s.x > 0 ? max(s.y, 0)^clamp(s.w, -128, 128) : 0, 1)
//   DST  d = (1, s0.y * s1.y, s0.z, s1.w)
//   M4X4 d.x..w = dp4(s0, R[n]), dp4(s0, R[n+1]), dp4(s0, R[n+2]), dp4(s0, R[n+3])
//   M4X3 d.x..z = dp4 with R[n] .. R[n+2]       M3X4 d.x..w = dp3 with R[n] .. R[n+3]
//   M3X3 d.x..z = dp3 with R[n] .. R[n+2]       M3X2 d.x..y = dp3 with R[n], R[n+1]
//        where R[n] is the register s1 names and R[n+i] the i-th one after it in the
//        same file (with s1's relative addressing, negation and swizzle applied to each)
//   MOV to a0.x sets the address register to floor(s0.x). A relative constant read
//   outside c0 .. c95 gives (0, 0, 0, 0).
// Registers: v0-v15 inputs, r0-r11 temporaries, c0-c95 constants, a0 (x only),
// oPos, oFog (x), oPts (x), oD0-oD1, oT0-oT7.
#pragma once

#include <cstdint>

#define VSTOK_HEADER(major, minor) (0x56530000u | ((major) << 8) | (minor))
#define VSTOK_IS_HEADER(t) (((t) & 0xFFFF0000u) == 0x56530000u)
#define VSTOK_END 0x0000FFFFu

enum VSOPCODE : uint32_t {
  VSOP_MOV = 1, VSOP_ADD, VSOP_SUB, VSOP_MUL, VSOP_MAD, VSOP_DP3, VSOP_DP4, VSOP_RCP, VSOP_RSQ,
  VSOP_MIN, VSOP_MAX, VSOP_SLT, VSOP_SGE, VSOP_EXP, VSOP_EXPP, VSOP_LOG, VSOP_LOGP, VSOP_LIT,
  VSOP_DST, VSOP_FRC, VSOP_M4X4, VSOP_M4X3, VSOP_M3X4, VSOP_M3X3, VSOP_M3X2,
};

enum VSREGFILE : uint32_t {
  VSREG_TEMP = 0,     // r0-r11
  VSREG_INPUT = 1,    // v0-v15
  VSREG_CONST = 2,    // c0-c95
  VSREG_ADDR = 3,     // a0
  VSREG_RASTOUT = 4,  // 0 oPos, 1 oFog, 2 oPts
  VSREG_ATTROUT = 5,  // oD0, oD1
  VSREG_TEXOUT = 6,   // oT0-oT7
};

#define VSRASTOUT_POSITION 0u
#define VSRASTOUT_FOG 1u
#define VSRASTOUT_POINTSIZE 2u

#define VSMASK_X 1u
#define VSMASK_Y 2u
#define VSMASK_Z 4u
#define VSMASK_W 8u
#define VSMASK_ALL 15u

#define VS_TEMP_COUNT 12u
#define VS_INPUT_COUNT 16u
#define VS_CONST_COUNT 96u
#define VS_TEXOUT_COUNT 8u
#define VS_ATTROUT_COUNT 2u

// Instruction word.
constexpr uint32_t VsInstrOpcode(uint32_t t) { return t & 0xFFu; }
constexpr uint32_t VsInstrLength(uint32_t t) { return (t >> 8) & 0xFu; }
constexpr uint32_t VsInstrLine(uint32_t t) { return t >> 16; }
constexpr uint32_t VsMakeInstr(uint32_t op, uint32_t length, uint32_t line) {
  return op | (length << 8) | ((line > 0xFFFFu ? 0xFFFFu : line) << 16);
}

// Operand words.
constexpr uint32_t VsRegNumber(uint32_t t) { return t & 0xFFu; }
constexpr uint32_t VsRegFile(uint32_t t) { return (t >> 8) & 0xFu; }
constexpr uint32_t VsDstMask(uint32_t t) { return (t >> 12) & 0xFu; }
constexpr uint32_t VsSrcSelect(uint32_t t, uint32_t component) { return (t >> (16 + 2 * component)) & 3u; }
constexpr bool VsSrcNegate(uint32_t t) { return (t >> 24) & 1u; }
constexpr bool VsSrcRelative(uint32_t t) { return (t >> 25) & 1u; }
#define VSSWIZZLE_IDENTITY (0u | (1u << 2) | (2u << 4) | (3u << 6))
constexpr uint32_t VsMakeDst(uint32_t file, uint32_t number, uint32_t mask) {
  return number | (file << 8) | (mask << 12);
}
constexpr uint32_t VsMakeSrc(uint32_t file, uint32_t number, uint32_t swizzle, bool negate, bool relative) {
  return number | (file << 8) | (swizzle << 16) | (uint32_t(negate) << 24) | (uint32_t(relative) << 25);
}
