// The dialog model driven by messages alone, as the game's dialog procedures drive it.
// These tests keep GTK out (no display) unless another test of the same process has
// already brought it up; they pass either way.
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "dialog_fixture.h"
#include "dialog_internal.h"
#include "win32_gtk.h"

using namespace dialog_test;

namespace {

// Shared base of the tests below. Each test opens a dialog from a template, drives it with
// messages or queued keys, and checks both the controls' state and what the scripted dialog
// procedure recorded in script.commands and script.messages.
class DialogModel : public DialogTest {
 protected:
  // The display variables must go before the base SetUp runs, so that nothing started there can
  // find a display. They are removed for the whole process and are not put back here.
  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    DialogTest::SetUp();
  }
  std::string ItemText(HWND list, int i) {
    // LB_GETTEXT carries no buffer size, so item texts used in these tests must stay below 256
    // characters. The zero fill makes a failed read come back as an empty string.
    char buf[256] = {};
    SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
    return buf;
  }
  std::vector<std::string> Items(HWND list) {
    std::vector<std::string> r;
    for (int i = 0; i < SendMessageA(list, LB_GETCOUNT, 0, 0); ++i) r.push_back(ItemText(list, i));
    return r;
  }
  // Keys as the view delivers them: into the queue, for the given control.
  void Type(HWND target, std::initializer_list<int> keys) {
    // Each key goes down and up before the next one. The target is fixed for the whole series, so
    // a focus change caused by an earlier key does not redirect later ones. Nothing reaches the
    // control until a message loop or Drain runs.
    for (int vk : keys) {
      win32::user::InputKey(target, vk, true, false);
      win32::user::InputKey(target, vk, false, false);
    }
  }
};

// The names go in unsorted, each tagged with 100 plus its position in the array. The sorted order
// DirectPlay8, IPX, modem, Modem, Wait must then carry the data 101, 103, 102, 104, 100.
TEST_F(DialogModel, SortedListOrdersWithoutCaseAndItemDataFollowsItems) {
  HWND dlg = Open(ConnectTemplate());
  ASSERT_TRUE(dlg);
  HWND list = GetDlgItem(dlg, kList);
  const char* names[] = {"Wait for Lobby Connection", "DirectPlay8 TCP/IP Service Provider", "modem", "IPX",
                         "Modem"};
  for (int i = 0; i < 5; ++i) {
    // The returned index is where sorting put the item, and the next insertion may shift it, so
    // the data has to be attached at once.
    LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names[i]));
    SendMessageA(list, LB_SETITEMDATA, at, 100 + i);
  }
  EXPECT_EQ(Items(list), (std::vector<std::string>{"DirectPlay8 TCP/IP Service Provider", "IPX", "modem", "Modem",
                                                   "Wait for Lobby Connection"}));
  // Each item kept its own data through the insertions before it.
  EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 4, 0), 100);
  // Index 0 is the DirectPlay8 entry, added second (i = 1), hence 101. Index 3 is "Modem", added
  // last (i = 4), hence 104.
  EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 0, 0), 101);
  EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 3, 0), 104);

  // One LB_FINDSTRINGEXACT query: a start of -1 searches from the top, and expected is the index
  // found or LB_ERR.
  struct Find {
    WPARAM start;
    const char* text;
    LRESULT expected;
  };
  // Two entries equal but for case sit at 2 and 3, so the start item decides which is found. From
  // 3 the search passes 4, wraps to 0 and stops at 2.
  const Find finds[] = {
      {static_cast<WPARAM>(-1), "wait for lobby connection", 4},
      {static_cast<WPARAM>(-1), "MODEM", 2},
      {2, "modem", 3},   // searches after the start item
      {3, "modem", 2},   // and wraps around
      {static_cast<WPARAM>(-1), "Wait", LB_ERR},  // a prefix is no exact match
      {static_cast<WPARAM>(-1), "", LB_ERR},
  };
  for (const Find& f : finds)
    EXPECT_EQ(SendMessageA(list, LB_FINDSTRINGEXACT, f.start, reinterpret_cast<LPARAM>(f.text)), f.expected)
        << f.text << " from " << static_cast<int>(f.start);

  // Without LBS_SORT, LB_ADDSTRING appends and LB_INSERTSTRING puts the item where asked.
  DialogTemplate unsorted = ConnectTemplate();
  // Index 3 has to be the list's entry in the template; reordering the template's items would
  // clear the bit on another control. The change is made on a copy, so other users of the template
  // keep their sorted list.
  unsorted.items[3].style &= ~static_cast<DWORD>(LBS_SORT);
  HWND dlg2 = Open(unsorted);
  HWND chat = GetDlgItem(dlg2, kList);
  for (const char* s : {"zeta", "alpha"}) SendMessageA(chat, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  // From zeta, alpha: "mid" goes to 1 and pushes alpha to 2, then -1 means the end, which is index
  // 3. With four items, 9 is past the end, so the call fails and adds nothing.
  EXPECT_EQ(SendMessageA(chat, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>("mid")), 1);
  EXPECT_EQ(SendMessageA(chat, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("end")), 3);
  EXPECT_EQ(SendMessageA(chat, LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>("far")), LB_ERR);
  EXPECT_EQ(Items(chat), (std::vector<std::string>{"zeta", "mid", "alpha", "end"}));
}

