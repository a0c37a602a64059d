// Files of the kernel stand-in: names, creation modes, sharing, times and injected failures.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>
#include <gtest/gtest.h>

#include "win32/kernel_hooks.h"

namespace {

// Runs each test in a fresh empty working directory.
class KernelFiles : public ::testing::Test {
 protected:
  // The old working directory is saved before the switch, so that TearDown can return to it.
  // mkdtemp writes the generated name over the X characters, hence a writable array and not a
  // string literal.
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    char pattern[] = "/tmp/kernel-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // Injected open failures are process-wide and would otherwise reach into the next test.
    kernel_hooks::ResetKernelHooks();
    // Step out of the temporary directory before it is deleted, or the process would be left in a
    // directory that no longer exists.
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(dir_);
  }

  // Writes through the standard library, not through the kernel calls under test. The stream is a
  // temporary that closes at the end of the statement, so the contents are in the file before the
  // next call looks at it.
  static void Put(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
  }
  // Reads back independently of the kernel calls. A file that cannot be opened gives an empty
  // string, the same as an empty file, so a test that cares about the difference checks for
  // existence separately.
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A successful result belongs to the caller, who must close it: a handle left open keeps its
  // sharing mode in force for later opens of the same file.
  static HANDLE Open(const char* name, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileA(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  std::filesystem::path saved_, dir_;
};

TEST_F(KernelFiles, BackslashNamesOpenRelativeToTheWorkingDirectoryCaseSensitively) {
  ASSERT_TRUE(CreateDirectoryA("xdata", nullptr));
  HANDLE out = Open("xdata\\table.x", GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(out, "hello world", 11, &written, nullptr));
  EXPECT_EQ(written, 11u);
  EXPECT_TRUE(CloseHandle(out));
  EXPECT_EQ(Get("xdata/table.x"), "hello world");

  HANDLE in = Open("xdata\\table.x", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  // Starts at a nonzero value so that a call which leaves the high half of the size unwritten is
  // noticed.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(in, &high), 11u);
  EXPECT_EQ(high, 0u);
  char buffer[32] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(in, buffer, sizeof buffer, &read, nullptr));  // past the end: fewer bytes
  EXPECT_EQ(read, 11u);
  // Offset 6 skips "hello " (five letters and a space), so the next five bytes are "world" and the
  // position ends at 11, the end of the file.
  EXPECT_EQ(SetFilePointer(in, 6, nullptr, FILE_BEGIN), 6u);
  ASSERT_TRUE(ReadFile(in, buffer, 5, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "world");
  // At the end of the file a read still succeeds and reports zero bytes. Callers have to look at
  // the count to see the end, not at the return value.
  ASSERT_TRUE(ReadFile(in, buffer, 5, &read, nullptr));
  EXPECT_EQ(read, 0u);
  EXPECT_FALSE(WriteFile(in, "x", 1, &written, nullptr));  // opened for reading only
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(in));
  EXPECT_FALSE(CloseHandle(in));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);

  EXPECT_EQ(Open("XDATA\\table.x", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  // The folder exists here and just the case of the file name differs. The error checked below
  // belongs to this open, as each failing call sets it anew.
  EXPECT_EQ(Open("xdata\\Table.x", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open("xdata", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);  // a folder is no file
  EXPECT_EQ(GetFileAttributesA("xdata"), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA("xdata\\missing"), INVALID_FILE_ATTRIBUTES);
}

// Runs the five dispositions against a missing and an existing file. The error code is compared on
// success too: CREATE_ALWAYS and OPEN_ALWAYS open an existing file and still report
// ERROR_ALREADY_EXISTS, which is how a caller learns that the file was there before.
TEST_F(KernelFiles, CreationModes) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;
    const char* contentsAfter;  // null: no file afterwards
  } cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
    // Clears what the previous case left behind. Removing a file that is not there is no error, so
    // the first case needs no exception.
    std::filesystem::remove("f.bin");
    if (c.exists) Put("f.bin", "old");
    HANDLE h = Open("f.bin", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    // Has to be read before CloseHandle and the file checks below, which may set the error
    // themselves.
    EXPECT_EQ(GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    EXPECT_EQ(std::filesystem::exists("f.bin"), c.contentsAfter != nullptr);
    // A null expectation means that no file may exist, and a string cannot be compared with a null
    // pointer.
    if (c.contentsAfter) {
      EXPECT_EQ(Get("f.bin"), c.contentsAfter);
    }
  }
}

// An open succeeds when two conditions hold: the first handle's share mode admits the second's
// access, and the second's share mode admits the access the first already has. With a writer that
// shares reading, a reader that shares just reading is refused, because it would forbid the
// writer's own access; adding FILE_SHARE_WRITE to the reader lets it in.
TEST_F(KernelFiles, SharingModesBetweenOpenHandles) {
  struct Case {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
  } cases[] = {
      {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},  // held without sharing: looks missing
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, 0, false},  // the second would deny the first's read
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ, true},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
  };
  Put("s.bin", "data");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/"
                                    << c.secondShare);
    HANDLE first = Open("s.bin", c.firstAccess, c.firstShare, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Open("s.bin", c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    } else {
      CloseHandle(second);
    }
    // Both handles are gone before the next case, which would otherwise meet the sharing mode of
    // this one.
    CloseHandle(first);
  }
  // A refused replacement leaves the contents alone, and closing lifts the refusal.
  HANDLE reader = Open("s.bin", GENERIC_READ, 0, OPEN_EXISTING);
  // CREATE_ALWAYS empties the file, so the sharing check has to come before the truncation. The
  // next line shows that "data" is still there; it reads through the standard library, which the
  // handle's sharing mode does not stop.
  EXPECT_EQ(Open("s.bin", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Get("s.bin"), "data");
  CloseHandle(reader);
  HANDLE writer = Open("s.bin", GENERIC_WRITE, 0, CREATE_ALWAYS);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
}

TEST_F(KernelFiles, LastWriteTimeInCalendarFields) {
  Put("Tessgrim.exe", "x");
  // 2024-02-29 13:45:30.250 UTC, a Thursday.
  timespec times[2] = {{1709214330, 250'000'000}, {1709214330, 250'000'000}};
  // The first entry sets the access time and the second the modification time; the second is the
  // one GetFileTime hands out as the last write.
  ASSERT_EQ(utimensat(AT_FDCWD, "Tessgrim.exe", times, 0), 0);
  HANDLE h = Open("Tessgrim.exe", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME written{};
  // The creation and access times may be passed as null when just the last write is wanted.
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
  CloseHandle(h);
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(&written, &st));
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wMonth, 2);
  EXPECT_EQ(st.wDay, 29);
  EXPECT_EQ(st.wDayOfWeek, 4);
  EXPECT_EQ(st.wHour, 13);
  EXPECT_EQ(st.wMinute, 45);
  EXPECT_EQ(st.wSecond, 30);
  EXPECT_EQ(st.wMilliseconds, 250);

  // Two hours east of UTC, local time is two hours later.
  const char* oldTz = getenv("TZ");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv has
  // changed the variable.
  std::string saved = oldTz ? oldTz : "";
  // POSIX writes the offset as what must be added to local time to get UTC, so "-2" is two hours
  // east: 13:45 UTC becomes 15:45.
  setenv("TZ", "XYZ-2", 1);
  // Makes the C library take up the changed variable; the second call after the restoration puts
  // the old zone back in force.
  tzset();
  FILETIME local{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&written, &local));
  if (oldTz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
  EXPECT_EQ(st.wHour, 15);
  EXPECT_EQ(st.wDay, 29);
}

// File times count steps of 100 ns from 1 January 1601, a Monday. 116444736000000000 divided by
// the 864000000000 steps of a day is 134774 days, which leads to 1 January 1970; 134774 leaves 3
// when divided by 7, and Monday plus 3 is Thursday, day 4. The entry for 29 February 2000 lies
// 10000 steps, one millisecond, before midnight. From 1 January to 1 March 2100 there are 59 days,
// 31 + 28.
TEST(KernelFileTime, CalendarConversionAcrossCenturiesAndLeapDays) {
  struct Case {
    unsigned long long fileTime;
    WORD year, month, day, dayOfWeek, hour, minute, second, ms;
  } cases[] = {
      {0ull, 1601, 1, 1, 1, 0, 0, 0, 0},
      {116444736000000000ull, 1970, 1, 1, 4, 0, 0, 0, 0},
      {125911584000000000ull, 2000, 1, 1, 6, 0, 0, 0, 0},
      {125963423999990000ull, 2000, 2, 29, 2, 23, 59, 59, 999},
      {157468320000000000ull, 2099, 12, 31, 4, 0, 0, 0, 0},
      {157469184000000000ull, 2100, 1, 1, 5, 0, 0, 0, 0},
      {157520160000000000ull, 2100, 3, 1, 1, 0, 0, 0, 0},  // 2100 has no 29 February
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileTime);
    // The low 32 bits come first in the structure, then the high 32 bits.
    FILETIME ft{static_cast<DWORD>(c.fileTime), static_cast<DWORD>(c.fileTime >> 32)};
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, c.year);
    EXPECT_EQ(st.wMonth, c.month);
    EXPECT_EQ(st.wDay, c.day);
    EXPECT_EQ(st.wDayOfWeek, c.dayOfWeek);
    EXPECT_EQ(st.wHour, c.hour);
    EXPECT_EQ(st.wMinute, c.minute);
    EXPECT_EQ(st.wSecond, c.second);
    EXPECT_EQ(st.wMilliseconds, c.ms);
  }
  // With the top bit of the high half set the value is 2 to the power of 63, which no longer fits
  // a signed 64-bit count. The conversion must refuse it.
  FILETIME tooLate{0, 0x80000000u};
  SYSTEMTIME st{};
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &st));
}

