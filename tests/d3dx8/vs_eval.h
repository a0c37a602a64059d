// A CPU evaluation of an assembled vertex-shader token stream, written from the
// semantics documented with the token format. Tests compare it with the assembler's
// intent and with the pixels the Direct3D layer draws.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "d3dx8_vstokens.h"

namespace vseval {

using Vec = std::array<float, 4>;

// A caller fills `v` and `c`, calls Run and reads the `o` registers. Everything starts at zero,
// but Run resets nothing: temporaries, `a0` and outputs carry over into a second run on the same
// Machine.
struct Machine {
  Vec v[VS_INPUT_COUNT]{};
  Vec c[VS_CONST_COUNT]{};
  Vec r[VS_TEMP_COUNT]{};
  int a0 = 0;
  Vec oPos{}, oFog{}, oPts{};
  Vec oD[VS_ATTROUT_COUNT]{};
  Vec oT[VS_TEXOUT_COUNT]{};

  // Maps a register to its storage, or to null if the file or number is unknown. Read turns null
  // into zeros, while Run rejects the program when a destination gives null.
  Vec* File(uint32_t file, uint32_t n) {
    switch (file) {
      case VSREG_TEMP: return n < VS_TEMP_COUNT ? &r[n] : nullptr;
      case VSREG_INPUT: return n < VS_INPUT_COUNT ? &v[n] : nullptr;
      case VSREG_CONST: return n < VS_CONST_COUNT ? &c[n] : nullptr;
      case VSREG_RASTOUT: return n == 0 ? &oPos : n == 1 ? &oFog : n == 2 ? &oPts : nullptr;
      case VSREG_ATTROUT: return n < VS_ATTROUT_COUNT ? &oD[n] : nullptr;
      case VSREG_TEXOUT: return n < VS_TEXOUT_COUNT ? &oT[n] : nullptr;
      default: return nullptr;
    }
  }

  // Source word with `offset` registers added (for the matrix operations).
  Vec Read(uint32_t t, uint32_t offset = 0) {
    // The sum is signed and 64 bits wide, so a negative `a0` gives a negative index instead of
    // wrapping. With a0 = -1, a relative read of c0 has n = -1 and yields zeros.
    int64_t n = int64_t(VsRegNumber(t)) + offset;
    if (VsSrcRelative(t)) n += a0;
    Vec raw{};
    if (n >= 0 && n < 256)
      if (Vec* p = File(VsRegFile(t), uint32_t(n))) raw = *p;
    Vec out;
    // The swizzle picks the component first and the negation applies to what was picked.
    for (uint32_t i = 0; i < 4; ++i) out[i] = VsSrcNegate(t) ? -raw[VsSrcSelect(t, i)] : raw[VsSrcSelect(t, i)];
    return out;
  }

  static float Dot(const Vec& a, const Vec& b, int n) {
    float s = 0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
  }

