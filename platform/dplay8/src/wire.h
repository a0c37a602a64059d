// Little-endian records for the layer's datagrams and packets. The reader checks every
// length against what is left and turns any shortfall into a failed read.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

namespace dplay8 {

// Longest name, session name or string component the layer carries, in characters.
constexpr size_t kMaxNameChars = 256;
// Longest player data, terminate data or enumeration payload, in bytes.
constexpr size_t kMaxBlobBytes = 1024;

class Writer {
 public:
  void u8(uint8_t v) { buf_.push_back(v); }
  void u16(uint16_t v) { u8(v & 0xff); u8(v >> 8); }
  void u32(uint32_t v) { u16(v & 0xffff); u16(v >> 16); }
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    buf_.insert(buf_.end(), b, b + n);
  }
  void guid(const GUID& g) {
    u32(g.Data1); u16(g.Data2); u16(g.Data3); bytes(g.Data4, 8);
  }
  // Characters as 32-bit code points after a count.
  void wstr(const std::wstring& s) {
    u32(static_cast<uint32_t>(s.size()));
    for (wchar_t c : s) u32(static_cast<uint32_t>(c));
  }
  void blob(const std::vector<uint8_t>& b) { u32(static_cast<uint32_t>(b.size())); bytes(b.data(), b.size()); }
  std::vector<uint8_t>& data() { return buf_; }

 private:
  std::vector<uint8_t> buf_;
};

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool ok() const { return ok_; }
  bool done() const { return ok_ && pos_ == n_; }
  size_t left() const { return ok_ ? n_ - pos_ : 0; }
  uint8_t u8() { return need(1) ? p_[pos_++] : 0; }
  uint16_t u16() { uint16_t lo = u8(); return static_cast<uint16_t>(lo | (u8() << 8)); }
  uint32_t u32() { uint32_t lo = u16(); return lo | (static_cast<uint32_t>(u16()) << 16); }
  GUID guid() {
    GUID g{};
    g.Data1 = u32(); g.Data2 = u16(); g.Data3 = u16();
    if (need(8)) { std::memcpy(g.Data4, p_ + pos_, 8); pos_ += 8; }
    return g;
  }
  // A counted string of at most kMaxNameChars code points, none of them 0 or beyond
  // the Unicode range.
  std::wstring wstr() {
    uint32_t n = u32();
    std::wstring s;
    if (!ok_ || n > kMaxNameChars || left() < size_t{n} * 4) { ok_ = false; return s; }
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t c = u32();
      if (c == 0 || c > 0x10FFFF) { ok_ = false; return {}; }
      s.push_back(static_cast<wchar_t>(c));
    }
    return s;
  }
  std::vector<uint8_t> blob(size_t max = kMaxBlobBytes) {
    uint32_t n = u32();
    if (!ok_ || n > max || left() < n) { ok_ = false; return {}; }
    std::vector<uint8_t> b(p_ + pos_, p_ + pos_ + n);
    pos_ += n;
    return b;
  }
  std::vector<uint8_t> rest() {
    std::vector<uint8_t> b(p_ + pos_, p_ + n_);
    pos_ = n_;
    return b;
  }

 private:
  bool need(size_t k) {
    if (!ok_ || n_ - pos_ < k) { ok_ = false; return false; }
    return true;
  }
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// A terminated wide string given by the game, cut at kMaxNameChars.
inline std::wstring FromWide(const WCHAR* s) {
  std::wstring r;
  if (!s) return r;
  for (size_t i = 0; s[i] && i < kMaxNameChars; ++i) r.push_back(s[i]);
  return r;
}

}  // namespace dplay8
