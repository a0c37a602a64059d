// Input: key messages and the key table, WM_CHAR, accelerators, mouse messages,
// window-state input and message boxes.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "win32/kernel_hooks.h"
#include "win32/resources.h"
#include "win32/user_hooks.h"

namespace {

// Collects what reaches the window procedure, including messages sent directly without passing
// through the queue. Drain returns the other view, the messages taken from the queue. It is a
// global because the window procedure is a plain function without access to the fixture.
std::vector<MSG> g_handled;

// Records first and then leaves the message to the default handling, so the side effects stay:
// WM_CLOSE, for example, still destroys the window. Time and cursor position are not available
// here and stay zero.
LRESULT CALLBACK InputProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  g_handled.push_back(MSG{h, msg, wParam, lParam, 0, {}});
  return DefWindowProcA(h, msg, wParam, lParam);
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(0); }
  // Builds a fresh window with the given class style. Tests call it again in mid-test to start
  // over, so the reset has to come first: it clears the old window, the keys held down and the
  // class, which is then registered again under the same name.
  void Make(UINT classStyle) {
    user_hooks::Reset();
    g_handled.clear();
    WNDCLASSA wc{};
    wc.style = classStyle;
    wc.lpfnWndProc = InputProc;
    wc.lpszClassName = "InputTest";
    ASSERT_NE(RegisterClassA(&wc), 0);
    // The origin away from (0, 0) keeps screen and client coordinates different, so that mixing
    // them up shows.
    main_ = CreateWindowExA(0, "InputTest", "", WS_POPUP | WS_VISIBLE, 100, 50, 800, 600, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_TRUE(main_);
    // Takes out the messages that creating the window has caused, then forgets them, so a test
    // starts with an empty record.
    Drain();
    g_handled.clear();
  }
  void TearDown() override {
    user_hooks::Reset();
    kernel_hooks::ResetKernelHooks();
  }
  // Runs the loop the game runs: accelerators, then translation and dispatch.
  std::vector<MSG> Drain(HACCEL accel = nullptr) {
    std::vector<MSG> taken;
    MSG m;
    // Ends as soon as the queue is empty, without waiting. Characters that TranslateMessage adds
    // during the loop are picked up by a later turn of the same loop.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      taken.push_back(m);
      // A key press that became a command is neither translated nor dispatched, so the window sees
      // the WM_COMMAND instead of the key. The list of taken messages still contains it.
      if (accel && TranslateAcceleratorA(m.hwnd, accel, &m)) continue;
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    return taken;
  }
  // Returns the handled message numbers from first to last, both included, in the order in which
  // they arrived.
  std::vector<UINT> Handled(UINT first, UINT last) {
    std::vector<UINT> r;
    for (auto& m : g_handled)
      if (m.message >= first && m.message <= last) r.push_back(m.message);
    return r;
  }
  HWND main_ = nullptr;
};

TEST_F(InputTest, AcceleratorsBecomeCommandsOnlyWithExactlyTheirModifiers) {
  Win32RegisterAccelerators(113, {{FVIRTKEY | FCONTROL, VK_F2, 40002},
                                  {FVIRTKEY | FALT, VK_RETURN, 40003},
                                  {FVIRTKEY | FALT, 'X', 40006}});
  HACCEL accel = LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(113));
  ASSERT_TRUE(accel);
  // A table number that was not registered gives null.
  EXPECT_EQ(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(114)), nullptr);
  // An extra modifier spoils the match as much as a missing one: Ctrl+F2 gives 40002, while F2
  // alone and Shift+Ctrl+F2 give nothing.
  struct Case {
    std::vector<int> modifiers;
    int key;
    int command;  // 0: none
  } cases[] = {
      {{VK_CONTROL}, VK_F2, 40002}, {{VK_MENU}, VK_RETURN, 40003},       {{VK_MENU}, 'X', 40006},
      {{}, VK_F2, 0},               {{VK_SHIFT, VK_CONTROL}, VK_F2, 0},  {{VK_CONTROL, VK_MENU}, 'X', 0},
      {{}, VK_RETURN, 0},           {{VK_CONTROL}, VK_RETURN, 0},        {{}, 'X', 0},
  };
  for (const Case& c : cases) {
    g_handled.clear();
    // Modifiers go down before the key and come up after it in reverse order. Nothing is left held
    // for the next case, which uses the same window.
    for (int m : c.modifiers) user_hooks::InjectKey(m, true);
    user_hooks::InjectKey(c.key, true);
    user_hooks::InjectKey(c.key, false);
    for (auto it = c.modifiers.rbegin(); it != c.modifiers.rend(); ++it) user_hooks::InjectKey(*it, false);
    // By now every key has been released again. The accelerator can match just because the
    // modifiers are judged as of the message being taken, not by the present state of the
    // keyboard.
    Drain(accel);
    std::vector<WPARAM> commands;
    for (auto& m : g_handled)
      if (m.message == WM_COMMAND) commands.push_back(m.wParam);
    SCOPED_TRACE(testing::Message() << "key " << c.key << " command " << c.command);
    // The high word 1 marks a command that came from an accelerator. Exactly one is expected, so
    // the release of the key must not produce a second.
    if (c.command)
      EXPECT_EQ(commands, (std::vector<WPARAM>{MAKEWPARAM(c.command, 1)}));
    else
      EXPECT_TRUE(commands.empty());
  }
}

