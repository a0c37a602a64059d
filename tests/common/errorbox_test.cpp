// The framework's error box: texts, suffixes, icons and the close after a fatal box.
#include <gtest/gtest.h>

#include <string>

#include "d3dapp.h"
#include "win32/user_hooks.h"

namespace {

// Exercises the framework's ShowErrorBox against the message boxes that the user hooks record. One
// test sends each code through each box type and compares text, caption, flags, owner and return
// value. The other makes a window whose procedure counts closes, to show that the fatal type
// closes it and the other two types tried there do not. The tests share the recorded list, and
// RecordMessageBoxes(true) has to come before each group of boxes that is counted, because it
// starts the list afresh.
class ErrorBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user_hooks::Reset();
    user_hooks::RecordMessageBoxes(true);
    app_.m_pszWindowCaption = "Vosterbrandle: Brisk Harbor Evening";
  }
  void TearDown() override { user_hooks::Reset(); }
  CD3DAppFramework app_;
};

const std::string kFatal = "\n\nThis sample will now exit.";
// Both suffixes begin with their own blank line, since the expected text is the message with the
// suffix joined straight on.
const std::string kToRef =
    "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\n"
    "Direct3D feature set, but runs very slowly.";
const std::string kGeneric = "Generic application error. Enable\ndebug output for detailed information.";

// The 16 codes under 4 box types make 64 boxes. The last three codes share the generic text, so a
// code without its own message still gets a box.
TEST_F(ErrorBoxTest, EveryCodeShowsItsTextWithTheSuffixAndIconOfTheBoxType) {
  struct Case {
    HRESULT hr;
    std::string text;
  } cases[] = {
      {APPERR_DIRECT3D_UNAVAILABLE,
       "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
       "installed on your\nsystem.  Also make sure that this program\nwas compiled with header files that match\n"
       "the installed DirectX DLLs."},
      {APPERR_NO_800X600_DEVICE, "Could not find any compatible Direct3D\ndevices."},
      {APPERR_NO_WINDOWED_DEVICE,
       "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change your desktop "
       "settings to a\n16- or 32-bit display mode and re-run this\nsample."},
      {APPERR_REF_NO_HAL, "No hardware-accelerated Direct3D devices\nwere found."},
      {APPERR_REF_HAL_NO_MODE,
       "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator."},
      {APPERR_REF_HAL_NOT_WINDOWED,
       "Your Direct3D hardware accelerator cannot\nrender into a window.\nPress F2 while the app is running to see "
       "a\nlist of available devices and modes."},
      {APPERR_REF_HAL_NOT_DESKTOP,
       "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display "
       "settings.\nPress F2 while the app is running to see a\nlist of available devices and modes."},
      {APPERR_REF_HAL_DESKTOP_MODE,
       "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator with the "
       "current desktop display\nsettings.\nPress F2 while the app is running to see a\nlist of available "
       "devices and modes."},
      {APPERR_DEVICE_STILL_REFERENCED,
       "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up)."},
      {APPERR_MEDIA_MISSING, "Could not load required media."},
      {APPERR_DEVICE_RESET_FAILED, "Could not reset the Direct3D device."},
      {static_cast<HRESULT>(0x8007000Eu), "Not enough memory."},
      {static_cast<HRESULT>(0x8876017Cu), "Not enough video memory."},
      {static_cast<HRESULT>(0x82000002u), kGeneric},  // a framework code without a text
      {E_FAIL, kGeneric},
      {static_cast<HRESULT>(0x88760868u), kGeneric},
  };
  // Types 0 and 7 stand for values other than the two named ones: no suffix, and the warning icon.
  // MB_OK is zero, so the fatal flags come down to the error icon.
  struct Type {
    int type;
    std::string suffix;
    UINT flags;
  } types[] = {{ERRBOX_FATAL, kFatal, MB_OK | MB_ICONERROR}, {ERRBOX_SWITCHTOREF, kToRef, MB_ICONWARNING},
               {0, "", MB_ICONWARNING}, {7, "", MB_ICONWARNING}};
  for (const Type& t : types) {
    user_hooks::RecordMessageBoxes(true);
    // The box hands back the code it was given, whatever the type.
    for (const Case& c : cases) EXPECT_EQ(app_.ShowErrorBox(c.hr, t.type), c.hr);
    auto calls = user_hooks::MessageBoxCalls();
    // An assertion rather than an expectation, because the loop below uses the same index for
    // calls and cases and must not run past either.
    ASSERT_EQ(calls.size(), std::size(cases));
    for (size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "type " << t.type << " code " << std::hex << cases[i].hr);
      EXPECT_EQ(calls[i].text, cases[i].text + t.suffix);
      EXPECT_EQ(calls[i].caption, "Vosterbrandle: Brisk Harbor Evening");
      EXPECT_EQ(calls[i].type, t.flags);
      EXPECT_EQ(calls[i].owner, nullptr);
    }
  }
}

// Globals, because a window procedure is a plain callback with no access to the test object.
int g_closes = 0;
bool g_boxShownBeforeClose = false;
LRESULT CALLBACK MainProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CLOSE) {
    ++g_closes;
    // The list is restarted just before the fatal box, so a count of 1 means the box came first; a
    // close sent ahead of it would find 0.
    g_boxShownBeforeClose = user_hooks::MessageBoxCalls().size() == 1;
    // Destroying the window here is what makes the later IsWindow check false.
    DestroyWindow(h);
    return 0;
  }
  return DefWindowProcA(h, msg, wParam, lParam);
}

TEST_F(ErrorBoxTest, AFatalBoxClosesTheMainWindowBeforeItReturnsOnlyWhenThereIsOne) {
  g_closes = 0;
  // With no window there is nothing to close. MainProc is not even registered yet, so the count
  // must stay 0.
  app_.ShowErrorBox(APPERR_DIRECT3D_UNAVAILABLE, ERRBOX_FATAL);  // before the window exists
  EXPECT_EQ(g_closes, 0);

  WNDCLASSA wc{};
  wc.lpfnWndProc = MainProc;
  wc.lpszClassName = "D3D Window";
  ASSERT_NE(RegisterClassA(&wc), 0);
  app_.m_hMainWnd = CreateWindowExA(0, "D3D Window", "", 0x90C20000, 0, 0, 806, 625, nullptr, nullptr, nullptr,
                                    nullptr);
  ASSERT_TRUE(app_.m_hMainWnd);
  user_hooks::RecordMessageBoxes(true);
  // Neither the reference switch nor the plain warning may close the window, although it now
  // exists.
  app_.ShowErrorBox(APPERR_REF_NO_HAL, ERRBOX_SWITCHTOREF);
  app_.ShowErrorBox(APPERR_REF_NO_HAL, 0);
  EXPECT_EQ(g_closes, 0);
  // Drops the two warnings above; otherwise the list would hold 3 boxes when WM_CLOSE arrives and
  // the order check in MainProc would fail.
  user_hooks::RecordMessageBoxes(true);
  app_.ShowErrorBox(APPERR_DEVICE_RESET_FAILED, ERRBOX_FATAL);
  // The test runs no message loop, so a count of 1 here means that the close was handled inside
  // ShowErrorBox.
  EXPECT_EQ(g_closes, 1);
  EXPECT_TRUE(g_boxShownBeforeClose);
  EXPECT_FALSE(IsWindow(app_.m_hMainWnd));
  // A handle left set after the window went is harmless.
  app_.ShowErrorBox(APPERR_DEVICE_RESET_FAILED, ERRBOX_FATAL);
  EXPECT_EQ(g_closes, 1);
}

}  // namespace