TEST_F(DialogModel, ListSelectionFollowsEditsAndIsGoneAfterReset) {
  HWND dlg = Open(ConnectTemplate());
  HWND list = GetDlgItem(dlg, kList);
  for (const char* s : {"b", "d", "f"}) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
  // The list is b, d, f, so this selects "d". The following steps track that item, not the number
  // 1.
  EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 1, 0), 1);
  // "a" sorts to index 0, so "d" moves from 1 to 2.
  SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("a"));
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2) << "the selected item moved down";
  // LB_DELETESTRING returns the number of items left. Removing "a" from above the selection brings
  // "d" back to 1.
  EXPECT_EQ(SendMessageA(list, LB_DELETESTRING, 0, 0), 3);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 7, 0), LB_ERR);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1) << "a bad index leaves the selection";
  SendMessageA(list, LB_DELETESTRING, 1, 0);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR) << "deleting the selected item drops it";
  // "b" and "f" remain. One is selected again so that the reset has a selection to drop.
  SendMessageA(list, LB_SETCURSEL, 0, 0);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
  // A fresh item is needed for this check: a leftover index 0 would show up only once the list has
  // an item 0 again.
  SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("new"));
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR) << "no selection comes back after a reset";
  // Programmatic changes never notify.
  EXPECT_TRUE(script.commands.empty());
}