TEST_F(InputTest, AltMakesSystemKeyMessages) {
  user_hooks::InjectKey(VK_MENU, true);
  user_hooks::InjectKey(VK_RETURN, true);
  user_hooks::InjectKey(VK_RETURN, false);
  user_hooks::InjectKey(VK_MENU, false);
  // Pressed after Alt has come up, so this key must go back to the ordinary messages.
  user_hooks::InjectKey('Z', true);
  user_hooks::InjectKey('Z', false);
  auto taken = Drain();
  std::vector<std::pair<UINT, WPARAM>> keys;
  // The character messages added by translation lie in the same range and are left out, so that
  // the list shows the bare presses and releases.
  for (auto& m : taken)
    if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST && m.message != WM_CHAR && m.message != WM_SYSCHAR)
      keys.emplace_back(m.message, m.wParam);
  std::vector<std::pair<UINT, WPARAM>> expected = {
      {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, VK_RETURN}, {WM_SYSKEYUP, VK_RETURN},
      {WM_SYSKEYUP, VK_MENU},   {WM_KEYDOWN, 'Z'},          {WM_KEYUP, 'Z'}};
  EXPECT_EQ(keys, expected);
  // Bit 31 marks a release, bit 30 a key that was down before.
  for (auto& m : taken) {
    // Shifting by 30 leaves the top two bits: a release has both set, which is 3, and a first
    // press has neither, which is 0.
    if (m.message == WM_KEYUP) {
      EXPECT_EQ(static_cast<DWORD>(m.lParam) >> 30, 3u);
    }
    if (m.message == WM_KEYDOWN) {
      EXPECT_EQ(static_cast<DWORD>(m.lParam) >> 30, 0u);
    }
  }
}

TEST_F(InputTest, KeyStateFollowsTheMessagesTakenAndTogglesOnEachPress) {
  // Both keys start out untoggled and are brought back to that at the end of the round.
  for (int vk : {VK_CAPITAL, VK_INSERT}) {
    SCOPED_TRACE(vk);
    EXPECT_EQ(GetKeyState(vk), 0);
    user_hooks::InjectKey(vk, true);
    // The keyboard itself at once, GetKeyState once the message is taken.
    EXPECT_NE(GetAsyncKeyState(vk) & 0x8000, 0);
    EXPECT_EQ(GetKeyState(vk), 0);
    Drain();
    // Bit 15 says that the key is down, bit 0 that it is toggled on.
    EXPECT_EQ(GetKeyState(vk) & 0x8001, 0x8001);
    // A second press without a release in between stands for auto-repeat. After the release just
    // the toggle bit remains, hence the plain 1 below.
    user_hooks::InjectKey(vk, true);  // auto-repeat does not toggle again
    user_hooks::InjectKey(vk, false);
    Drain();
    EXPECT_EQ(GetKeyState(vk), 1);
    EXPECT_EQ(GetAsyncKeyState(vk), 0);
    user_hooks::InjectKey(vk, true);
    user_hooks::InjectKey(vk, false);
    Drain();
    EXPECT_EQ(GetKeyState(vk), 0);
  }
  // Key codes outside the table must give 0 rather than read beyond it.
  EXPECT_EQ(GetKeyState(-1), 0);
  EXPECT_EQ(GetAsyncKeyState(1000), 0);
}

