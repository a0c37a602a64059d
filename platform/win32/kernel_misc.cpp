// The last-error code, debugger output, the module and the text conversions.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "win32/kernel.h"

namespace {

// Each thread keeps its own code, so a failing call in one thread cannot overwrite the code
// another thread is about to read.
thread_local DWORD t_lastError = ERROR_SUCCESS;
std::mutex g_debugOutputMutex;

// The one module of the process; the USER layer's resources belong to it.
int g_module;

// Length of a counted or terminated (-1) input, terminator included in the second case.
template <class Char>
int InputLength(const Char* text, int count) {
  if (count != -1) return count;
  int n = 0;
  while (text[n]) ++n;
  return n + 1;
}

// Shared body of both conversions. One input unit gives one output unit, so the input length is
// also the size needed. For "abc" with count -1 the length is 4: outCount 0 returns 4 and writes
// nothing, while outCount 2 writes "ab", sets ERROR_INSUFFICIENT_BUFFER and returns 0. A counted
// input gets no terminator unless the count covers it.
template <class In, class Out, class Convert>
int ConvertText(const In* in, int inCount, Out* out, int outCount, Convert convert) {
  // A null output is accepted only together with outCount 0, the size query.
  if (!in || inCount == 0 || inCount < -1 || outCount < 0 || (outCount > 0 && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int length = InputLength(in, inCount);
  if (outCount == 0) return length;
  int n = length < outCount ? length : outCount;
  for (int i = 0; i < n; ++i) out[i] = convert(in[i]);
  if (length > outCount) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return length;
}

}  // namespace

DWORD WINAPI GetLastError(void) { return t_lastError; }
void WINAPI SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (!lpOutputString || !*lpOutputString) return;
  std::string line(lpOutputString);
  // back() needs a non-empty string, which the early return above guarantees.
  if (line.back() != '\n') line += '\n';
  // One write per call, so that lines of several threads never interleave.
  std::lock_guard lock(g_debugOutputMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) return reinterpret_cast<HMODULE>(&g_module);
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  if ((hModule && hModule != reinterpret_cast<HMODULE>(&g_module)) || !lpFilename || nSize == 0) {
    // The handle test is repeated to pick the code: a foreign handle is reported before a null or
    // empty buffer.
    SetLastError(hModule && hModule != reinterpret_cast<HMODULE>(&g_module) ? ERROR_MOD_NOT_FOUND
                                                                             : ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  char path[4096];
  // readlink does not terminate the path, so the length comes from its result and the terminator
  // is added after each copy below.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n < 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  DWORD length = static_cast<DWORD>(n);
  // The terminator needs a place too: a path of 10 bytes is cut to 9 when nSize is 10 and fits
  // whole when it is 11.
  if (length >= nSize) {  // cut, terminated, and the buffer's size returned
    std::memcpy(lpFilename, path, nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path, length);
  lpFilename[length] = '\0';
  return length;
}

int WINAPI MultiByteToWideChar(UINT, DWORD, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                               int cchWideChar) {
  // Code page and flags are ignored. Going through unsigned char keeps byte 0xE9 at 0x00E9 where
  // char is signed, instead of extending its sign.
  return ConvertText(lpMultiByteStr, cbMultiByte, lpWideCharStr, cchWideChar,
                     [](char c) { return static_cast<WCHAR>(static_cast<unsigned char>(c)); });
}

int WINAPI WideCharToMultiByte(UINT, DWORD, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                               int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  const char fallback = lpDefaultChar ? *lpDefaultChar : '?';
  bool usedDefault = false;
  int result = ConvertText(lpWideCharStr, cchWideChar, lpMultiByteStr, cbMultiByte, [&](WCHAR c) {
    // Units up to 0xFF keep their value as one byte; 0x20AC, for example, becomes the fallback.
    if (static_cast<uint32_t>(c) <= 0xFF) return static_cast<char>(c);
    usedDefault = true;
    return fallback;
  });
  if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
  return result;
}