// Failures can be injected by name or by a predicate. The name is given with a backslash and also
// hits the forward-slash spelling, while the predicate compares against "dat/debug.dat" and yet
// catches the backslash name, so it receives the path after its separators have been converted.
TEST_F(KernelFiles, InjectedOpenFailures) {
  ASSERT_TRUE(CreateDirectoryA("dat", nullptr));
  // Both files really exist, so a refusal below can come just from the hooks and not from a
  // missing file.
  Put("dat/window.dat", "");
  Put("dat/debug.dat", "");
  kernel_hooks::FailFileOpenNamed("dat\\window.dat");
  kernel_hooks::SetFileOpenFailure([](const std::string& path) { return path == "dat/debug.dat"; });
  // The same file is refused under two spellings in a row, so an injected failure stays in force
  // after it has struck once.
  for (const char* name : {"dat\\window.dat", "dat/window.dat", "dat\\debug.dat"}) {
    EXPECT_EQ(Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE) << name;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  }
  // Takes away the name and the predicate together, after which the same files open normally.
  kernel_hooks::ResetKernelHooks();
  for (const char* name : {"dat\\window.dat", "dat\\debug.dat"}) {
    HANDLE h = Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << name;
    CloseHandle(h);
  }
}

TEST_F(KernelFiles, CurrentDirectoryAndItsSizeProtocol) {
  // Asked of the system rather than taken from dir_, since the two can differ when the temporary
  // directory is reached through a symbolic link.
  const std::string cwd = std::filesystem::current_path().string();
  // A buffer that is too small, or none, returns the size needed including the terminating zero. A
  // large enough one returns the length without it. For a path of 24 characters that is 25 and
  // then 24, so a result not smaller than the buffer size means that nothing usable was written.
  EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), cwd.size() + 1);
  char small[4];
  EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), cwd.size() + 1);
  char buffer[MAX_PATH];
  EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer), cwd.size());
  EXPECT_EQ(std::string(buffer), cwd);
}

}  // namespace
