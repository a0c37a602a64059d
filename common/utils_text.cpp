/*
 * Draws bounded random numbers, converts text between ANSI and wide characters, formats numbers
 * with separators and sends lines to the debugger. The two Copy functions between character sets
 * add null checks to the plain conversions. The number formatters build on Grouped and keep their
 * results in static buffers, so a returned text lasts until the same formatter runs again.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "utils.h"

BYTE g_bFrenchLanguage;

int RandomBelow(int n) {
  if (n < 2) return 0;
  // rand() gives 31 bits here; its top 15 are the 0..32767 value the formula expects. The
  // product wraps as 32-bit signed arithmetic would, without overflowing in C++.
  const int g = (std::rand() >> 16) & 0x7FFF;
  const int product = static_cast<int>(static_cast<unsigned>(g) * static_cast<unsigned>(n));
  // With g = 16384 and n = 10 the product is 163840 and the result 5.
  const int r = product / 32768;
  // The product can wrap once n exceeds 65538: g = 32767 with n = 100000 turns negative and gives
  // 0.
  return r >= 0 && r < n ? r : 0;
}

void WideFromAnsi(WCHAR* out, const char* in, int count) {
  if (count == -1) count = static_cast<int>(std::strlen(in)) + 1;
  if (count <= 0) return;
  // One place is held back for the terminator. For "abc" and count -1, count becomes 4: three
  // places for the conversion and out[3] for the zero.
  MultiByteToWideChar(CP_ACP, 0, in, -1, out, count - 1);
  out[count - 1] = 0;
}

void AnsiFromWide(char* out, const WCHAR* in, int count) {
  if (count == -1) count = static_cast<int>(std::wcslen(in)) + 1;
  // A count of 0 would put the terminator before the start of out.
  if (count <= 0) return;
  WideCharToMultiByte(CP_ACP, 0, in, -1, out, count - 1, nullptr, nullptr);
  out[count - 1] = 0;
}

void CopyAnsiToWide(WCHAR* out, const char* in, int count) {
  if (out && in) WideFromAnsi(out, in, count);
}

void CopyWideToAnsi(char* out, const WCHAR* in, int count) {
  if (out && in) AnsiFromWide(out, in, count);
}

void CopyToAnsi(char* out, const char* in, int count) {
  if (!out || !in) return;
  if (count == -1) {
    std::strcpy(out, in);
  } else if (count > 0) {
    std::strncpy(out, in, static_cast<size_t>(count));
  }
}

void TraceMessage(const char* text) {
  std::string line = text ? text : "";
  line += '\n';
  OutputDebugStringA(line.c_str());
}

void TraceTwoStrings(const char* first, const char* second) {
  char line[256];
  // The limit of 255 leaves at most 254 characters, so the line feed and the terminator still fit
  // into 256 bytes.
  int n = std::snprintf(line, sizeof line - 1, "%s %s", first, second);
  size_t length = n < 0 ? 0 : std::strlen(line);
  line[length] = '\n';
  line[length + 1] = '\0';
  OutputDebugStringA(line);
}

void TraceFormat(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  OutputDebugStringA(text);
}

bool IsKeyDownInState(const BYTE keyState[256], int key) {
  return key >= 0 && key < 256 && (keyState[key] & 0x80) != 0;
}

int MeshUtilityStub() { return 1; }

namespace {

// The magnitude of value in groups of three digits.
std::string Grouped(long value, char separator) {
  // Negated as unsigned, because the most negative long has no positive counterpart.
  unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in wherever a multiple of three digits remains: in 1234567 before the 2 and
    // the 5. The test on i keeps 123 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

const char* Store(char (&buffer)[100], const std::string& text) {
  std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
  return buffer;
}

}  // namespace

const char* FormatMoney(long value) {
  static char buffer[100];
  return Store(buffer, (value < 0 ? "-$" : "$") + Grouped(value, ','));
}

const char* FormatMoneyLocal(long value) {
  static char buffer[100];
  // Copies the text into this function's own buffer, but the inner call also overwrites the last
  // result of FormatMoney.
  if (!g_bFrenchLanguage) return Store(buffer, FormatMoney(value));
  return Store(buffer, (value < 0 ? "- " : "") + Grouped(value, ' ') + " $");
}

const char* FormatThousands(long value) {
  static char buffer[100];
  return Store(buffer, (value < 0 ? "-" : "") + Grouped(value, ','));
}

void TraceLabelValue(const char* label, float value) { TraceFormat("%s: %.2f\n", label, static_cast<double>(value)); }

void TraceLabelText(const char* label, const char* text) { TraceFormat("%s: %s\n", label, text); }

HRESULT TraceAtSource(const char* file, long line, HRESULT hr, const char* message) {
  char text[512];
  int n = std::snprintf(text, sizeof text, "%s(%ld): %s", file, line, message);
  // n is the full length the text wanted, so when the text was cut there is no room and the code
  // is left out.
  if (hr != 0 && n >= 0 && static_cast<size_t>(n) < sizeof text)
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "(hr=%08lx)\n",
                  static_cast<unsigned long>(static_cast<DWORD>(hr)));
  OutputDebugStringA(text);
  return hr;
}