TEST_F(DialogModel, UserPicksNotifyListsAndCombos) {
  HWND dlg = Open(SelectDeviceTemplate());
  HWND combo = GetDlgItem(dlg, 1002);
  for (const char* s : {"first", "second"}) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 0, 0), 0);
  SendMessageA(combo, CB_SETITEMDATA, 1, 77);
  // At CBN_SELENDOK the procedure already reads the new entry.
  LRESULT seenAtEndOk = -5;
  // The handler queries the combo from inside the notification, which shows that the selection is
  // stored before CBN_SELENDOK is sent. The starting value -5 is neither an index nor CB_ERR, so a
  // handler that never ran would be noticed.
  script.handler = [&](HWND h, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
    if (msg == WM_COMMAND && HIWORD(wParam) == CBN_SELENDOK)
      seenAtEndOk = SendDlgItemMessageA(h, 1002, CB_GETCURSEL, 0, 0);
    return FALSE;
  };
  // CBX_PICK stands for a pick by the user, with the entry's index in wParam. It is posted, so
  // nothing happens before Drain.
  PostMessageA(combo, win32::dialog::CBX_PICK, 1, 0);
  Drain(dlg);
  EXPECT_EQ(script.commands, (std::vector<Command>{{1002, CBN_SELENDOK}, {1002, CBN_SELCHANGE}}));
  EXPECT_EQ(seenAtEndOk, 1);
  // Reads the data through the current selection: entry 1 was given 77 before the pick.
  EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, SendMessageA(combo, CB_GETCURSEL, 0, 0), 0), 77);
  script.commands.clear();
  // Picking the current entry still confirms with CBN_SELENDOK, but as the selection does not
  // change, no CBN_SELCHANGE follows.
  PostMessageA(combo, win32::dialog::CBX_PICK, 1, 0);  // the same entry again
  Drain(dlg);
  EXPECT_EQ(script.commands, (std::vector<Command>{{1002, CBN_SELENDOK}}));
  // A bad index clears a combo's selection, whereas LB_SETCURSEL with a bad index leaves the
  // list's selection as it was.
  EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 5, 0), CB_ERR);
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 0);

  HWND dlg2 = Open(ConnectTemplate());
  HWND list = GetDlgItem(dlg2, kList);
  for (const char* s : {"a", "b"}) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  // Both dialogs record into the same script, so the combo's notifications are cleared before the
  // list is tested.
  script.commands.clear();
  PostMessageA(list, win32::dialog::LBX_CLICK, 1, 0);
  PostMessageA(list, win32::dialog::LBX_CLICK, 1, 1);  // the second click of a double click
  Drain(dlg2);
  // The first click selects and reports LBN_SELCHANGE. The second, marked by lParam 1, reports
  // only LBN_DBLCLK. Clicking also moves the focus to the list.
  EXPECT_EQ(script.commands, (std::vector<Command>{{kList, LBN_SELCHANGE}, {kList, LBN_DBLCLK}}));
  EXPECT_EQ(GetFocus(), list);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
}

TEST_F(DialogModel, RadioGroupsAndCheckBoxes) {
  HWND dlg = Open(SelectDeviceTemplate());
  // The states come in the order 1016, 1018, 1017, so the last element belongs to 1017.
  auto checks = [&] {
    return std::vector<UINT>{IsDlgButtonChecked(dlg, 1016), IsDlgButtonChecked(dlg, 1018),
                             IsDlgButtonChecked(dlg, 1017)};
  };
  CheckDlgButton(dlg, 1016, BST_CHECKED);
  CheckDlgButton(dlg, 1018, BST_CHECKED);  // setting a check leaves the others alone
  EXPECT_EQ(checks(), (std::vector<UINT>{1, 1, 0}));
  // The group starts with two buttons checked, {1, 1, 0}. The click has to clear both of them, not
  // just one, to give {0, 0, 1}.
  SendDlgItemMessageA(dlg, 1017, BM_CLICK, 0, 0);  // a click checks one of its group only
  EXPECT_EQ(checks(), (std::vector<UINT>{0, 0, 1}));
  SendDlgItemMessageA(dlg, 1016, BM_CLICK, 0, 0);
  EXPECT_EQ(checks(), (std::vector<UINT>{1, 0, 0}));
  // Only the two clicks notify; the CheckDlgButton calls before them left no command.
  EXPECT_EQ(script.commands, (std::vector<Command>{{1017, BN_CLICKED}, {1016, BN_CLICKED}}));

  HWND dlg2 = Open(ConnectTemplate());
  for (int id : {kSearch, kReady}) {
    EXPECT_EQ(IsDlgButtonChecked(dlg2, id), 0u);
    SendDlgItemMessageA(dlg2, id, BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(dlg2, id), 1u);
    CheckDlgButton(dlg2, id, BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg2, id), 0u);
  }
  // A disabled button takes no click.
  EnableWindow(GetDlgItem(dlg2, kReady), FALSE);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg2, kReady)));
  // The loop left this box unchecked, so a click that got through would turn the state to 1.
  SendDlgItemMessageA(dlg2, kReady, BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(dlg2, kReady), 0u);
}

