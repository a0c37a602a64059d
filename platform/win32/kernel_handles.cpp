// Kernel objects behind HANDLEs: files and events, CloseHandle and the waits.
//
// A handle is a number in a process-wide table (never a pointer, never reused), so a
// stale or foreign handle is refused with ERROR_INVALID_HANDLE instead of being followed.
// Objects are shared pointers: a thread still reading a file or waiting on an event keeps
// the object alive when another thread closes its handle.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "win32/kernel.h"
#include "win32/kernel_hooks.h"

namespace {

// Turns Win32 file, event and wait calls into POSIX descriptors and one condition variable, with
// results reported through return values and SetLastError. CreateFileA and CreateEventA build an
// object and enter it in the table. Later calls resolve their handle through Lookup, which also
// checks the object's type, and then work on the shared pointer without holding g_tableMutex.
// Three separate mutexes guard the handle table, the event states and the failure hooks. The hooks
// let a caller make opens and writes fail on purpose, and they stay in force until replaced or
// cleared by ResetKernelHooks.
struct KernelObject {
  virtual ~KernelObject() = default;
};

struct FileObject final : KernelObject {
  int fd = -1;
  // The access and share masks as the caller passed them. Transfer checks access before touching
  // the descriptor, and SharingConflict compares both masks with those of a later open.
  DWORD access = 0;
  DWORD share = 0;
  // Device and inode together identify the file itself, so two opens conflict even when they reach
  // it through different spellings or hard links.
  dev_t dev = 0;
  ino_t ino = 0;
  std::string path;  // as opened, for the injected write failures
  // Closes the descriptor when the last shared pointer goes, which also covers a CreateFileA that
  // gives up after its open succeeded.
  ~FileObject() override {
    if (fd >= 0) ::close(fd);
  }
};

struct EventObject final : KernelObject {
  bool manualReset = false;
  bool signaled = false;  // guarded by g_eventMutex
};

// Tables are made on first use and never destroyed: the game's application object
// reads files and takes memory from its constructor, before this file's own static
// objects would have been constructed, and may use them after they would be gone.
std::mutex g_tableMutex;
// Read and changed with g_tableMutex held, as is g_nextHandle.
std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>>& Objects() {
  static auto* value = new std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>>();
  return *value;
}
uintptr_t g_nextHandle = 0x1000;

// Every event shares one lock and one condition: a wait for several events then needs no
// lock ordering, and the game has only a handful of events.
std::mutex g_eventMutex;
std::condition_variable& EventChanged() {
  static auto* value = new std::condition_variable();
  return *value;
}

std::mutex g_hookMutex;
// Guarded by g_hookMutex, like the two hooks below. An empty function means that no predicate is
// set.
std::function<bool(const std::string&)>& OpenFailure() {
  static auto* value = new std::function<bool(const std::string&)>();
  return *value;
}
// A write whose path satisfies the predicate fails after storing at most this many bytes. The
// limit applies to each WriteFile call separately, not to a running total.
struct WriteFailure {
  std::function<bool(const std::string&)> predicate;
  DWORD bytes = 0;
};
WriteFailure& WriteFailureHook() {
  static auto* value = new WriteFailure();
  return *value;
}
std::set<std::string>& FailingNames() {
  static auto* value = new std::set<std::string>();
  return *value;
}

// The caller must hold g_tableMutex. Values rise in steps of 4 (0x1000, 0x1004, 0x1008) and are
// not handed out again after a close. CreateFileA calls this directly because it already holds the
// lock, which is not recursive.
HANDLE InsertLocked(std::shared_ptr<KernelObject> object) {
  uintptr_t value = g_nextHandle;
  g_nextHandle += 4;
  Objects().emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

HANDLE Insert(std::shared_ptr<KernelObject> object) {
  std::lock_guard lock(g_tableMutex);
  return InsertLocked(std::move(object));
}

// Returns null both for an unknown handle and for an object of another type, so an event handle
// given to ReadFile is refused as invalid. The shared pointer is copied under the lock, so a
// CloseHandle on another thread cannot destroy the object between the find and the copy.
template <class T>
std::shared_ptr<T> Lookup(HANDLE handle) {
  std::lock_guard lock(g_tableMutex);
  auto it = Objects().find(reinterpret_cast<uintptr_t>(handle));
  if (it == Objects().end()) return nullptr;
  return std::dynamic_pointer_cast<T>(it->second);
}

std::string UnixPath(LPCSTR name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Folds errno values into the nearest Win32 error, with access denied for those not listed.
// Callers must pass errno before another library call can change it.
DWORD ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_ACCESS_DENIED;
  }
}

// Expects a path already converted by UnixPath, the form in which FailFileOpenNamed stores its
// names. The predicate runs with g_hookMutex held, so it must not open files through CreateFileA
// or set hooks itself, or it would deadlock.
bool OpenIsInjectedToFail(const std::string& path) {
  std::lock_guard lock(g_hookMutex);
  if (FailingNames().count(path)) return true;
  return OpenFailure() && OpenFailure()(path);
}

// Two opens of one file conflict when either wants an access the other does not share.
bool SharingConflict(const FileObject& open, DWORD access, DWORD share) {
  auto conflicts = [](DWORD wantAccess, DWORD otherShare) {
    return ((wantAccess & GENERIC_READ) && !(otherShare & FILE_SHARE_READ)) ||
           ((wantAccess & GENERIC_WRITE) && !(otherShare & FILE_SHARE_WRITE));
  };
  // Tested in both directions. If a file is open for reading with FILE_SHARE_READ, a second open
  // for writing is refused even if it shares everything, because the first does not share writing.
  return conflicts(access, open.share) || conflicts(open.access, share);
}

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

// Opens the descriptor first, then applies the sharing rules, and truncates last. The security
// attributes, flags and template handle are ignored.
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD, HANDLE) {
  if (!lpFileName || !*lpFileName) return Fail(lpFileName ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
  const std::string path = UnixPath(lpFileName);
  // Tested before any system call, so an injected failure neither creates nor changes a file.
  if (OpenIsInjectedToFail(path)) return Fail(ERROR_ACCESS_DENIED);

  const bool wantRead = dwDesiredAccess & GENERIC_READ;
  const bool wantWrite = dwDesiredAccess & GENERIC_WRITE;
  // open needs some mode, so a request for neither access opens read-only. Transfer still refuses
  // reads on it, since the recorded access lacks GENERIC_READ.
  int flags = O_CLOEXEC | (wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY);
  bool mayCreate = false, truncate = false;
  switch (dwCreationDisposition) {
    // O_EXCL makes the existence test and the creation one step; an existing file ends as
    // ERROR_FILE_EXISTS.
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: mayCreate = truncate = true; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: mayCreate = true; break;
    case TRUNCATE_EXISTING:
      if (!wantWrite) return Fail(ERROR_INVALID_PARAMETER);
      truncate = true;
      break;
    default: return Fail(ERROR_INVALID_PARAMETER);
  }

  // Open without O_TRUNC first: a file must not lose its contents to an open that the
  // sharing rules then refuse.
  bool existed = true;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0 && errno == ENOENT && mayCreate) {
    existed = false;
    // O_EXCL shows whether this call made the file, which decides both the truncation and the last
    // error reported below.
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {  // created by someone else meanwhile
      existed = true;
      fd = ::open(path.c_str(), flags, 0666);
    }
  }
  if (fd < 0) return Fail(ErrorFromErrno(errno));
  if (dwCreationDisposition == CREATE_NEW) existed = false;

  // From here the object owns the descriptor, so every early return below closes it.
  auto file = std::make_shared<FileObject>();
  file->fd = fd;
  file->access = dwDesiredAccess;
  file->share = dwShareMode;
  struct stat st{};
  if (::fstat(fd, &st) != 0) return Fail(ErrorFromErrno(errno));
  // A read-only open of a directory succeeds on Linux, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  file->dev = st.st_dev;
  file->ino = st.st_ino;
  file->path = path;

  HANDLE handle;
  {
    // The sharing test and the entry into the table are one step, so that two threads
    // cannot both pass the test for the same file.
    std::lock_guard lock(g_tableMutex);
    // The new file is not in the table yet, so it cannot conflict with itself.
    for (const auto& [value, object] : Objects()) {
      auto* other = dynamic_cast<FileObject*>(object.get());
      if (other && other->dev == file->dev && other->ino == file->ino &&
          SharingConflict(*other, dwDesiredAccess, dwShareMode))
        return Fail(ERROR_SHARING_VIOLATION);
    }
    // A file just created is already empty and is skipped. The lock is still held, so no other
    // open through this table comes between the sharing test and the truncation.
    if (truncate && existed && ::ftruncate(fd, 0) != 0) return Fail(ErrorFromErrno(errno));
    handle = InsertLocked(std::move(file));
  }
  // Both dispositions succeed whether or not the file was there; the last error is how the caller
  // tells the two cases apart.
  bool reportExisting = existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

namespace {

// The loop shared by ReadFile and WriteFile: moves up to count bytes with op (read or
// write of the descriptor), retrying after signals; a read stops early at the end of the
// file, a write that makes no progress fails.
template <class Buffer, class Op>
BOOL Transfer(HANDLE handle, Buffer* buffer, DWORD count, LPDWORD transferred, DWORD neededAccess, Op op) {
  // Cleared first, so a refused call reports zero bytes.
  if (transferred) *transferred = 0;
  auto file = Lookup<FileObject>(handle);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A null buffer is accepted when count is 0. Missing access takes precedence over a bad buffer
  // in the error reported.
  if (!(file->access & neededAccess) || (!buffer && count)) {
    SetLastError(file->access & neededAccess ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const bool reading = neededAccess == GENERIC_READ;
  // Arithmetic needs a char pointer, and the conditional keeps the const of WriteFile's buffer.
  auto* bytes = static_cast<std::conditional_t<std::is_const_v<Buffer>, const char, char>*>(buffer);
  DWORD done = 0;
  BOOL ok = TRUE;
  while (done < count) {
    ssize_t n = op(file->fd, bytes + done, count - done);
    // Nothing was moved, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n == 0 && !reading)) {
      SetLastError(n < 0 ? ErrorFromErrno(errno) : ERROR_ACCESS_DENIED);
      ok = FALSE;
      break;
    }
    if (n == 0) break;  // end of file: success with fewer bytes
    // Short transfers continue from here: for a count of 100, results of 60 and 40 complete it,
    // while a read giving 60 and then 0 succeeds with 60.
    done += static_cast<DWORD>(n);
  }
  // Set after a failure too, so the caller learns how much was moved before the error.
  if (transferred) *transferred = done;
  return ok;
}

}  // namespace

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED) {
  return Transfer(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, GENERIC_READ,
                  [](int fd, void* p, size_t n) { return ::read(fd, p, n); });
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED) {
  // This lookup serves the hook, which needs the path. A bad handle falls through to Transfer,
  // which reports the error.
  if (auto file = Lookup<FileObject>(hFile)) {
    DWORD allowed = 0;
    bool failing = false;
    {
      std::lock_guard lock(g_hookMutex);
      const WriteFailure& hook = WriteFailureHook();
      // The predicate runs under g_hookMutex and must not call back into the hook setters. The
      // byte limit is copied out so that the write itself runs without the lock.
      failing = hook.predicate && hook.predicate(file->path);
      allowed = hook.bytes;
    }
    if (failing) {
      // With a limit of 10, a write of 100 bytes really stores 10 and then fails; a write of 4
      // stores all 4 and fails as well.
      const DWORD stored = std::min(allowed, nNumberOfBytesToWrite);
      DWORD done = 0;
      if (stored) Transfer(hFile, lpBuffer, stored, &done, GENERIC_WRITE,
                           [](int fd, const void* p, size_t n) { return ::write(fd, p, n); });
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      // Set after Transfer so that it replaces any error left there.
      SetLastError(ERROR_DISK_FULL);
      return FALSE;
    }
  }
  return Transfer(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, GENERIC_WRITE,
                  [](int fd, const void* p, size_t n) { return ::write(fd, p, n); });
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
  // Declared outside the locked block so that the object's destructor, which may call close, runs
  // after g_tableMutex is released.
  std::shared_ptr<KernelObject> object;
  {
    std::lock_guard lock(g_tableMutex);
    auto it = Objects().find(reinterpret_cast<uintptr_t>(hObject));
    if (it == Objects().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = std::move(it->second);
    // The file stops counting for the sharing test at once, even if another thread still uses its
    // descriptor.
    Objects().erase(it);
  }
  return TRUE;  // the object itself goes when its last user lets it go
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  auto file = Lookup<FileObject>(hFile);
  struct stat st{};
  if (!file || ::fstat(file->fd, &st) != 0) {
    SetLastError(file ? ErrorFromErrno(errno) : ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // The size is split into two halves: 0x100000005 gives a high part of 1 and a low part of 5.
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  // A valid low part can equal INVALID_FILE_SIZE, so the last error must be cleared for the caller
  // to tell success from failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  auto file = Lookup<FileObject>(hFile);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  // With a high part, both halves go through uint32_t so that a low half with its top bit set does
  // not spread ones over the high half. High -1 with low -10 joins to -10. Without a high part the
  // LONG is sign-extended, so it can move backwards too.
  int64_t distance = lpDistanceToMoveHigh
                         ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                                static_cast<uint32_t>(lDistanceToMove))
                         : lDistanceToMove;
  int whence = dwMoveMethod == FILE_BEGIN ? SEEK_SET : dwMoveMethod == FILE_CURRENT ? SEEK_CUR
               : dwMoveMethod == FILE_END ? SEEK_END : -1;
  // An unknown move method skips lseek and shares the error path, leaving the position unchanged.
  off_t pos = whence < 0 ? -1 : ::lseek(file->fd, static_cast<off_t>(distance), whence);
  if (pos < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
  // Position 0xFFFFFFFF returns the same value as INVALID_SET_FILE_POINTER; the cleared last error
  // marks it as a success.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(static_cast<uint64_t>(pos) & 0xFFFFFFFFu);
}

BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                        LPFILETIME lpLastWriteTime) {
  auto file = Lookup<FileObject>(hFile);
  struct stat st{};
  if (!file || ::fstat(file->fd, &st) != 0) {
    SetLastError(file ? ErrorFromErrno(errno) : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto convert = [](const timespec& ts) {
    // FILETIME counts units of 100 ns from 1601, Unix time counts seconds from 1970, and the
    // constant is the distance between them. One second and 500 ns becomes 10,000,005 units plus
    // that distance. The sum is signed, so times before 1970 convert as well.
    uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100 +
                                       116'444'736'000'000'000LL);
    return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
  };
  // Linux keeps no creation time in stat; the status-change time stands in for it.
  if (lpCreationTime) *lpCreationTime = convert(st.st_ctim);
  if (lpLastAccessTime) *lpLastAccessTime = convert(st.st_atim);
  if (lpLastWriteTime) *lpLastWriteTime = convert(st.st_mtim);
  return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st{};
  if (::stat(UnixPath(lpFileName).c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  // Judged by the owner's write bit alone, not by whether this process may write the file.
  return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (::unlink(UnixPath(lpFileName).c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  if (!lpExistingFileName || !lpNewFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string from = UnixPath(lpExistingFileName), to = UnixPath(lpNewFileName);
  struct stat st{};
  // rename replaces an existing target silently, so its presence must be tested first. lstat also
  // counts a symbolic link whose target is gone.
  if (!(dwFlags & MOVEFILE_REPLACE_EXISTING) && ::lstat(to.c_str(), &st) == 0) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  auto file = Lookup<FileObject>(hFile);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (::fsync(file->fd) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  if (!lpPathName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (::mkdir(UnixPath(lpPathName).c_str(), 0777) != 0) {
    // Handled here because ErrorFromErrno maps EEXIST to ERROR_FILE_EXISTS, the code meant for
    // files.
    SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  std::vector<char> cwd(4096);
  while (!::getcwd(cwd.data(), cwd.size())) {
    // ERANGE means the buffer was too small, and it is doubled up to 2 MiB; other errors end the
    // search at once.
    if (errno != ERANGE || cwd.size() > (1u << 20)) {
      SetLastError(ErrorFromErrno(errno));
      return 0;
    }
    cwd.resize(cwd.size() * 2);
  }
  DWORD length = static_cast<DWORD>(std::char_traits<char>::length(cwd.data()));
  // For "/home", length 5, a buffer of 5 is left untouched and 6 is returned; a buffer of 6 is
  // filled and 5 is returned. A result larger than the buffer therefore means nothing was copied.
  if (!lpBuffer || nBufferLength <= length) return length + 1;  // the size needed, terminator included
  std::copy_n(cwd.data(), length + 1, lpBuffer);
  return length;
}

// Events.

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR) {
  auto event = std::make_shared<EventObject>();
  event->manualReset = bManualReset != FALSE;
  // Needs no g_eventMutex, since no other thread can reach the event before Insert publishes it.
  // The name argument is ignored, so each call makes a separate event.
  event->signaled = bInitialState != FALSE;
  return Insert(std::move(event));
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
  auto event = Lookup<EventObject>(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    // Setting the flag under the lock keeps a waiter from testing it, missing the change and then
    // going to sleep after the notification.
    std::lock_guard lock(g_eventMutex);
    event->signaled = true;
  }
  // All waiters share one condition, so waking a single one might pick a thread waiting for a
  // different event. Each woken thread tests its own events again.
  EventChanged().notify_all();
  return TRUE;
}

// No notification is needed, as clearing an event cannot satisfy a wait.
BOOL WINAPI ResetEvent(HANDLE hEvent) {
  auto event = Lookup<EventObject>(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(g_eventMutex);
  event->signaled = false;
  return TRUE;
}

// Resolves all handles first, then tests and sleeps under g_eventMutex. Only events can be waited
// for; a file handle fails as invalid.
DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  constexpr DWORD kMaxObjects = 64;
  if (nCount == 0 || nCount > kMaxObjects || !lpHandles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Holds the events for the whole wait, so closing a handle meanwhile does not destroy the object
  // being waited for.
  std::vector<std::shared_ptr<EventObject>> events;
  for (DWORD i = 0; i < nCount; ++i) {
    auto event = Lookup<EventObject>(lpHandles[i]);
    if (!event) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    events.push_back(std::move(event));
  }

  // Returns the index that satisfied the wait, or nCount while it is not satisfied; an
  // auto-reset event that satisfies the wait is reset by it.
  auto take = [&]() -> DWORD {
    if (bWaitAll) {
      // Checks all events before clearing any: if the first is signaled and the second is not, the
      // first stays signaled for other waiters.
      for (auto& e : events)
        if (!e->signaled) return nCount;
      for (auto& e : events)
        if (!e->manualReset) e->signaled = false;
      return 0;
    }
    // The lowest signaled index wins and only that event is reset. With events 1 and 2 signaled,
    // the result is 1 and event 2 keeps its signal.
    for (DWORD i = 0; i < nCount; ++i) {
      if (events[i]->signaled) {
        if (!events[i]->manualReset) events[i]->signaled = false;
        return i;
      }
    }
    return nCount;
  };

  std::unique_lock lock(g_eventMutex);
  // The first try comes before any sleep, so a timeout of 0 just polls.
  DWORD index = take();
  if (index == nCount && dwMilliseconds != 0) {
    if (dwMilliseconds == INFINITE) {
      // take changes state, so its result must be kept in index; calling it again after success
      // could consume a second signal. The predicate runs with the lock held and the wait ends as
      // soon as it succeeds.
      EventChanged().wait(lock, [&] { return (index = take()) != nCount; });
    } else {
      // On timeout the predicate is tried one last time, so index is current even if the signal
      // came at the deadline.
      EventChanged().wait_for(lock, std::chrono::milliseconds(dwMilliseconds),
                              [&] { return (index = take()) != nCount; });
    }
  }
  return index == nCount ? WAIT_TIMEOUT : WAIT_OBJECT_0 + index;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

// Hooks of this file, and the reset of all kernel hooks.

namespace kernel_hooks {

// The predicate receives the path with forward slashes. An empty function turns this hook off.
void SetFileOpenFailure(std::function<bool(const std::string& path)> predicate) {
  std::lock_guard lock(g_hookMutex);
  OpenFailure() = std::move(predicate);
}

// Names add up until ResetKernelHooks. The match is on the exact converted string: "data\a.txt"
// matches an open of "data/a.txt" but not of "./data/a.txt".
void FailFileOpenNamed(const std::string& name) {
  std::lock_guard lock(g_hookMutex);
  FailingNames().insert(UnixPath(name.c_str()));
}

void SetFileWriteFailure(std::function<bool(const std::string& path)> predicate, DWORD bytes) {
  std::lock_guard lock(g_hookMutex);
  // Predicate and limit are replaced together under the lock, so WriteFile cannot pair a new
  // predicate with an old limit.
  WriteFailureHook() = WriteFailure{std::move(predicate), bytes};
}

// Clears this file's hooks under their lock, then releases it before resetting the clock settings.
// Open handles and event states are left as they are.
void ResetKernelHooks() {
  {
    std::lock_guard lock(g_hookMutex);
    OpenFailure() = nullptr;
    FailingNames().clear();
    WriteFailureHook() = WriteFailure{};
  }
  UseVirtualClock(false);
  SetVirtualTime(std::chrono::seconds(1));
  SetPerformanceCounterAvailable(true);
}

}  // namespace kernel_hooks
