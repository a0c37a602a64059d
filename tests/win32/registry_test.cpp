// The registry file: missing file and keys, round trips, damaged files, access rights.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>
#include <gtest/gtest.h>

namespace {

// Each test gets its own configuration directory.
class Registry : public ::testing::Test {
 protected:
  // Points the registry at a private directory by way of XDG_CONFIG_HOME, so that tests do not
  // touch the user's own settings or see each other's keys.
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    // Tells a variable that was not set from one set to an empty string; TearDown has to remove it
    // in the first case and restore it in the second.
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    char pattern[] = "/tmp/registry-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_) setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(dir_);
  }

  // The place where the registry file is expected below the configuration directory. Tests use it
  // to inspect the file and to plant damaged ones.
  std::filesystem::path File() const { return dir_ / "brisk-harbor" / "registry.txt"; }

  // The caller must close the returned key. It is null if creation failed, which is also reported
  // as a test failure here.
  static HKEY Create(HKEY root, const char* path) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                              &disposition),
              ERROR_SUCCESS);
    return key;
  }
  // Folds the outcome into one string, so a test can tell a missing key from a missing value with
  // a single comparison. The key is opened and closed within the call. The buffer is zero-filled,
  // so a short value ends properly even if its data had no terminating zero.
  static std::string QueryString(HKEY root, const char* path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    char buffer[64] = {};
    DWORD size = sizeof buffer;
    LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::string(buffer) : "<no value>";
  }

  std::filesystem::path dir_;
  std::string old_;
  bool hadOld_ = false;
};

TEST_F(Registry, MissingFileKeyAndValue) {
  // A non-null start shows that a failed open clears the caller's handle rather than leaving it as
  // it was.
  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);

  // Creating the deep path also creates its parents, which the last check of this test relies on.
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX"));
  EXPECT_EQ(QueryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", "DX8SDK Samples Path"), "<no value>");
  EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "Software\\Microsoft\\DirectX", "x"), "<no key>");  // roots apart
  EXPECT_EQ(QueryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Other", "x"), "<no key>");
  EXPECT_EQ(QueryString(HKEY_LOCAL_MACHINE, "Software", "x"), "<no value>");  // a parent exists
}