// Enter, Esc and the close box in a modal dialog, and what the dialog ends with.
TEST_F(DialogModel, DialogKeysInModalDialog) {
  // One modal run: the control given the focus, the input queued for it and the result the dialog
  // must end with.
  struct Case {
    const char* what;
    int focusId;
    int vk;       // 0: the close box
    bool disableOk;
    INT_PTR expected;
  };
  const Case cases[] = {
      {"Enter on the edit presses the default button", kName, VK_RETURN, false, IDOK},
      {"Enter on a push button presses that button", IDCANCEL, VK_RETURN, false, IDCANCEL},
      {"Esc is Cancel", kList, VK_ESCAPE, false, IDCANCEL},
      {"the close box is Cancel", kName, 0, false, IDCANCEL},
      {"Enter does nothing while the default button is disabled", kName, VK_RETURN, true, 99},
  };
  for (const Case& c : cases) {
    // Drops the messages, commands and handler of the previous case, so it has to come before the
    // new handler is set.
    script = Script{};
    script.handler = [&](HWND h, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
      if (msg == WM_INITDIALOG) {
        if (c.disableOk) EnableWindow(GetDlgItem(h, IDOK), FALSE);
        SetFocus(GetDlgItem(h, c.focusId));
        // The key is aimed at the window that really holds the focus. It waits in the queue during
        // WM_INITDIALOG and is handled once the modal loop runs.
        HWND target = GetFocus();
        if (c.vk) {
          win32::user::InputKey(target, c.vk, true, false);
          win32::user::InputKey(target, c.vk, false, false);
        } else {
          win32::user::InputClose(h);
        }
        // This timer is the way out for a case in which the input causes no command: the dialog
        // then ends with 99 instead of running forever.
        SetTimer(h, 5, 100, nullptr);
        // FALSE tells the dialog code that the procedure set the focus itself. TRUE would ask for
        // the default focus and undo the SetFocus above.
        return FALSE;
      }
      // Ending with the command's id makes the dialog's result name the button that was pressed.
      if (msg == WM_COMMAND) EndDialog(h, LOWORD(wParam));
      if (msg == WM_TIMER) EndDialog(h, 99);
      return FALSE;
    };
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &ConnectTemplate(), nullptr, ScriptedProc, 0), c.expected) << c.what;
    // Keys used up as dialog keys must not also reach the dialog procedure as characters.
    EXPECT_EQ(std::count(script.messages.begin(), script.messages.end(), WM_CHAR), 0) << c.what;
  }
}

TEST_F(DialogModel, TabWalksTheTabStopsThatCanTakeTheFocus) {
  HWND dlg = Open(ConnectTemplate());
  EnableWindow(GetDlgItem(dlg, kSearch), FALSE);
  ShowWindow(dlg, SW_SHOW);
  ShowWindow(GetDlgItem(dlg, kReady), SW_HIDE);
  SetFocus(GetDlgItem(dlg, kList));
  // Presses Tab on the focused control and returns the id of the control that has the focus
  // afterwards. Shift stays down until Drain has handled the Tab, since its state matters at that
  // moment; its release goes to the newly focused control.
  auto press = [&](bool shift) {
    if (shift) win32::user::InputKey(GetFocus(), VK_SHIFT, true, false);
    Type(GetFocus(), {VK_TAB});
    Drain(dlg);
    if (shift) win32::user::InputKey(GetFocus(), VK_SHIFT, false, false);
    return GetDlgCtrlID(GetFocus());
  };
  // Forward from the list the stops are IDOK, IDCANCEL, then round to kName; one step back from
  // kName wraps to IDCANCEL.
  EXPECT_EQ(press(false), IDOK) << "the disabled toggle and the hidden check box are skipped";
  EXPECT_EQ(press(false), IDCANCEL);
  EXPECT_EQ(press(false), kName) << "and round again";
  EXPECT_EQ(press(true), IDCANCEL);
  // Moving the focus across the push buttons must not press them.
  EXPECT_TRUE(script.commands.empty());
}

