// Test hooks of the USER layer. Game code never includes this header.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"
#include "win32/user.h"

namespace user_hooks {

// Input into the main window (the first top-level window made by CreateWindowExA that
// still exists), exactly as the SDL backend delivers it. Points are client points, in
// the 800 x 600 space. Each returns false when there is no main window.
bool InjectKey(int vk, bool down);
bool InjectChar(char c);
bool InjectMouseMove(int x, int y);
// button: 0 left, 1 right, 2 middle.
bool InjectMouseButton(int button, bool down, int x, int y);
bool InjectClose();
bool InjectMinimize();
bool InjectRestore();
bool InjectFocus(bool gained);

// Message boxes: while recording, MessageBoxA shows nothing, records each call and
// returns the next scripted answer (the default button once the script is used up).
struct MessageBoxCall {
  HWND owner;
  std::string caption;
  std::string text;
  UINT type;
};
void RecordMessageBoxes(bool on);
void ScriptMessageBoxAnswers(const std::vector<int>& answers);
std::vector<MessageBoxCall> MessageBoxCalls();

// Destroys the calling thread's windows, empties its queue and timers, unregisters every
// class, and clears the keyboard table, the pointer state and the message-box record.
void Reset();

}  // namespace user_hooks