TEST_F(InputTest, TranslateMessageGivesTheCharactersOfAUsKeyboard) {
  // Caps Lock affects letters but not digits: with it, A gives 'A' and 1 stays '1'. Shift and Caps
  // Lock together cancel out to 'a'. Ctrl+C gives 3, the position of C in the alphabet.
  struct Case {
    bool shift, caps, ctrl;
    int vk;
    int ch;  // 0: no WM_CHAR
  } cases[] = {
      {false, false, false, 'A', 'a'},         {true, false, false, 'A', 'A'},
      {false, true, false, 'A', 'A'},          {true, true, false, 'A', 'a'},
      {false, false, false, '1', '1'},         {true, false, false, '1', '!'},
      {false, true, false, '1', '1'},          {false, false, false, VK_SPACE, ' '},
      {false, false, false, VK_RETURN, 13},    {false, false, false, VK_ESCAPE, 27},
      {false, false, false, VK_BACK, 8},       {false, false, false, VK_OEM_PERIOD, '.'},
      {true, false, false, VK_OEM_2, '?'},     {false, false, false, VK_OEM_MINUS, '-'},
      {false, false, true, 'C', 3},            {false, false, false, VK_LEFT, 0},
      {false, false, false, VK_F1, 0},         {false, false, false, VK_SHIFT, 0},
  };
  for (const Case& c : cases) {
    // Shift and Ctrl are not released at the end of a case and Caps Lock stays toggled, so the
    // next case needs a complete reset.
    Make(0);
    if (c.caps) {
      // A full press and release leaves just the toggle, as opposed to Shift and Ctrl, which must
      // be held while the key goes down.
      user_hooks::InjectKey(VK_CAPITAL, true);
      user_hooks::InjectKey(VK_CAPITAL, false);
    }
    if (c.shift) user_hooks::InjectKey(VK_SHIFT, true);
    if (c.ctrl) user_hooks::InjectKey(VK_CONTROL, true);
    user_hooks::InjectKey(c.vk, true);
    user_hooks::InjectKey(c.vk, false);
    auto taken = Drain();
    std::vector<WPARAM> chars;
    UINT afterDown = 0;
    for (size_t i = 0; i < taken.size(); ++i) {
      if (taken[i].message == WM_CHAR) chars.push_back(taken[i].wParam);
      // Remembers which message came directly after the press of the tested key. The bound guards
      // against a press that is the last message taken.
      if (taken[i].message == WM_KEYDOWN && taken[i].wParam == static_cast<WPARAM>(c.vk) && i + 1 < taken.size())
        afterDown = taken[i + 1].message;
    }
    SCOPED_TRACE(testing::Message() << "vk " << c.vk << " shift " << c.shift << " caps " << c.caps);
    if (c.ch) {
      EXPECT_EQ(chars, (std::vector<WPARAM>{static_cast<WPARAM>(c.ch)}));
      EXPECT_EQ(afterDown, static_cast<UINT>(WM_CHAR));  // the character comes right after its key
    } else {
      EXPECT_TRUE(chars.empty());
    }
  }
}