TEST_F(DialogModel, ModalLoopDispatchesEverythingUntilEndDialog) {
  // A window of the program beside the dialog, e.g. the main window.
  static int s_appMessages = 0;
  // The counter is static because a captureless lambda serves as the window procedure. It is reset
  // so that a repeated run in one process starts from zero.
  s_appMessages = 0;
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_APP + 3) ++s_appMessages;
    return DefWindowProcA(h, msg, w, l);
  };
  wc.lpszClassName = "DialogTestMain";
  RegisterClassA(&wc);
  HWND main = CreateWindowExA(0, "DialogTestMain", "main", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(main);

  int ticks = 0;
  bool ownerDisabled = false;
  script.handler = [&](HWND h, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
    switch (msg) {
      case WM_INITDIALOG:
        // Read inside WM_INITDIALOG: the owner must already be disabled by then, not only once the
        // loop starts.
        ownerDisabled = !IsWindowEnabled(main);
        SetTimer(h, 1, 20, nullptr);
        // No other loop runs during the modal call, so these two messages are counted only if the
        // dialog's own loop dispatches messages for other windows too.
        PostMessageA(main, WM_APP + 3, 0, 0);
        PostMessageA(main, WM_APP + 3, 0, 0);
        return TRUE;
      case WM_TIMER:
        // Ends on the third tick. The timer is killed first so that no further tick raises the
        // count above 3.
        if (wParam == 1 && ++ticks == 3) {
          KillTimer(h, 1);
          EndDialog(h, 42);
        }
        return TRUE;
    }
    return FALSE;
  };
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &SelectDeviceTemplate(), main, ScriptedProc, 1234), 42);
  EXPECT_EQ(script.initParam, 1234);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(s_appMessages, 2);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(IsWindowEnabled(main));
  // WM_DESTROY must be the last message the procedure sees, so a handler can clean up there.
  EXPECT_EQ(script.messages.back(), static_cast<UINT>(WM_DESTROY));
  // Activation and the keyboard focus are back with the owner.
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(GetFocus(), main);

  // A dialog that ends while it initialises never runs its loop; a missing template fails.
  script = Script{};
  script.handler = [](HWND h, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    if (msg == WM_INITDIALOG) EndDialog(h, 7);
    return FALSE;
  };
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &SelectDeviceTemplate(), main, ScriptedProc, 0), 7);
  // No template has this id, so the result is -1. The owner must come out enabled from this
  // failure as well.
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(4321), main, ScriptedProc, 0), -1);
  EXPECT_TRUE(IsWindowEnabled(main));

  // A quit ends the dialog as Cancel and is left for the loop outside.
  script.handler = [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    if (msg == WM_INITDIALOG) PostQuitMessage(3);
    return FALSE;
  };
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &SelectDeviceTemplate(), main, ScriptedProc, 0), IDCANCEL);
  MSG m;
  // Taking WM_QUIT out of the queue shows that the dialog passed it on with its exit code 3. It
  // also keeps the quit from ending the next message loop on this thread.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(m.wParam, 3u);
}

