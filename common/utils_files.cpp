/*
 * Loads whole files into global memory, finds media files by name, and writes the lines that tell
 * the player which file could not be read. Both loaders go through one routine that opens,
 * allocates and reads; they differ in whether an empty file is accepted and in whether the result
 * is returned or left in globals. The media folder is rebuilt in a single static buffer at each
 * request, so a later call overwrites the text an earlier one returned. The fault reporters narrow
 * a failure down to one reason and end in the same writer.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include <d3dx8core.h>

#include "utils.h"

DWORD g_nLoadedFileSize;
char* g_pLoadedFile;
HGLOBAL g_hLoadedFile;

namespace {

char g_szMediaFolder[MAX_PATH];

// The share mode decides whether other open handles matter: with 0 the open fails while the file
// is open elsewhere, with FILE_SHARE_READ it can coexist with other readers that share reading
// too.
bool OpensForReading(const char* name, DWORD share) {
  HANDLE file = CreateFileA(name, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// The steps shared by both loaders: open without sharing, allocate the file's size in
// zero-filled fixed memory plus one byte for the terminator, lock, read. Returns the open
// file (or INVALID_HANDLE_VALUE, with nothing left over) and the locked block.
HANDLE OpenAndRead(const char* name, bool emptyFails, HGLOBAL* block, DWORD* bytesRead) {
  HANDLE file = CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  DWORD high = 0;
  const DWORD size = GetFileSize(file, &high);
  // A nonzero high half means 4 GiB or more: a file of exactly 4 GiB has low half 0 and high half
  // 1, and would otherwise pass for an empty one.
  if (size == INVALID_FILE_SIZE || high != 0 || (emptyFails && size == 0)) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  // INVALID_FILE_SIZE was refused above, so adding the terminator's byte cannot wrap even where
  // SIZE_T has 32 bits.
  HGLOBAL memory = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(size) + 1);
  if (!memory) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  // The block must be strictly larger than the file, or the zero after the contents would have no
  // room.
  void* data = GlobalSize(memory) > size ? GlobalLock(memory) : nullptr;
  if (!data) {
    CloseHandle(file);
    GlobalFree(memory);
    return INVALID_HANDLE_VALUE;
  }
  std::memset(data, 0, GlobalSize(memory));
  *bytesRead = 0;
  ReadFile(file, data, size, bytesRead, nullptr);
  *block = memory;
  return file;
}

}  // namespace

BOOL FileExists(const char* name) { return OpensForReading(name, 0) ? TRUE : FALSE; }

HGLOBAL LoadFileToGlobal(const char* name, DWORD* size) {
  HGLOBAL memory = nullptr;
  DWORD bytesRead = 0;
  HANDLE file = OpenAndRead(name, true, &memory, &bytesRead);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  GlobalUnlock(memory);
  CloseHandle(file);
  if (size) *size = bytesRead;
  return memory;
}

// The globals are assigned only on success; a failed load leaves the previous values in place.
// They own the block, so loading again without freeing it loses the earlier handle.
BOOL LoadFileToGlobalBuffer(const char* name) {
  HGLOBAL memory = nullptr;
  DWORD bytesRead = 0;
  HANDLE file = OpenAndRead(name, false, &memory, &bytesRead);
  if (file == INVALID_HANDLE_VALUE) return 0;
  if (!CloseHandle(file)) {
    GlobalUnlock(memory);
    GlobalFree(memory);
    return 0;
  }
  g_nLoadedFileSize = bytesRead;
  // Fixed memory keeps no lock count, so this second lock merely returns the block's address
  // again.
  g_pLoadedFile = static_cast<char*>(GlobalLock(memory));
  g_hLoadedFile = memory;
  return 1;
}

const char* GetMediaFolder() {
  static const char kSuffix[] = "\\Media\\";
  g_szMediaFolder[0] = '\0';
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return g_szMediaFolder;
  // On input size is the buffer's capacity, on output the number of bytes stored.
  DWORD type = 0, size = sizeof g_szMediaFolder;
  LONG rc = RegQueryValueExA(key, "DX8SDK Samples Path", nullptr, &type, reinterpret_cast<BYTE*>(g_szMediaFolder),
                             &size);
  RegCloseKey(key);
  // The stored value need not be terminated: find its end within what was read, and give
  // up on a value that leaves no room for the suffix.
  size_t length = rc == ERROR_SUCCESS ? strnlen(g_szMediaFolder, size) : sizeof g_szMediaFolder;
  // The suffix takes 8 bytes with its terminator, so a path of 252 characters just fits in 260 and
  // one of 253 is refused. A failed query set length to 260 and ends here as well.
  if (length + sizeof kSuffix > sizeof g_szMediaFolder) {
    g_szMediaFolder[0] = '\0';
    return g_szMediaFolder;
  }
  std::memcpy(g_szMediaFolder + length, kSuffix, sizeof kSuffix);
  return g_szMediaFolder;
}

HRESULT ResolveMediaFile(char* out, const char* name) {
  if (!out || !name) return E_INVALIDARG;
  if (std::snprintf(out, MAX_PATH, "%s", name) >= MAX_PATH) return E_FAIL;
  if (OpensForReading(out, FILE_SHARE_READ)) return S_OK;
  // snprintf returns the length the full text needs, so a result of MAX_PATH or more means the
  // path was cut and must not be opened.
  if (std::snprintf(out, MAX_PATH, "%s%s", GetMediaFolder(), name) < MAX_PATH &&
      OpensForReading(out, FILE_SHARE_READ))
    return S_OK;
  // Puts the plain name back over the media path just tried, so the caller sees the name it asked
  // for.
  std::snprintf(out, MAX_PATH, "%s", name);
  return E_FAIL;
}

void ReportContentFault(const char* name, const char* reason) { ReportFileFault("read", name, reason); }

void ReportFileFault(const char* verb, const char* name, const char* reason) {
  std::string line = "Cannot ";
  line += verb;
  line += ' ';
  for (const char* c = name ? name : ""; *c; ++c) line += *c == '\\' ? '/' : *c;
  line += ": ";
  line += reason ? reason : "";
  line += '\n';
  // One write, so that the line stays whole beside other output.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool ReportUnopenedFile(const char* name) {
  HANDLE file =
      CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    // An empty file opens normally, so its size is checked to report it as damaged at byte 0.
    const DWORD size = GetFileSize(file, nullptr);
    CloseHandle(file);
    if (size != 0) return false;
    ReportDamagedFile(name, 0);
    return true;
  }
  // Read straight after the failed open, before another system call can replace the error code.
  const DWORD error = GetLastError();
  const char* cause = nullptr;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: ReportContentFault(name, "missing"); return true;
    case ERROR_ACCESS_DENIED: cause = "Permission denied"; break;
    case ERROR_SHARING_VIOLATION: cause = "in use by another program"; break;
    case ERROR_NOT_ENOUGH_MEMORY: cause = "out of memory"; break;
    default: break;
  }
  char reason[64];
  if (cause) std::snprintf(reason, sizeof reason, "unreadable (%s)", cause);
  else std::snprintf(reason, sizeof reason, "unreadable (error %lu)", static_cast<unsigned long>(error));
  ReportContentFault(name, reason);
  return true;
}

void ReportUnreadableFile(const char* name) {
  // ReportUnopenedFile returns true when it has already written a line, so exactly one line
  // appears either way.
  if (!ReportUnopenedFile(name)) ReportContentFault(name, "unreadable");
}

void ReportDamagedFile(const char* name, DWORD offset) {
  char reason[48];
  std::snprintf(reason, sizeof reason, "damaged at byte %lu", static_cast<unsigned long>(offset));
  ReportContentFault(name, reason);
}

void ReportWrongFileSize(const char* name, DWORD size, DWORD expected) {
  char reason[80];
  std::snprintf(reason, sizeof reason, "wrong size (%lu bytes, expected %lu)", static_cast<unsigned long>(size),
                static_cast<unsigned long>(expected));
  ReportContentFault(name, reason);
}

void ReportUtilityFileFault(const char* name, HRESULT hr) {
  if (hr == D3DERR_NOTFOUND) {
    ReportUnreadableFile(name);
  } else if (hr == D3DXERR_INVALIDDATA) {
    DWORD offset = 0;
    // The offset is used only when the library can supply one; otherwise the line says "damaged"
    // without a position.
    if (SUCCEEDED(D3DXGetLastFileFault(&offset))) ReportDamagedFile(name, offset);
    else ReportContentFault(name, "damaged");
  }
}