TEST_F(InputTest, MouseMessagesCarryClientPointsAndButtonFlags) {
  user_hooks::InjectMouseMove(10, 20);
  // Button 0 is the left one and button 1 the right one, as the expected messages below show.
  user_hooks::InjectMouseButton(0, true, 11, 21);
  user_hooks::InjectMouseMove(12, 22);
  user_hooks::InjectMouseButton(0, false, 12, 22);
  user_hooks::InjectMouseButton(1, true, 799, 599);
  user_hooks::InjectMouseButton(1, false, 799, 599);
  Drain();
  // The flags describe the buttons after the event: a press already includes its own button, a
  // release no longer does, and a move carries the button that is held.
  struct Want {
    UINT msg;
    WPARAM flags;
    int x, y;
  } want[] = {{WM_MOUSEMOVE, 0, 10, 20},  {WM_LBUTTONDOWN, MK_LBUTTON, 11, 21},   {WM_MOUSEMOVE, MK_LBUTTON, 12, 22},
              {WM_LBUTTONUP, 0, 12, 22},  {WM_RBUTTONDOWN, MK_RBUTTON, 799, 599}, {WM_RBUTTONUP, 0, 799, 599}};
  std::vector<MSG> mouse;
  for (auto& m : g_handled)
    if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) mouse.push_back(m);
  // Must stop the test on a mismatch, because the loop uses the same index for both lists.
  ASSERT_EQ(mouse.size(), std::size(want));
  for (size_t i = 0; i < mouse.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mouse[i].message, want[i].msg);
    EXPECT_EQ(mouse[i].wParam, want[i].flags);
    EXPECT_EQ(GET_X_LPARAM(mouse[i].lParam), want[i].x);
    EXPECT_EQ(GET_Y_LPARAM(mouse[i].lParam), want[i].y);
  }
  // A WM_SETCURSOR for the client area precedes every move.
  EXPECT_EQ(Handled(WM_SETCURSOR, WM_SETCURSOR).size(), 2u);
  // In a window the cursor position is in screen coordinates.
  POINT p;
  // The last injected event was at client point (799, 599), which is converted to the screen for
  // the comparison and then back again.
  GetCursorPos(&p);
  POINT expected{799, 599};
  ClientToScreen(main_, &expected);
  EXPECT_EQ(p.x, expected.x);
  EXPECT_EQ(p.y, expected.y);
  ScreenToClient(main_, &p);
  EXPECT_EQ(p.x, 799);
}

TEST_F(InputTest, AQuickSecondClickIsADoubleClickOnlyForClassesThatAskForIt) {
  // Fixes the time between clicks exactly, whatever the speed of the machine. The reset in Make
  // leaves this clock on, as it concerns the user hooks.
  kernel_hooks::UseVirtualClock(true);
  for (UINT style : {0u, static_cast<UINT>(CS_DBLCLKS)}) {
    Make(style);
    // Clicks fall at 0, 100 and 200 ms. The second completes a double click; the third starts
    // afresh and does not pair with the second.
    for (int i = 0; i < 3; ++i) {
      user_hooks::InjectMouseButton(0, true, 40, 40);
      user_hooks::InjectMouseButton(0, false, 40, 40);
      kernel_hooks::AdvanceVirtualTime(std::chrono::milliseconds(100));
    }
    // The clock already stands at 300 ms, so the fourth press comes at 900 ms, 700 ms after the
    // third and too late to pair with it. The queue is drained after that, so the time of the
    // injection must count and not the time at which the message is taken.
    kernel_hooks::AdvanceVirtualTime(std::chrono::milliseconds(600));
    user_hooks::InjectMouseButton(0, true, 40, 40);
    Drain();
    std::vector<UINT> downs;
    // WM_LBUTTONUP lies between the two numbers of the range and has to be sorted out.
    for (UINT m : Handled(WM_LBUTTONDOWN, WM_LBUTTONDBLCLK))
      if (m != WM_LBUTTONUP) downs.push_back(m);
    if (style)
      EXPECT_EQ(downs, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN, WM_LBUTTONDOWN}));
    else
      EXPECT_EQ(downs, (std::vector<UINT>(4, WM_LBUTTONDOWN)));
  }
}

TEST_F(InputTest, MinimiseRestoreFocusAndCloseReachTheWindow) {
  // The window state changes within the call, before a message is taken from the queue.
  user_hooks::InjectMinimize();
  EXPECT_TRUE(IsIconic(main_));
  user_hooks::InjectRestore();
  EXPECT_FALSE(IsIconic(main_));
  user_hooks::InjectFocus(false);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  user_hooks::InjectFocus(true);
  EXPECT_EQ(GetActiveWindow(), main_);
  user_hooks::InjectClose();
  Drain();
  std::vector<std::pair<UINT, WPARAM>> got;
  // The low word of WM_ACTIVATE holds the kind of activation; the high word tells whether the
  // window is minimised and is cut off for the comparison. Losing the focus reports the window
  // before the application, gaining it the application before the window.
  for (auto& m : g_handled)
    if (m.message == WM_SIZE || m.message == WM_ACTIVATE || m.message == WM_ACTIVATEAPP || m.message == WM_CLOSE)
      got.emplace_back(m.message, m.message == WM_ACTIVATE ? LOWORD(m.wParam) : m.wParam);
  std::vector<std::pair<UINT, WPARAM>> expected = {
      {WM_SIZE, SIZE_MINIMIZED}, {WM_SIZE, SIZE_RESTORED},     {WM_ACTIVATE, WA_INACTIVE}, {WM_ACTIVATEAPP, FALSE},
      {WM_ACTIVATEAPP, TRUE},    {WM_ACTIVATE, WA_ACTIVE},     {WM_CLOSE, 0}};
  EXPECT_EQ(got, expected);
  // The default handling of WM_CLOSE has destroyed the window. With no window left to receive it,
  // an injected key is reported as not delivered.
  EXPECT_FALSE(IsWindow(main_));
  EXPECT_FALSE(user_hooks::InjectKey('A', true));
}

