// Shared pieces of the dialog tests: the device-selection template as the game declares
// it, a small connection template with an edit and a list, and a dialog procedure that
// forwards to whatever the test wants.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include <windows.h>

#include "user_internal.h"
#include "win32/user_hooks.h"

namespace dialog_test {

using C = DialogControlClass;

inline const DialogTemplate& SelectDeviceTemplate() {
  static const DialogTemplate t{
      "Select Device",
      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
      0, 0, 267, 121,
      "MS Shell Dlg", 8,
      {
          {C::Button, -1, "Rendering device", 5, 5, 200, 45, BS_GROUPBOX},
          {C::Static, -1, "&Adapter:", 20, 15, 65, 10, SS_LEFT},
          {C::ComboBox, 1002, "", 90, 15, 105, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
          {C::Static, -1, "D3D &device:", 20, 30, 65, 11, SS_LEFT},
          {C::ComboBox, 1000, "", 90, 30, 105, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
          {C::Button, -1, "Rendering mode", 5, 50, 200, 60, BS_GROUPBOX},
          {C::Button, 1016, "Use desktop &window", 10, 60, 85, 15, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
          {C::Button, 1018, "&Fullscreen mode", 10, 75, 75, 15, BS_AUTORADIOBUTTON},
          {C::Button, 1017, "Fullscreen &stereo", 10, 90, 75, 15, BS_AUTORADIOBUTTON},
          {C::ComboBox, 1003, "", 90, 75, 105, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_GROUP | WS_TABSTOP},
          {C::ComboBox, 1004, "", 90, 90, 105, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
          {C::Button, IDOK, "OK", 210, 10, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
          {C::Button, IDCANCEL, "Cancel", 210, 30, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
      }};
  return t;
}

constexpr int kName = 11002;
constexpr int kList = 11006;
constexpr int kSearch = 11010;
constexpr int kReady = 21101;
constexpr int kStatus = 21004;

// A player-name edit, a sorted list that notifies, OK and Cancel, and the other kinds
// the game's dialogs use: a push-like check, a check box and a sunken, a centred text.
inline const DialogTemplate& ConnectTemplate() {
  static const DialogTemplate t{
      "Connect",
      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
      0, 0, 200, 160,
      "MS Shell Dlg", 8,
      {
          {C::Static, -1, "Player Name:", 7, 7, 60, 8, SS_LEFT},
          {C::Edit, kName, "", 7, 17, 186, 12, ES_AUTOHSCROLL | WS_TABSTOP},
          {C::Static, -1, "Connection Type:", 7, 34, 60, 8, SS_LEFT},
          {C::ListBox, kList, "", 7, 44, 186, 60, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP},
          {C::Button, kSearch, "Start Search", 7, 108, 60, 14, BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP},
          {C::Button, kReady, "Ready?", 75, 108, 50, 14, BS_AUTOCHECKBOX | WS_TABSTOP},
          {C::Static, kStatus, "status", 7, 126, 100, 10, SS_CENTER | SS_SUNKEN},
          {C::Button, IDOK, "OK", 85, 140, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
          {C::Button, IDCANCEL, "Cancel", 143, 140, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
      }};
  return t;
}

struct Command {
  int id;
  int code;
  bool operator==(const Command&) const = default;
};

// What the procedure heard, and what the test wants it to do.
struct Script {
  std::vector<Command> commands;
  std::vector<UINT> messages;
  LPARAM initParam = 0;
  std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> handler;
};
inline Script* g_script = nullptr;

inline INT_PTR CALLBACK ScriptedProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!g_script) return FALSE;
  g_script->messages.push_back(msg);
  if (msg == WM_INITDIALOG) g_script->initParam = lParam;
  if (msg == WM_COMMAND)
    g_script->commands.push_back(Command{static_cast<short>(LOWORD(wParam)), static_cast<short>(HIWORD(wParam))});
  if (g_script->handler) return g_script->handler(h, msg, wParam, lParam);
  return msg == WM_INITDIALOG;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { g_script = &script; }
  void TearDown() override {
    user_hooks::Reset();
    g_script = nullptr;
  }

  HWND Open(const DialogTemplate& t, HWND owner = nullptr, LPARAM param = 0) {
    return CreateDialogIndirectParamA(nullptr, &t, owner, ScriptedProc, param);
  }

  // Dispatches the thread's messages, dialog keys included, until `done` holds or the
  // time runs out.
  template <class Pred>
  bool RunUntil(HWND dlg, Pred done, int ms = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      MSG msg;
      if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!(dlg && IsDialogMessageA(dlg, &msg))) {
          TranslateMessage(&msg);
          DispatchMessageA(&msg);
        }
      } else {
        Sleep(2);
      }
    }
    return true;
  }
  void Drain(HWND dlg) {
    RunUntil(dlg, [] { return false; }, 50);
  }

  Script script;
};

}  // namespace dialog_test
