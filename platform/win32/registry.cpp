// The registry, kept in a text file of the user's configuration directory (format in
// win32/registry.h).
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "win32/registry.h"

namespace {

// The data holds the raw bytes the caller counted, with a string's terminator only if it was
// included. The name may be empty: that is the value reached with a null name.
struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;
};

// Only keys that were created or given a value are stored. Their parents are implied by the path,
// see KeyExists.
struct Key {
  std::string root;  // "HKLM" or "HKCU"
  std::string path;  // components joined by '\', no empty component
  std::vector<Value> values;
};

using Store = std::vector<Key>;

// What a handle stands for: a place and the access asked for, not a pointer to a Key. Each call
// loads a store of its own and drops it at the end, so such a pointer would dangle.
struct OpenKey {
  std::string root;
  std::string path;
  REGSAM access = 0;
};

// 16u << 20 is 16,777,216 bytes. A line cut at this limit has no line feed, so Load drops it.
constexpr size_t kMaxFileBytes = 16u << 20;  // a larger file is read up to this size

// Tables are made on first use and never destroyed: the game's application object
// reads files and takes memory from its constructor, before this file's own static
// objects would have been constructed, and may use them after they would be gone.
std::mutex g_registryMutex;
// The caller holds g_registryMutex, as do the callers of Resolve and NewHandle.
std::unordered_map<uintptr_t, OpenKey>& OpenKeys() {
  static auto* value = new std::unordered_map<uintptr_t, OpenKey>();
  return *value;
}
// Handle values only count up, so a closed handle is not soon given to another key. Guarded by
// g_registryMutex.
uintptr_t g_nextKey = 0x2000;
// Tells apart the temporary files of one process; the process id in the name tells processes
// apart.
std::atomic<unsigned> g_tempCounter{0};

// Ignores case for the ASCII letters only, whatever the locale; other bytes must match exactly.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string JoinPath(const std::string& base, const char* sub) {
  std::string out;
  auto add = [&](const std::string& text) {
    std::string part;
    // The loop runs one step past the last character, so that the final component is added as
    // well.
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == '\\') {
        if (!part.empty()) out += (out.empty() ? "" : "\\") + part;
        part.clear();
      } else {
        part += text[i];
      }
    }
  };
  add(base);
  if (sub) add(sub);
  return out;
}

// A key exists when it was created or when a key below it exists.
bool KeyExists(const Store& store, const std::string& root, const std::string& path) {
  // The root itself exists even in an empty store.
  if (path.empty()) return true;
  for (const Key& key : store) {
    if (key.root != root) continue;
    if (SameName(key.path, path)) return true;
    // The separator test keeps a mere prefix from matching: for path Soft and key Software\X, the
    // character at index 4 is 'w', not a backslash.
    if (key.path.size() > path.size() && key.path[path.size()] == '\\' &&
        SameName(key.path.substr(0, path.size()), path))
      return true;
  }
  return false;
}

Key* FindKey(Store& store, const std::string& root, const std::string& path) {
  for (Key& key : store)
    if (key.root == root && SameName(key.path, path)) return &key;
  return nullptr;
}

// The reference points into the vector, so adding another key to the store may invalidate it. An
// existing key keeps its first spelling.
Key& EnsureKey(Store& store, const std::string& root, const std::string& path) {
  if (Key* key = FindKey(store, root, path)) return *key;
  store.push_back(Key{root, path, {}});
  return store.back();
}

// File location.

std::string ConfigDirectory() {
  const char* xdg = ::getenv("XDG_CONFIG_HOME");
  // Only absolute paths are taken, since a relative one would move with the working directory. The
  // order is XDG_CONFIG_HOME, HOME, then the user database; an empty result means that none of
  // them served.
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = ::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config";
  passwd entry{}, *result = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir &&
      result->pw_dir[0] == '/')
    return std::string(result->pw_dir) + "/.config";
  return {};
}

// Empty when there is no configuration directory: Load then returns an empty store and Save fails.
std::string RegistryFolder() {
  std::string config = ConfigDirectory();
  return config.empty() ? config : config + "/brisk-harbor";
}

// Encoding of fields.

