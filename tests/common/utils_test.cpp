// The shared utilities: matrices and points, files, the media folder, texts, random
// numbers, debugger lines, windows and the mouse rectangle.
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <d3dx8.h>
#include <utils.h>
#include <gtest/gtest.h>

#include "win32/kernel_hooks.h"
#include "win32/user_hooks.h"

// Runs the helpers of utils.h against results worked out by hand, often as a table of cases walked
// by one loop. The file and registry tests share a fixture that moves the process into a fresh
// temporary directory and points XDG_CONFIG_HOME below it. The window tests use a second fixture
// that resets the user hooks around each test. Working directory, environment, language flag and
// hooks belong to the whole process, so a test that changes one of them puts it back. The two
// mouse variables are defined here because the rectangle test sets them as its input.
int g_nMouseX, g_nMouseY;  // the screen manager's, in the game

namespace {

// The plain row-vector product p x M, computed here on its own.
D3DXVECTOR3 Times(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
  // The point counts as (x, y, z, 1), so the fourth row is added once as the translation. The
  // fourth column is left out: there is no divide by w here.
  return D3DXVECTOR3(p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
                     p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43);
}

// The tolerance is absolute and per component. It is needed because the cosine of a float quarter
// turn is a tiny number rather than zero.
void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Each builder is tried on two axes, which pins the sign of both sine terms; with a single axis a
// transposed matrix could be told apart only by that one sign.
TEST(UtilsMatrices, RotationsTurnTheAxesOfARowVector) {
  const float quarter = static_cast<float>(M_PI / 2);
  struct Case {
    void (*build)(D3DXMATRIX&, float);
    D3DXVECTOR3 in, out;
  } cases[] = {
      {BuildRotationX, {0, 1, 0}, {0, 0, 1}},  // _23 = sin
      {BuildRotationX, {0, 0, 1}, {0, -1, 0}},
      {BuildRotationY, {1, 0, 0}, {0, 0, -1}},  // _13 = -sin
      {BuildRotationY, {0, 0, 1}, {1, 0, 0}},
      {BuildRotationZ, {1, 0, 0}, {0, 1, 0}},  // _12 = sin
      {BuildRotationZ, {0, 1, 0}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    D3DXMATRIX m;
    c.build(m, quarter);
    ExpectNear(Times(c.in, m), c.out);
    // The last row takes no part in the trigonometry, so these two are compared exactly.
    EXPECT_EQ(m._44, 1.0f);
    EXPECT_EQ(m._41, 0.0f);
  }
  D3DXMATRIX t;
  BuildTranslationFromVector(t, D3DXVECTOR3(1, 2, 3));
  ExpectNear(Times(D3DXVECTOR3(1, 1, 1), t), D3DXVECTOR3(2, 3, 4));
}

// The point (1, 0, 0) shows the order: turned first it becomes (0, 1, 0), and moving by (1, 2, 3)
// gives (1, 3, 3). The other order would give (-2, 2, 3). The two later products write over the
// first and then the second input, so the result must not depend on elements already overwritten.
TEST(UtilsMatrices, ProductAppliesTheSecondMatrixFirstAndMayOverwriteAnInput) {
  D3DXMATRIX translate, rotate, product;
  BuildTranslation(translate, 1, 2, 3);
  BuildRotationZ(rotate, static_cast<float>(M_PI / 2));
  MultiplyMatrices(product, translate, rotate);  // rotate, then translate
  ExpectNear(Times(D3DXVECTOR3(1, 0, 0), product), D3DXVECTOR3(1, 3, 3));

  // MultiplyMatrices(m, m, t) leaves t x m in m.
  D3DXMATRIX m = rotate, t = translate;
  MultiplyMatrices(m, m, t);
  ExpectNear(Times(D3DXVECTOR3(1, 0, 0), m), Times(Times(D3DXVECTOR3(1, 0, 0), t), rotate));
  D3DXMATRIX n = translate;
  // Here the output is also the second matrix. The point moves to (2, 2, 3), and the quarter turn
  // maps (x, y) to (-y, x).
  MultiplyMatrices(n, rotate, n);
  ExpectNear(Times(D3DXVECTOR3(1, 0, 0), n), D3DXVECTOR3(-2, 2, 3));  // translated, then turned
}

// A translation matrix has zeros in the rest of its fourth column, so w equals _44 whatever the
// point is. The limit applies to the magnitude of w: 1e-5 and -1e-5 still divide, while 0.99e-5
// and 0 are refused.
TEST(UtilsMatrices, ProjectiveTransformDividesByWDownToItsLimit) {
  D3DXMATRIX m;
  BuildTranslation(m, 1, 2, 3);
  struct Case {
    float w;
    HRESULT result;
  } cases[] = {{2.0f, S_OK}, {1e-5f, S_OK}, {-1e-5f, S_OK}, {0.99e-5f, E_INVALIDARG}, {0.0f, E_INVALIDARG}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    m._44 = c.w;
    D3DXVECTOR3 point(1, 1, 1);
    HRESULT hr = TransformPointProjective(point, point, m);  // out is the point itself
    EXPECT_EQ(hr, c.result);
    if (hr == S_OK) {
      // Multiplying by w undoes the divide, so one expected value serves the accepted cases. With
      // w = 2 the point is (1, 1.5, 2), which scales back to (2, 3, 4).
      ExpectNear(point * c.w, D3DXVECTOR3(2, 3, 4));
    } else {
      EXPECT_EQ(point, D3DXVECTOR3(1, 1, 1));  // untouched
    }
  }
}

// Each test of files runs in a fresh working and configuration directory.
class UtilsFiles : public ::testing::Test {
 protected:
  // The old directory and variable are saved before either is changed. mkdtemp writes the final
  // name into its argument, hence the local array instead of a string literal.
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    char pattern[] = "/tmp/utils-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
    const char* old = getenv("XDG_CONFIG_HOME");
    hadConfig_ = old != nullptr;
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    if (old) oldConfig_ = old;
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  // An unset variable is removed again instead of being set to an empty text. The process leaves
  // the temporary directory before that is deleted.
  void TearDown() override {
    if (hadConfig_) setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(dir_);
  }
  static void Put(const std::filesystem::path& path, const std::string& contents) {
    // A bare name such as "empty.txt" has an empty parent path, which becomes "." so that
    // create_directories gets a real directory. The stream is a temporary, so the file is written
    // and closed when the next statement ends.
    std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
  }
  // The byte count is passed apart from the text so that a test can store a value without its
  // terminating zero: size() leaves it out, size() + 1 includes it. A failed ASSERT here returns
  // from this helper only, not from the calling test.
  static void SetSamplesPath(const std::string& value, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "DX8SDK Samples Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  std::filesystem::path saved_, dir_;
  std::string oldConfig_;
  bool hadConfig_ = false;
};

// The two loaders differ on an empty file: LoadFileToGlobal returns null, while
// LoadFileToGlobalBuffer succeeds with size 0 and a lone terminator. The size reported excludes
// the terminator: 13 characters of path plus CR and LF make 15, and the block holds at least 16.
// The caller frees the handle in both cases.
TEST_F(UtilsFiles, WholeFileLoadsOfMissingEmptyAndNormalFiles) {
  Put("level/e_mesh.txt", "xdata\\table.x\r\n");
  Put("empty.txt", "");
  DWORD size = 99;
  EXPECT_EQ(LoadFileToGlobal("missing.txt", &size), nullptr);
  EXPECT_EQ(LoadFileToGlobal("empty.txt", &size), nullptr);
  HGLOBAL h = LoadFileToGlobal("level\\e_mesh.txt", &size);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(size, 15u);
  const char* text = static_cast<const char*>(GlobalLock(h));
  EXPECT_EQ(std::string(text), "xdata\\table.x\r\n");  // ends at a zero byte after the contents
  EXPECT_GE(GlobalSize(h), 16u);
  GlobalUnlock(h);
  GlobalFree(h);
  h = LoadFileToGlobal("level\\e_mesh.txt", nullptr);  // the size output is optional
  EXPECT_NE(h, nullptr);
  GlobalFree(h);

  EXPECT_EQ(LoadFileToGlobalBuffer("missing.txt"), 0);
  ASSERT_EQ(LoadFileToGlobalBuffer("level\\e_mesh.txt"), 1);
  EXPECT_EQ(g_nLoadedFileSize, 15u);
  EXPECT_EQ(std::string(g_pLoadedFile), "xdata\\table.x\r\n");
  EXPECT_EQ(GlobalLock(g_hLoadedFile), g_pLoadedFile);
  GlobalUnlock(g_hLoadedFile);
  GlobalFree(g_hLoadedFile);
  ASSERT_EQ(LoadFileToGlobalBuffer("empty.txt"), 1);  // an empty file loads as an empty text
  EXPECT_EQ(g_nLoadedFileSize, 0u);
  EXPECT_EQ(g_pLoadedFile[0], '\0');
  GlobalUnlock(g_hLoadedFile);
  GlobalFree(g_hLoadedFile);
}

TEST_F(UtilsFiles, ContentFaultsNameTheFileAsAPathAndSayWhy) {
  Put("level/e_tex.txt", "textures\\table.jpg\r\n");
  Put("level/empty.txt", "");
  Put("textures/cut.tga", "TRUEVISION");
  struct Case {
    std::function<void()> report;
    std::string line;
  } cases[] = {
      {[] { ReportUnreadableFile("level\\e_mesh.txt"); }, "Cannot read level/e_mesh.txt: missing\n"},
      {[] { ReportUnreadableFile("nowhere\\e_mesh.txt"); }, "Cannot read nowhere/e_mesh.txt: missing\n"},
      {[] { ReportUnreadableFile("level\\empty.txt"); }, "Cannot read level/empty.txt: damaged at byte 0\n"},
      {[] { ReportUnreadableFile("level\\e_tex.txt"); }, "Cannot read level/e_tex.txt: unreadable\n"},
      {[] {
         // The hook is set and reset inside the case itself, so the cases after it open files
         // normally.
         kernel_hooks::FailFileOpenNamed("level/e_tex.txt");
         ReportUnreadableFile("level\\e_tex.txt");
         kernel_hooks::ResetKernelHooks();
       },
       "Cannot read level/e_tex.txt: unreadable (Permission denied)\n"},
      {[] { ReportDamagedFile("textures\\font0.tga", 4096); }, "Cannot read textures/font0.tga: damaged at byte 4096\n"},
      {[] { ReportWrongFileSize("saves\\tolvane.opt", 12, 44); },
       "Cannot read saves/tolvane.opt: wrong size (12 bytes, expected 44)\n"},
      // After the utility library's results: a file it could not open, and a failure that
      // is not the file's (where its readers find damage is their suite's).
      {[] { ReportUtilityFileFault("xdata\\table.x", D3DERR_NOTFOUND); }, "Cannot read xdata/table.x: missing\n"},
      {[] { ReportUtilityFileFault("textures\\cut.tga", E_OUTOFMEMORY); }, ""},
  };
  for (const Case& c : cases) {
    // Captured anew for each case, so a line must match in full and a silent case must print
    // nothing at all. The cut texture exists on disk, which leaves the out-of-memory result as the
    // reason for its silence.
    testing::internal::CaptureStderr();
    c.report();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

TEST_F(UtilsFiles, FileExistsCountsAFileHeldWithoutSharingAsMissing) {
  Put("dat/window.dat", "");
  EXPECT_TRUE(FileExists("dat\\window.dat"));
  EXPECT_FALSE(FileExists("dat\\debug.dat"));
  EXPECT_FALSE(FileExists("dat"));
  // A share mode of 0 refuses further opens while this handle lives, so the file is on disk and
  // still reported as absent.
  HANDLE held = CreateFileA("dat\\window.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FileExists("dat\\window.dat"));
  CloseHandle(held);
}

// On failure the output holds the name as it was asked for, cut to fit if need be. A null output
// or name is rejected with E_INVALIDARG.
TEST_F(UtilsFiles, MediaFolderAndTheSearchThroughIt) {
  char out[MAX_PATH];
  EXPECT_STREQ(GetMediaFolder(), "");  // no registry value
  EXPECT_EQ(ResolveMediaFile(out, "xdata\\dummy.x"), E_FAIL);
  EXPECT_STREQ(out, "xdata\\dummy.x");
  EXPECT_EQ(ResolveMediaFile(nullptr, "x"), E_INVALIDARG);
  EXPECT_EQ(ResolveMediaFile(out, nullptr), E_INVALIDARG);

  const std::string sdk = (dir_ / "sdk").string();
  SetSamplesPath(sdk, static_cast<DWORD>(sdk.size() + 1));
  EXPECT_EQ(std::string(GetMediaFolder()), sdk + "\\Media\\");
  Put(dir_ / "sdk/Media/xdata/dummy.x", "media");
  ASSERT_EQ(ResolveMediaFile(out, "xdata\\dummy.x"), S_OK);
  EXPECT_EQ(std::string(out), sdk + "\\Media\\xdata\\dummy.x");
  Put("xdata/dummy.x", "local");  // the working directory comes first
  ASSERT_EQ(ResolveMediaFile(out, "xdata\\dummy.x"), S_OK);
  EXPECT_STREQ(out, "xdata\\dummy.x");
  EXPECT_EQ(ResolveMediaFile(out, "xdata\\nowhere.x"), E_FAIL);
  EXPECT_STREQ(out, "xdata\\nowhere.x");

  // A value with no room left for the suffix, stored with and without its terminator.
  const std::string longValue(MAX_PATH - 4, 'a');
  // The value has 256 characters and "\Media\" adds 7, which passes MAX_PATH (260). The folder
  // then comes back empty instead of cut short.
  SetSamplesPath(longValue, static_cast<DWORD>(longValue.size() + 1));
  EXPECT_STREQ(GetMediaFolder(), "");
  SetSamplesPath(longValue, static_cast<DWORD>(longValue.size()));
  EXPECT_STREQ(GetMediaFolder(), "");
  const std::string fill(MAX_PATH + 10, 'b');
  // This value is longer than MAX_PATH by itself and has no terminator, so its end can be known
  // only from the stored size.
  SetSamplesPath(fill, static_cast<DWORD>(fill.size()));
  EXPECT_STREQ(GetMediaFolder(), "");
  const std::string tooLongName(MAX_PATH + 5, 'n');
  EXPECT_EQ(ResolveMediaFile(out, tooLongName.c_str()), E_FAIL);
  EXPECT_LT(std::strlen(out), static_cast<size_t>(MAX_PATH));
}

// A count of -1 copies the text with its terminator. Any other count is exact: a short text is
// padded with zeros, and a text that fills the count gets no terminator.
TEST(UtilsText, CopyToAnsiWritesExactlyCountCharacters) {
  struct Case {
    const char* in;
    int count;
    std::string written;  // what the first count bytes (or the whole string) hold afterwards
  } cases[] = {
      {"abc", -1, std::string("abc\0", 4)},
      {"abc", 6, std::string("abc\0\0\0", 6)},
      {"abc", 3, "abc"},  // no room for the terminator: none written
      {"abcdef", 4, "abcd"},
      {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + std::string("/") + std::to_string(c.count));
    char out[16];
    std::memset(out, 'x', sizeof out);
    CopyToAnsi(out, c.in, c.count);
    // Built with an explicit length, because the zeros are part of what is compared.
    EXPECT_EQ(std::string(out, c.written.size()), c.written);
    EXPECT_EQ(out[c.written.size()], 'x');  // nothing beyond
  }
  char untouched = 'x';
  CopyToAnsi(&untouched, nullptr, 1);
  CopyToAnsi(nullptr, "a", 1);
  EXPECT_EQ(untouched, 'x');
}

TEST(UtilsText, WideAndAnsiConversionsAlwaysTerminate) {
  struct Case {
    const char* in;
    int count;
    std::wstring expected;
  } cases[] = {
      {"Player", -1, L"Player"},
      {"Player", 20, L"Player"},
      {"Player", 4, L"Pla"},  // cut, terminator at count - 1
      {"Player", 1, L""},
      {"Caf\xE9", -1, L"Caf\u00E9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + std::string("/") + std::to_string(c.count));
    WCHAR wide[32];
    // The filler makes a missing terminator visible, as the text read back would run on into '#'.
    std::fill(std::begin(wide), std::end(wide), L'#');
    WideFromAnsi(wide, c.in, c.count);
    EXPECT_EQ(std::wstring(wide), c.expected);
    char back[32];
    std::memset(back, '#', sizeof back);
    CopyWideToAnsi(back, wide, c.count);
    std::string narrow(c.in);
    // Each character here is one byte in the ANSI text, so the wide length also gives the expected
    // narrow length.
    EXPECT_EQ(std::string(back), narrow.substr(0, c.expected.size()));
  }
  WCHAR unchanged[2] = {L'#', L'#'};
  CopyAnsiToWide(unchanged, nullptr, 2);
  WideFromAnsi(unchanged, "abc", 0);  // no room at all: nothing written
  EXPECT_EQ(unchanged[0], L'#');
  char narrow[4];
  // This character has no ANSI form and becomes '?'; the one after it is still converted.
  AnsiFromWide(narrow, L"\u4E2Dx", -1);
  EXPECT_STREQ(narrow, "?x");
}

// Seeding twice with the same value makes the first number known. Had a limit below 2 drawn from
// the generator, the later rand() would return the second number instead.
TEST(UtilsRandom, BelowTwoIsZeroWithoutTheGeneratorAndTwoIsFair) {
  srand(1234);
  const int first = rand();
  srand(1234);
  EXPECT_EQ(RandomBelow(0), 0);
  EXPECT_EQ(RandomBelow(1), 0);
  EXPECT_EQ(RandomBelow(-5), 0);
  EXPECT_EQ(rand(), first);  // the generator was not called

  int ones = 0;
  for (int i = 0; i < 20000; ++i) {
    int r = RandomBelow(2);
    ASSERT_TRUE(r == 0 || r == 1);
    ones += r;
  }
  // For 20000 fair draws the standard deviation is about 71, so 600 is a wide margin.
  EXPECT_NEAR(ones, 10000, 600);
  for (int n : {3, 10, 1000, 100000, 2147483647}) {
    for (int i = 0; i < 200; ++i) {
      int r = RandomBelow(n);
      ASSERT_GE(r, 0);
      ASSERT_LT(r, n);
    }
  }
}

// Long texts are cut but keep their newline: 511 characters for TraceFormat, 254 for
// TraceTwoStrings, where the second string is lost. TraceAtSource adds the result code for the
// failure and leaves it out for S_OK.
TEST(UtilsTrace, DebuggerLines) {
  struct Case {
    void (*emit)();
    std::string line;
  } cases[] = {
      {[] { TraceMessage("Loading"); }, "Loading\n"},
      {[] { TraceTwoStrings("Could not find Shader", "shader\\a.vsh"); }, "Could not find Shader shader\\a.vsh\n"},
      {[] { TraceFormat("%d of %s", 3, "items"); }, "3 of items\n"},
      {[] { TraceFormat("%s", std::string(600, 'f').c_str()); }, std::string(511, 'f') + "\n"},
      {[] { TraceTwoStrings(std::string(300, 'a').c_str(), "b"); }, std::string(254, 'a') + "\n"},
      {[] { TraceLabelValue("fps", 59.996f); }, "fps: 60.00\n"},
      {[] { TraceAtSource("multi.cpp", 42, E_FAIL, "Connect"); }, "multi.cpp(42): Connect(hr=80004005)\n"},
      {[] { TraceAtSource("multi.cpp", 42, S_OK, "done\n"); }, "multi.cpp(42): done\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    c.emit();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

TEST(UtilsFormat, MoneyAndThousands) {
  struct Case {
    long value;
    const char *money, *french, *thousands;
  } cases[] = {
      {0, "$0", "0 $", "0"},
      {999, "$999", "999 $", "999"},
      {1000, "$1,000", "1 000 $", "1,000"},
      {-1234567, "-$1,234,567", "- 1 234 567 $", "-1,234,567"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(FormatMoney(c.value), c.money);
    EXPECT_STREQ(FormatThousands(c.value), c.thousands);
    // Only FormatMoneyLocal is called with the flag set. It is cleared within the same pass, so
    // the next case and later tests start in English.
    g_bFrenchLanguage = 1;
    EXPECT_STREQ(FormatMoneyLocal(c.value), c.french);
    g_bFrenchLanguage = 0;
    EXPECT_STREQ(FormatMoneyLocal(c.value), c.money);
  }
}

// Right and bottom are inside, unlike with PtInRect: x = 110 counts and 111 does not.
TEST(UtilsMouse, RectangleIncludesItsBounds) {
  struct Case {
    int x, y;
    bool inside;
  } cases[] = {{10, 20, true}, {110, 70, true}, {60, 40, true}, {9, 40, false}, {111, 40, false},
               {60, 19, false}, {60, 71, false}, {-60, 40, false}};
  for (const Case& c : cases) {
    g_nMouseX = c.x;
    g_nMouseY = c.y;
    EXPECT_EQ(IsMouseInRect(10, 20, 110, 70), c.inside) << c.x << "," << c.y;
  }
}

// Make depends on the class name registered in SetUp, so the two names must stay equal. Popup
// windows have no frame, which keeps the rectangle at the size asked for.
class UtilsWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    user_hooks::Reset();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "Utils Test Window";
    RegisterClassA(&wc);
  }
  void TearDown() override { user_hooks::Reset(); }
  static HWND Make(int x, int y, int w, int h) {
    return CreateWindowExA(0, "Utils Test Window", "", WS_POPUP, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
  }
};

// The parent's corner is (100, 50), and half the spare room is added to it: 301 x 401 leaves 1 and
// 201, which halve to 0 and 100. A parent too small on one axis stops the move on both, as 299 x
// 500 shows.
TEST_F(UtilsWindows, CenteringInAParentAndTheCursorInAWindow) {
  struct Case {
    int parentW, parentH;
    RECT expected;  // of the 300 x 200 window that starts at (5, 7)
  } cases[] = {
      {301, 401, {100 + 0, 50 + 100, 100 + 300, 50 + 300}},  // odd offsets halve downwards
      {300, 200, {100, 50, 400, 250}},
      {299, 500, {5, 7, 305, 207}},  // narrower parent: left alone
      {800, 199, {5, 7, 305, 207}},  // lower parent: left alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parentW << "x" << c.parentH);
    HWND parent = Make(100, 50, c.parentW, c.parentH);
    HWND window = Make(5, 7, 300, 200);
    CenterWindow(window, parent);
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
    DestroyWindow(window);
    DestroyWindow(parent);
  }
  HWND window = Make(11, 21, 301, 201);
  CenterCursorInWindow(window);
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 11 + 150);
  EXPECT_EQ(p.y, 21 + 100);
  DestroyWindow(window);
}

// The fresh configuration directory leaves every value missing at first, so the first reads must
// deliver the defaults. The outputs start out different from them, which shows that they were
// written.
TEST_F(UtilsFiles, RegistryValueHelpersStoreDefaultsForMissingValues) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Brisk", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  char text[8];
  DWORD number = 0;
  BOOL flag = FALSE;
  GUID id{}, fallback{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, stored{0xAABBCCDD, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  ReadRegistryString(key, "Name", text, sizeof text, "Player");
  ReadRegistryInt(key, "Count", &number, 7);
  ReadRegistryBool(key, "On", &flag, TRUE);
  ReadRegistryGuid(key, "Id", &id, fallback);
  EXPECT_STREQ(text, "Player");
  EXPECT_EQ(number, 7u);
  EXPECT_TRUE(flag);
  EXPECT_EQ(id, fallback);

  // "A very long name" needs 17 bytes with its terminator and the buffer has 8. The later reads
  // pass defaults that differ from the stored number, flag and id, so a match proves that the
  // stored value wins.
  EXPECT_EQ(WriteRegistryString(key, "Name", "A very long name"), S_OK);
  EXPECT_EQ(WriteRegistryInt(key, "Count", 42), S_OK);
  EXPECT_EQ(WriteRegistryBool(key, "On", FALSE), S_OK);
  EXPECT_EQ(WriteRegistryGuid(key, "Id", stored), S_OK);
  ReadRegistryString(key, "Name", text, sizeof text, "Player");  // too long for the buffer: the default
  ReadRegistryInt(key, "Count", &number, 7);
  ReadRegistryBool(key, "On", &flag, TRUE);
  ReadRegistryGuid(key, "Id", &id, fallback);
  EXPECT_STREQ(text, "Player");
  EXPECT_EQ(number, 42u);
  EXPECT_FALSE(flag);
  EXPECT_EQ(id, stored);
  RegCloseKey(key);
  EXPECT_EQ(WriteRegistryInt(key, "Count", 1), E_FAIL);  // closed
}

}  // namespace