// The staging dialog's way: a modeless dialog, its own GetMessage loop that turns Enter
// into a send and never dispatches it, and WM_QUIT to end.
TEST_F(DialogModel, ModelessDialogOwnLoopHoldsEnterBackAndEndsOnQuit) {
  HWND dlg = Open(ConnectTemplate());
  ASSERT_TRUE(dlg);
  HWND edit = GetDlgItem(dlg, kName);
  SetFocus(edit);
  Type(edit, {'H', 'I', VK_RETURN, VK_ESCAPE, VK_TAB});
  win32::user::InputKey(edit, VK_SHIFT, true, false);
  Type(edit, {'X'});
  win32::user::InputKey(edit, VK_SHIFT, false, false);
  // Posted after all the keys, so the quit that the handler issues for it comes only when they
  // have been through the loop.
  PostMessageA(dlg, WM_APP, 0, 0);
  script.handler = [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    if (msg == WM_APP) PostQuitMessage(0);
    return msg == WM_APP;
  };
  int enters = 0, editKeys = 0;
  MSG msg;
  // GetMessageA returns 0 for WM_QUIT, which ends the loop.
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    // Skipping both TranslateMessage and DispatchMessageA means the edit gets neither the key nor
    // a character for it. Only the key-down is held back; the key-up goes on as usual.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
      ++enters;
      continue;
    }
    if (msg.hwnd == edit && msg.message == WM_KEYDOWN) ++editKeys;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  EXPECT_EQ(enters, 1);
  // The six are H, I, Esc, Tab, Shift and X. Enter is not among them because of the continue
  // above.
  EXPECT_EQ(editKeys, 6) << "every key passed through the queue";
  char text[16];
  EXPECT_EQ(GetDlgItemTextA(dlg, kName, text, sizeof text), 3u);
  EXPECT_STREQ(text, "hiX");
  EXPECT_TRUE(script.commands.empty()) << "without IsDialogMessageA, Esc and Tab do nothing";
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_TRUE(IsWindow(dlg));
  // A modeless dialog is ended with DestroyWindow rather than EndDialog, and its controls go with
  // it.
  DestroyWindow(dlg);
  EXPECT_FALSE(IsWindow(edit));
}

TEST_F(DialogModel, MessageFromAnotherThreadRunsOnTheDialogThread) {
  DWORD mainThread = GetCurrentThreadId();
  DWORD handledOn = 0;
  LRESULT sendResult = 0;
  std::thread worker;
  script.handler = [&](HWND h, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
    if (msg == WM_INITDIALOG) {
      CheckDlgButton(h, kSearch, BST_CHECKED);
      // The thread starts while the dialog is still initialising. The window handle is copied
      // because the handler's parameter is gone when the handler returns; sendResult is a
      // reference to a local that outlives the thread, thanks to the join below.
      worker = std::thread([h, &sendResult] {
        CheckDlgButton(h, kSearch, BST_UNCHECKED);
        sendResult = SendMessageA(h, WM_COMMAND, kSearch, 0);
      });
      return TRUE;
    }
    if (msg == WM_COMMAND && LOWORD(wParam) == kSearch) {
      handledOn = GetCurrentThreadId();
      // The worker unchecked the box before it sent the command, so the change must already be
      // visible here.
      EXPECT_EQ(IsDlgButtonChecked(h, kSearch), 0u);
      EndDialog(h, 5);
    }
    return FALSE;
  };
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &ConnectTemplate(), nullptr, ScriptedProc, 0), 5);
  // The join has to wait until the dialog has returned. Inside the handler it would deadlock, as
  // the worker is itself waiting in SendMessageA for that handler. Only after the join may
  // sendResult be read here.
  worker.join();
  EXPECT_EQ(handledOn, mainThread);
  EXPECT_EQ(sendResult, 0);
}