  // Runs the program once; false for a stream that is not well formed.
  bool Run(const uint32_t* t, size_t count) {
    // The shortest valid stream is a header followed by the end token.
    if (count < 2 || !VSTOK_IS_HEADER(t[0])) return false;
    size_t i = 1;
    while (i < count && t[i] != VSTOK_END) {
      uint32_t op = VsInstrOpcode(t[i]), len = VsInstrLength(t[i]);
      // `len` counts the tokens after the opcode: a destination and at least one source, all of
      // which must lie inside the stream.
      if (i + 1 + len > count || len < 2) return false;
      const uint32_t* w = &t[i + 1];
      // Advancing here lets the address-register branch below use `continue` without repeating the
      // instruction.
      i += 1 + len;
      // Sources are copied and the result is built in `d` before anything is written, so an
      // instruction may overwrite one of its own sources.
      Vec s0 = Read(w[1]);
      Vec s1 = len > 2 ? Read(w[2]) : Vec{};
      Vec s2 = len > 3 ? Read(w[3]) : Vec{};
      Vec d{};
      float x = s0[0];
      auto all = [&](float f) { d = {f, f, f, f}; };
      auto each = [&](auto f) { for (int k = 0; k < 4; ++k) d[k] = f(k); };
      // Row k of the matrix sits in the k-th register after the second source. M4X3 takes three
      // rows of width 4; components of `d` without a row stay zero.
      auto matrix = [&](int rows, int width) {
        for (int k = 0; k < rows; ++k) d[k] = Dot(s0, Read(w[2], k), width);
      };
      switch (op) {
        case VSOP_MOV: d = s0; break;
        case VSOP_ADD: each([&](int k) { return s0[k] + s1[k]; }); break;
        case VSOP_SUB: each([&](int k) { return s0[k] - s1[k]; }); break;
        case VSOP_MUL: each([&](int k) { return s0[k] * s1[k]; }); break;
        case VSOP_MAD: each([&](int k) { return s0[k] * s1[k] + s2[k]; }); break;
        case VSOP_DP3: all(Dot(s0, s1, 3)); break;
        case VSOP_DP4: all(Dot(s0, s1, 4)); break;
        case VSOP_RCP: all(x == 0 ? INFINITY : 1 / x); break;
        case VSOP_RSQ: all(1 / std::sqrt(std::fabs(x))); break;
        case VSOP_MIN: each([&](int k) { return std::fmin(s0[k], s1[k]); }); break;
        case VSOP_MAX: each([&](int k) { return std::fmax(s0[k], s1[k]); }); break;
        case VSOP_SLT: each([&](int k) { return s0[k] < s1[k] ? 1.0f : 0.0f; }); break;
        case VSOP_SGE: each([&](int k) { return s0[k] >= s1[k] ? 1.0f : 0.0f; }); break;
        case VSOP_EXP: all(std::exp2(x)); break;
        case VSOP_LOG: all(x == 0 ? -INFINITY : std::log2(std::fabs(x))); break;
        // For x = 2.5 this gives 4, 0.5, about 5.657 and 1.
        case VSOP_EXPP: d = {std::exp2(std::floor(x)), x - std::floor(x), std::exp2(x), 1}; break;
        case VSOP_LOGP: {
          // For x = -10 the exponent is 3, the mantissa 10 / 8 = 1.25 and the full logarithm about
          // 3.32; the sign is dropped.
          float e = std::floor(std::log2(std::fabs(x)));
          d = {e, std::fabs(x) / std::exp2(e), std::log2(std::fabs(x)), 1};
          break;
        }
        case VSOP_LIT: {
          // The power comes from w and is limited to -128..128. The third result is y raised to
          // it, but only when x is positive.
          float p = std::fmin(std::fmax(s0[3], -128.0f), 128.0f);
          d = {1, std::fmax(s0[0], 0.0f), s0[0] > 0 ? std::pow(std::fmax(s0[1], 0.0f), p) : 0.0f, 1};
          break;
        }
        case VSOP_DST: d = {1, s0[1] * s1[1], s0[2], s1[3]}; break;
        case VSOP_FRC: each([&](int k) { return s0[k] - std::floor(s0[k]); }); break;
        case VSOP_M4X4: matrix(4, 4); break;
        case VSOP_M4X3: matrix(3, 4); break;
        case VSOP_M3X4: matrix(4, 3); break;
        case VSOP_M3X3: matrix(3, 3); break;
        case VSOP_M3X2: matrix(2, 3); break;
        default: return false;
      }
      uint32_t dst = w[0];
      if (VsRegFile(dst) == VSREG_ADDR) {
        // Out of range, infinite or not a number, the address register reads no register.
        const float f = std::floor(d[0]);
        // NaN fails both comparisons and so takes the fallback too, which also avoids an undefined
        // float-to-int conversion. Adding 1048576 to a register number lands above 255, where Read
        // returns zeros.
        a0 = f > -1048576.0f && f < 1048576.0f ? int(f) : 1048576;
        continue;
      }
      Vec* out = File(VsRegFile(dst), VsRegNumber(dst));
      if (!out) return false;
      // Bit 0 of the mask is x and bit 3 is w; components left out keep their old value.
      for (int k = 0; k < 4; ++k)
        if (VsDstMask(dst) & (1u << k)) (*out)[k] = d[k];
    }
    // The loop stops either on the end token, with `i` still inside the stream, or by running out
    // of tokens, which counts as malformed. Registers written before a false return keep their new
    // values.
    return i < count;
  }
};

}  // namespace vseval