std::string Encode(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    // Tab and line feed are below 0x20, so no field can break the line format, and escaping '%'
    // itself keeps decoding unambiguous. A tab becomes %09 and byte 0xE9 becomes %E9. The loop
    // variable is unsigned, so that the shift yields an index from 0 to 15.
    if (c < 0x20 || c > 0x7E || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<std::string> Decode(const std::string& text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%4" has size 2 and fails, while "%41" passes and
    // gives 4 * 16 + 1 = 65, the letter A.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Empty fields are kept, so a line with n tabs gives n + 1 fields. ApplyLine relies on this,
// because the path of a root, a value's name and its data may all be empty.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

std::optional<DWORD> ParseType(const std::string& text) {
  // Ten digits cannot overflow the 64-bit sum, so the range test after the loop sees the true
  // number: 4294967295 passes and 4294967296 does not.
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<DWORD>(v);
}

// Applies one line to the store; false when the line is not sound.
bool ApplyLine(Store& store, const std::string& line) {
  if (line.empty() || line[0] == '#') return true;
  std::vector<std::string> fields = SplitTabs(line);
  const bool isKey = fields[0] == "key" && fields.size() == 3;
  const bool isValue = fields[0] == "value" && fields.size() == 6;
  if (!isKey && !isValue) return false;
  if (fields[1] != "HKLM" && fields[1] != "HKCU") return false;
  auto path = Decode(fields[2]);
  if (!path) return false;
  // A value line needs no key line before it, since its key is made here. JoinPath brings the path
  // to the form the comparisons expect.
  Key& key = EnsureKey(store, fields[1], JoinPath(*path, nullptr));
  if (isKey) return true;
  auto name = Decode(fields[3]);
  auto type = ParseType(fields[4]);
  auto data = Decode(fields[5]);
  if (!name || !type || !data) return false;
  for (Value& v : key.values) {
    if (SameName(v.name, *name)) {
      // A later line for the same name replaces the earlier one, so names stay unique within a
      // key.
      v = Value{*name, *type, *data};
      return true;
    }
  }
  key.values.push_back(Value{*name, *type, *data});
  return true;
}

// Reads the file as far as it is sound: reading stops at the first line that does not
// parse and at a last line that lacks its line feed (a cut-off write).
Store Load() {
  Store store;
  std::string folder = RegistryFolder();
  if (folder.empty()) return store;
  std::ifstream in(folder + "/registry.txt", std::ios::binary);
  if (!in) return store;
  in.seekg(0, std::ios::end);
  // tellg gives -1 on failure; raised to 0, it leads to an empty store instead of a huge size.
  const auto size = static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0));
  in.seekg(0, std::ios::beg);
  std::string contents(std::min(size, kMaxFileBytes), '\0');
  in.read(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Keeps only what was really read, in case the file became shorter after it was measured.
  contents.resize(static_cast<size_t>(in.gcount()));
  size_t start = 0;
  for (;;) {
    size_t end = contents.find('\n', start);
    if (end == std::string::npos) break;
    if (!ApplyLine(store, contents.substr(start, end - start))) break;
    start = end + 1;
  }
  return store;
}

bool MakeFolder(const std::string& path) {
  // Mode 0700 keeps the folder to the user. A missing parent is made first: for /a/b/c with only
  // /a present, the call for /a/b succeeds and c is then tried again. EEXIST counts as success, as
  // another process may have made the folder in between.
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  return MakeFolder(path.substr(0, slash)) && (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST);
}

// Writes the whole store to a temporary file and renames it over the registry file, so
// that a reader sees the old file or the new one, never half of one.
bool Save(const Store& store) {
  std::string folder = RegistryFolder();
  if (folder.empty() || !MakeFolder(folder)) return false;
  std::ostringstream text;
  text << "# Settings of Brisk Harbor Evening, one key or value a line.\n";
  for (const Key& key : store) {
    // The key line is written even without values, so that an empty key survives. Each value line
    // repeats root and path and so can be read on its own.
    text << "key\t" << key.root << '\t' << Encode(key.path) << '\n';
    for (const Value& v : key.values)
      text << "value\t" << key.root << '\t' << Encode(key.path) << '\t' << Encode(v.name) << '\t' << v.type
           << '\t' << Encode(v.data) << '\n';
  }
  const std::string contents = text.str();
  const std::string target = folder + "/registry.txt";
  // The temporary file lies in the same folder as its target, because rename replaces a file in
  // one step only within one file system.
  const std::string temp = target + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(g_tempCounter++);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  // write may take only part of the data, so the loop goes on from done. An interrupted call is
  // repeated; any other failure, or a result of 0, ends the loop with ok false.
  while (ok && done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  ok = ok && ::fsync(fd) == 0;
  // close comes first in the condition, so that the descriptor is closed after a failure too.
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  // On failure only the temporary file goes; the earlier registry file still stands.
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// Handles.

std::optional<OpenKey> Resolve(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return OpenKey{"HKLM", "", KEY_ALL_ACCESS};
  if (key == HKEY_CURRENT_USER) return OpenKey{"HKCU", "", KEY_ALL_ACCESS};
  // These two roots have no storage. With the empty root name, opening below them finds nothing,
  // and creating or setting is denied.
  if (key == HKEY_CLASSES_ROOT || key == HKEY_USERS) return OpenKey{"", "", KEY_READ};
  auto it = OpenKeys().find(reinterpret_cast<uintptr_t>(key));
  if (it == OpenKeys().end()) return std::nullopt;
  return it->second;
}

HKEY NewHandle(OpenKey key) {
  uintptr_t value = g_nextKey;
  g_nextKey += 4;
  OpenKeys().emplace(value, std::move(key));
  return reinterpret_cast<HKEY>(value);
}

}  // namespace

LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::lock_guard lock(g_registryMutex);
  auto parent = Resolve(hKey);
  if (!parent) return ERROR_INVALID_HANDLE;
  std::string path = JoinPath(parent->path, lpSubKey);
  // The file is read anew in each call, so changes saved by another process are seen. The access
  // asked for is only recorded here; query and set test it later.
  if (parent->root.empty() || !KeyExists(Load(), parent->root, path)) return ERROR_FILE_NOT_FOUND;
  *phkResult = NewHandle(OpenKey{parent->root, path, samDesired});
  return ERROR_SUCCESS;
}

LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                            LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::lock_guard lock(g_registryMutex);
  auto parent = Resolve(hKey);
  if (!parent) return ERROR_INVALID_HANDLE;
  if (parent->root.empty()) return ERROR_ACCESS_DENIED;
  std::string path = JoinPath(parent->path, lpSubKey);
  Store store = Load();
  const bool existed = KeyExists(store, parent->root, path);
  if (!existed) {
    EnsureKey(store, parent->root, path);
    // The handle is made after the save, so a failed write leaves no open key behind. Opening an
    // existing key writes nothing.
    if (!Save(store)) return ERROR_ACCESS_DENIED;
  }
  if (lpdwDisposition) *lpdwDisposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *phkResult = NewHandle(OpenKey{parent->root, path, samDesired});
  return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(g_registryMutex);
  auto key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!(key->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Store store = Load();
  Key* stored = FindKey(store, key->root, key->path);
  // A key that exists only as the parent of others can be opened but is not stored, so a query on
  // it ends here like a missing value.
  if (!stored) return ERROR_FILE_NOT_FOUND;
  const std::string name = lpValueName ? lpValueName : "";
  for (const Value& v : stored->values) {
    if (!SameName(v.name, name)) continue;
    if (lpType) *lpType = v.type;
    const DWORD size = static_cast<DWORD>(v.data.size());
    // Without lpData the call only reports type and size. With a buffer that is too small, the
    // size needed is stored and no data is copied, so the caller can try again with enough room.
    if (lpData) {
      if (*lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
      }
      std::memcpy(lpData, v.data.data(), size);
    }
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(g_registryMutex);
  auto key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if (key->root.empty() || !(key->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // The lock spans load, change and save. Otherwise two threads could load the same store and the
  // later save would lose the other's value.
  Store store = Load();
  Key& stored = EnsureKey(store, key->root, key->path);
  // The bytes are taken by count, so zero bytes inside them are kept.
  Value value{lpValueName ? lpValueName : "", dwType,
              lpData ? std::string(reinterpret_cast<const char*>(lpData), cbData) : std::string()};
  bool replaced = false;
  for (Value& v : stored.values) {
    if (SameName(v.name, value.name)) {
      v = value;
      replaced = true;
    }
  }
  if (!replaced) stored.values.push_back(std::move(value));
  return Save(store) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG WINAPI RegCloseKey(HKEY hKey) {
  // The predefined roots are not in the handle table; closing them does nothing and they stay
  // usable.
  if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT || hKey == HKEY_USERS)
    return ERROR_SUCCESS;
  std::lock_guard lock(g_registryMutex);
  // erase returns the number removed, so closing a handle a second time gives
  // ERROR_INVALID_HANDLE.
  return OpenKeys().erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