TEST_F(DialogModel, TextNeverOverflowsAndUnknownIdsFail) {
  HWND dlg = Open(ConnectTemplate());
  HWND edit = GetDlgItem(dlg, kName);
  ASSERT_TRUE(SetDlgItemTextA(dlg, kName, "Player"));
  // The size counts the terminating zero, the length does not: size 4 yields "Pla" and length 3,
  // and size 7 is the smallest that holds all of "Player".
  struct Read {
    int size;
    UINT length;
    const char* text;
  };
  for (const Read& r : {Read{1, 0, ""}, Read{4, 3, "Pla"}, Read{6, 5, "Playe"}, Read{7, 6, "Player"},
                        Read{64, 6, "Player"}}) {
    char buf[80];
    // The buffer is larger than the biggest size tried, 64, so the byte just past the claimed size
    // can be checked. It must still hold the '#'.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(GetDlgItemTextA(dlg, kName, buf, r.size), r.length) << r.size;
    EXPECT_STREQ(buf, r.text);
    EXPECT_EQ(buf[r.size], '#') << "wrote past a buffer of " << r.size;
  }
  // A limit cuts typed and set text alike.
  SendMessageA(edit, EM_LIMITTEXT, 8, 0);
  SetFocus(edit);
  SetWindowTextA(edit, "abcdef");
  // Six characters are present and the limit is 8, so G and H fit, in lower case without Shift,
  // while J and K are dropped.
  Type(edit, {'G', 'H', 'J', 'K'});
  Drain(dlg);
  char buf[32];
  GetDlgItemTextA(dlg, kName, buf, sizeof buf);
  EXPECT_STREQ(buf, "abcdefgh");
  // Ten characters are cut to the first eight, "01234567".
  SetDlgItemTextA(dlg, kName, "0123456789");
  EXPECT_EQ(GetWindowTextLengthA(edit), 8);
  // Another thread reads the same text.
  std::string fromThread;
  // The dialog's thread is blocked in join meanwhile, so this read has to finish without that
  // thread handling any message.
  std::thread([&] {
    char t[32];
    GetWindowTextA(edit, t, sizeof t);
    fromThread = t;
  }).join();
  EXPECT_EQ(fromThread, "01234567");

  const int missing = 4444;
  std::memset(buf, '#', sizeof buf);
  // A missing control gives length 0 and also an empty string, so the '#' fill must be gone from
  // the first byte.
  EXPECT_EQ(GetDlgItemTextA(dlg, missing, buf, sizeof buf), 0u);
  EXPECT_EQ(buf[0], 0);
  EXPECT_FALSE(GetDlgItem(dlg, missing));
  EXPECT_FALSE(SetDlgItemTextA(dlg, missing, "x"));
  EXPECT_FALSE(CheckDlgButton(dlg, missing, BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dlg, missing), 0u);
  // Here the failure is 0, not LB_ERR, because no list exists to answer the message. A caller
  // cannot tell it from an empty list.
  EXPECT_EQ(SendDlgItemMessageA(dlg, missing, LB_GETCOUNT, 0, 0), 0);
  EXPECT_FALSE(GetDlgItem(nullptr, kName));
  HWND list = GetDlgItem(dlg, kList);
  // Nothing was added to this list, so every index is out of range, 0 and -1 included.
  EXPECT_EQ(SendMessageA(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buf)), LB_ERR);
  EXPECT_EQ(SendMessageA(list, LB_GETTEXTLEN, 3, 0), LB_ERR);
  EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(-1), 0), LB_ERR);
  EXPECT_EQ(SendMessageA(list, LB_SETITEMDATA, 0, 1), LB_ERR);
  EXPECT_EQ(SendMessageA(list, LB_DELETESTRING, 0, 0), LB_ERR);
}