TEST_F(Registry, RoundTripOfEveryTypeThroughTheFile) {
  // Tabs separate the fields of the file, newlines end its records and % starts an escape, so such
  // bytes in the data must be escaped on the way out. The literal "%25" has to come back as three
  // characters, not as one percent sign.
  const std::string awkward("tab\there\nline%25 \xFF\x01", 18);
  // Holds zero bytes at both ends and in no way a text, so the stored length must decide where the
  // data stops.
  const BYTE guid[16] = {0, 1, 2, 9, 10, 13, 32, 37, 127, 128, 200, 255, '\t', '\n', '%', 0};
  const DWORD number = 0xDEADBEEF;
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Brisk\\Settings");
  DWORD disposition = 0;
  HKEY again = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "software\\BRISK\\settings", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &again, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);  // names ignore case
  RegCloseKey(again);
  // The size counts the terminating zero: "C:\Media" has 8 characters, hence 9.
  ASSERT_EQ(RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\Media"), 9), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "Odd", 0, REG_BINARY, reinterpret_cast<const BYTE*>(awkward.data()),
                           static_cast<DWORD>(awkward.size())),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "Guid", 0, REG_BINARY, guid, 16), ERROR_SUCCESS);
  // Sets the same value again with shorter data. The read below must give this one, with no
  // remains of the longer string.
  ASSERT_EQ(RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>("D:\\"), 4), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_TRUE(std::filesystem::exists(File()));
  // Looks at the directory after the last write: the registry file must be alone in it.
  for (const auto& entry : std::filesystem::directory_iterator(File().parent_path()))
    EXPECT_EQ(entry.path().filename(), "registry.txt");  // no temporary left behind

  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Brisk\\Settings", 0, KEY_READ, &key), ERROR_SUCCESS);
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
  } cases[] = {
      {"path", REG_SZ, std::string("D:\\\0", 4)},
      {"Odd", REG_BINARY, awkward},
      {"Number", REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4)},
      {"Guid", REG_BINARY, std::string(reinterpret_cast<const char*>(guid), 16)},
  };
  // Reads each value in three steps: without a buffer to learn type and size, with a buffer one
  // byte short, and with the exact size. For "path" the size is 4; offering 3 gives
  // ERROR_MORE_DATA and puts the needed 4 back into the variable.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(size, c.data.size());
    std::string data(size, '\0');
    DWORD tooSmall = size - 1;
    EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &tooSmall),
              ERROR_MORE_DATA);
    EXPECT_EQ(tooSmall, size);
    ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(data, c.data);
  }
  // A key opened for reading refuses writes.
  EXPECT_EQ(RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  // The second close of the same key must be noticed as invalid.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

// Reading stops at the first unsound line. What came before it is kept, and what follows is lost
// even though it is well formed, so "Later" survives just in the intact file.
TEST_F(Registry, DamagedFileIsReadAsFarAsItIsSound) {
  // Records are lines of tab-separated fields. A key has root and path; a value adds its name, its
  // type number and its data, where %00 is the terminating zero of the string.
  const std::string sound =
      "key\tHKLM\tSoftware\\Microsoft\\DirectX\n"
      "value\tHKLM\tSoftware\\Microsoft\\DirectX\tDX8SDK Samples Path\t1\t/opt/sdk%00\n";
  const std::string later = "value\tHKLM\tSoftware\\Microsoft\\DirectX\tLater\t1\tyes%00\n";
  // The type 99999999999 is beyond the 32-bit maximum of 4294967295. The cut-off case drops just
  // the final newline, and a line without its end does not count as sound.
  struct Case {
    const char* what;
    std::string contents;
    bool laterSurvives;
  } cases[] = {
      {"intact", sound + later, true},
      {"garbage line", sound + "\x01\x02garbage\n" + later, false},
      {"bad escape", sound + "value\tHKLM\tSoftware\\Microsoft\\DirectX\tX\t1\tab%G1\n" + later, false},
      {"escape cut at the end", sound + "value\tHKLM\tSoftware\tX\t1\tab%4\n" + later, false},
      {"type out of range", sound + "value\tHKLM\tSoftware\tX\t99999999999\tab\n" + later, false},
      {"unknown root", sound + "key\tHKXX\tSoftware\n" + later, false},
      {"missing fields", sound + "value\tHKLM\tSoftware\n" + later, false},
      {"cut-off last line", sound + later.substr(0, later.size() - 1), false},
      {"binary noise", sound + std::string("\0\xFF\xFE\n\0\0", 6) + later, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No key has been created in this test, so the directory does not exist yet. Later rounds find
    // it there, which is no error.
    std::filesystem::create_directories(File().parent_path());
    // The file is exchanged behind the back of the registry calls. The queries pass just because
    // an open reads the file again instead of using contents held from the case before.
    std::ofstream(File(), std::ios::binary | std::ios::trunc) << c.contents;
    EXPECT_EQ(QueryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", "DX8SDK Samples Path"), "/opt/sdk");
    EXPECT_EQ(QueryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", "Later"),
              c.laterSurvives ? "yes" : "<no value>");
  }
  // Garbage only, and an empty file: nothing, and no crash.
  for (const std::string& contents : {std::string("\xFF\xFF\xFF"), std::string()}) {
    // The file of the last case still had a sound beginning, so "<no key>" also shows that nothing
    // of it is remembered.
    std::ofstream(File(), std::ios::binary | std::ios::trunc) << contents;
    EXPECT_EQ(QueryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", "DX8SDK Samples Path"), "<no key>");
  }
}

}  // namespace