TEST_F(InputTest, ADisabledWindowGetsNoInput) {
  // Adds the bit to the present style, so that the window stays visible and keeps its other
  // properties.
  SetWindowLongA(main_, GWL_STYLE, GetWindowLongA(main_, GWL_STYLE) | WS_DISABLED);
  user_hooks::InjectKey('A', true);
  user_hooks::InjectMouseButton(0, true, 1, 1);
  Drain();
  // The range runs from the first key message to the last mouse message and so covers both kinds
  // of input.
  EXPECT_TRUE(Handled(WM_KEYFIRST, WM_MOUSELAST).empty());
  EXPECT_NE(GetAsyncKeyState('A'), 0);  // the key table still follows the keyboard
}

TEST_F(InputTest, CursorsComeFromResourcesAndTheShowCountIsACounter) {
  Win32CursorResource hand;
  hand.image.width = hand.image.height = 2;
  // One entry per pixel, 2 × 2 = 4.
  hand.image.pixels.assign(4, 0xFFFFFFFFu);
  Win32RegisterCursor(147, hand);
  HCURSOR pointer = LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(147));
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  ASSERT_TRUE(pointer);
  ASSERT_TRUE(arrow);
  EXPECT_NE(pointer, arrow);
  EXPECT_EQ(LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(148)), nullptr);
  ASSERT_NE(Win32CursorOf(pointer), nullptr);
  EXPECT_EQ(Win32CursorOf(pointer)->image.width, 2);
  // The system arrow is a valid cursor but comes from no registered resource, so there is no image
  // to return.
  EXPECT_EQ(Win32CursorOf(arrow), nullptr);
  // SetCursor returns the cursor that was set before: none at first, then the hand.
  EXPECT_EQ(SetCursor(pointer), nullptr);
  EXPECT_EQ(SetCursor(nullptr), pointer);
  // Returns the new count, which starts at 0 after the reset. Two hides lead to -2, so a single
  // show reaches just -1.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(FALSE), -2);
  EXPECT_EQ(ShowCursor(TRUE), -1);
}

TEST_F(InputTest, MessageBoxesAreRecordedWithScriptedAnswersThenDefaults) {
  user_hooks::RecordMessageBoxes(true);
  // One answer is scripted and the first box uses it up. The boxes after it fall back to their
  // default button.
  user_hooks::ScriptMessageBoxAnswers({IDNO});
  EXPECT_EQ(MessageBoxA(nullptr, "Quit?", "Game", MB_YESNO | MB_ICONQUESTION), IDNO);
  struct Case {
    UINT type;
    int result;
  } defaults[] = {{MB_OK, IDOK},           {MB_OKCANCEL, IDOK}, {MB_YESNO, IDYES},
                  {MB_YESNO | MB_DEFBUTTON2, IDNO}, {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL}};
  // The default is the first button, or the second with MB_DEFBUTTON2: Yes/No gives IDYES and then
  // IDNO.
  for (const Case& c : defaults) EXPECT_EQ(MessageBoxA(main_, "t", "c", c.type), c.result) << c.type;
  auto calls = user_hooks::MessageBoxCalls();
  // One scripted box and five from the table, recorded in the order of the calls, so entry 1 is
  // the first with an owner window.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].caption, "Game");
  EXPECT_EQ(calls[0].text, "Quit?");
  EXPECT_EQ(calls[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(calls[1].owner, main_);
}

}  // namespace