TEST_F(DialogModel, LayoutFromDialogUnitsAndWindowCalls) {
  HWND dlg = Open(SelectDeviceTemplate());
  // The template's size in dialog units. MapDialogRect converts it to pixels in place, and the
  // client area must match the result.
  RECT dlu{0, 0, 267, 121};
  ASSERT_TRUE(MapDialogRect(dlg, &dlu));
  RECT client;
  GetClientRect(dlg, &client);
  EXPECT_EQ(client.right, dlu.right);
  EXPECT_EQ(client.bottom, dlu.bottom);
  // The fixed numbers hold only without GTK: a base unit of 6 by 13 pixels, with widths divided by
  // 4 and heights by 8. So 267 units give 1602 / 4 = 400.5, hence 401, and 121 units give 1573 / 8
  // = 196.6, hence 197.
  if (!win32_gtk::Available()) {
    EXPECT_EQ(dlu.right, 267 * 6 / 4 + 1);  // 400.5 rounds up
    EXPECT_EQ(dlu.bottom, (121 * 13 + 4) / 8);
  }
  // A control sits at its rectangle in the dialog's client area.
  RECT ok{210, 10, 260, 24};
  MapDialogRect(dlg, &ok);
  RECT got;
  GetWindowRect(GetDlgItem(dlg, IDOK), &got);
  // GetWindowRect answers in screen coordinates, so the client area's origin on the screen is
  // subtracted before comparing.
  POINT origin{0, 0};
  ClientToScreen(dlg, &origin);
  EXPECT_EQ(got.left - origin.x, ok.left);
  EXPECT_EQ(got.top - origin.y, ok.top);
  EXPECT_EQ(got.right - got.left, ok.right - ok.left);

  // The window calls the dialogs use.
  EXPECT_FALSE(IsWindowVisible(dlg)) << "a template without WS_VISIBLE stays hidden";
  ShowWindow(dlg, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(dlg));
  // The dialog has to be visible at this point: a control counts as visible only if its parent is,
  // so in a hidden dialog the next check would prove nothing.
  ShowWindow(GetDlgItem(dlg, 1004), SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, 1004)));
  SetWindowTextA(dlg, "Vosterbrandle - Select Device");
  char title[64];
  GetWindowTextA(dlg, title, sizeof title);
  EXPECT_STREQ(title, "Vosterbrandle - Select Device");
  HICON icon = reinterpret_cast<HICON>(0x40065);
  // WM_SETICON returns the icon it replaces: none the first time, then the one just set. The
  // handle is only a number to be handed back.
  EXPECT_EQ(SendMessageA(dlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
  EXPECT_EQ(SendMessageA(dlg, WM_SETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(icon));
  SendMessageA(dlg, WM_SETREDRAW, FALSE, 0);
  SendMessageA(dlg, WM_SETREDRAW, TRUE, 0);
  EXPECT_TRUE(InvalidateRect(dlg, nullptr, TRUE));
  UINT_PTR timer = SetTimer(dlg, 3, 10, nullptr);
  EXPECT_EQ(timer, 3u);
  // Timer messages arrive only while a loop runs, so RunUntil keeps handling messages until the
  // procedure has recorded a WM_TIMER.
  EXPECT_TRUE(RunUntil(dlg, [&] {
    return std::count(script.messages.begin(), script.messages.end(), WM_TIMER) > 0;
  }));
  EXPECT_TRUE(KillTimer(dlg, 3));

  // A visible template shows after WM_INITDIALOG unless the procedure hid it.
  DialogTemplate visible = SelectDeviceTemplate();
  // Set on a copy, so other users of the template still get a hidden dialog.
  visible.style |= WS_VISIBLE;
  EXPECT_TRUE(IsWindowVisible(Open(visible)));
  script.handler = [](HWND h, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    if (msg == WM_INITDIALOG) ShowWindow(h, SW_HIDE);
    return FALSE;
  };
  EXPECT_FALSE(IsWindowVisible(Open(visible)));
}

TEST_F(DialogModel, MessageBoxWithoutDisplayWritesToStandardError) {
  // With GTK up, the box would not take the route through standard error that is tested here.
  if (win32_gtk::Available()) GTEST_SKIP() << "GTK is up in this process";
  struct Case {
    UINT type;
    int expected;
  };
  // With nobody to ask, the default button is the answer: the first one, or with MB_DEFBUTTON2 the
  // second, which is No for MB_YESNO.
  for (const Case& c : {Case{MB_OK | MB_ICONERROR, IDOK}, Case{MB_OKCANCEL | MB_ICONWARNING, IDOK},
                        Case{MB_YESNO | MB_ICONQUESTION, IDYES}, Case{MB_YESNO | MB_DEFBUTTON2, IDNO}}) {
    // Capturing has to start before the call. Reading the captured text ends it, so each case sees
    // only its own line, made of caption, colon, text and newline.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "Do you want to reject Bob?", "DirectPlay Multiplayer Stage", c.type), c.expected);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DirectPlay Multiplayer Stage: Do you want to reject Bob?\n");
  }
}

}  // namespace
