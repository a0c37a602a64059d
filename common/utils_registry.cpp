// Reading and writing typed values of an open registry key.
#include <cstring>

#include "utils.h"

namespace {

// The value's bytes into data when it is there with exactly the expected size (any size
// up to size for strings).
bool ReadValue(HKEY key, const char* name, void* data, DWORD size, bool exact) {
  // Goes in as the buffer's capacity and comes back as the stored size. A value larger than the
  // buffer makes the query fail, so callers treat it like a missing one.
  DWORD got = size;
  if (RegQueryValueExA(key, name, nullptr, nullptr, static_cast<BYTE*>(data), &got) != ERROR_SUCCESS) return false;
  // A 2-byte value read as a DWORD is refused, for example, and the default is used.
  return !exact || got == size;
}

HRESULT WriteValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size) {
  return RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace

HRESULT ReadRegistryString(HKEY key, const char* name, char* value, DWORD size, const char* defaultValue) {
  if (!value || size == 0) return E_INVALIDARG;
  // A text that is too long is replaced by the default rather than cut. strncpy fills the rest of
  // the buffer with zeros, and a null default gives an empty string.
  if (!ReadValue(key, name, value, size, false)) {
    std::strncpy(value, defaultValue ? defaultValue : "", size);
  }
  value[size - 1] = '\0';  // a stored string need not be terminated
  return S_OK;
}

HRESULT ReadRegistryInt(HKEY key, const char* name, DWORD* value, DWORD defaultValue) {
  DWORD stored = 0;
  *value = ReadValue(key, name, &stored, sizeof stored, true) ? stored : defaultValue;
  return S_OK;
}

// A stored 7 comes back as 1, while the default is passed on unchanged.
HRESULT ReadRegistryBool(HKEY key, const char* name, BOOL* value, BOOL defaultValue) {
  DWORD stored = 0;
  *value = ReadValue(key, name, &stored, sizeof stored, true) ? (stored != 0) : defaultValue;
  return S_OK;
}

HRESULT ReadRegistryGuid(HKEY key, const char* name, GUID* value, const GUID& defaultValue) {
  GUID stored{};
  *value = ReadValue(key, name, &stored, sizeof stored, true) ? stored : defaultValue;
  return S_OK;
}

HRESULT WriteRegistryString(HKEY key, const char* name, const char* value) {
  // The terminator is counted, so "abc" is stored as 4 bytes. value must not be null.
  return WriteValue(key, name, REG_SZ, value, static_cast<DWORD>(std::strlen(value) + 1));
}

HRESULT WriteRegistryInt(HKEY key, const char* name, DWORD value) {
  return WriteValue(key, name, REG_DWORD, &value, sizeof value);
}

HRESULT WriteRegistryBool(HKEY key, const char* name, BOOL value) {
  // Any non-zero value is stored as 1, in the four bytes that ReadRegistryBool insists on.
  DWORD stored = value ? 1 : 0;
  return WriteValue(key, name, REG_DWORD, &stored, sizeof stored);
}

HRESULT WriteRegistryGuid(HKEY key, const char* name, const GUID& value) {
  return WriteValue(key, name, REG_BINARY, &value, sizeof value);
}
