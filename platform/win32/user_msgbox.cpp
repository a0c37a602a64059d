// MessageBoxA: shown by the installed handler (the GTK backend), written to standard
// error without one, and recorded instead under the test hook.
#include <cstdio>
#include <deque>
#include <mutex>

#include "user_internal.h"
#include "win32/user_hooks.h"

namespace {

// Answers message boxes from one shared state guarded by one mutex. MessageBoxA looks at recording
// first, which logs the call and takes the next scripted answer; otherwise the installed handler
// shows the box, and without one the text goes to standard error. Where neither a script nor a
// handler gives an answer, the result follows from the button set and default button in the type.
struct BoxState {
  std::mutex m;
  bool recording = false;
  std::deque<int> answers;
  std::vector<user_hooks::MessageBoxCall> calls;
  win32::user::MessageBoxHandler handler = nullptr;
};

// Allocated once and never deleted, so a box raised during static destruction still finds its
// mutex.
BoxState& B() {
  static BoxState* b = new BoxState;
  return *b;
}

}  // namespace

namespace win32::user {

void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard lock(B().m);
  B().handler = handler;
}

int DefaultMessageBoxResult(UINT type) {
  // For example, MB_YESNO with MB_DEFBUTTON2 gives IDNO, and without it IDYES.
  bool second = (type & MB_DEFMASK) == MB_DEFBUTTON2;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return second ? IDCANCEL : IDOK;
    case MB_YESNO:
      return second ? IDNO : IDYES;
    case MB_YESNOCANCEL:
      return second ? IDNO : IDYES;
    case MB_RETRYCANCEL:
      return second ? IDCANCEL : IDRETRY;
    case MB_ABORTRETRYIGNORE:
      return second ? IDRETRY : IDABORT;
    default:
      return IDOK;
  }
}

}  // namespace win32::user

namespace user_hooks {

void RecordMessageBoxes(bool on) {
  std::lock_guard lock(B().m);
  B().recording = on;
  // Cleared in both directions, so answers must be scripted after recording is turned on.
  B().answers.clear();
  B().calls.clear();
}

void ScriptMessageBoxAnswers(const std::vector<int>& answers) {
  std::lock_guard lock(B().m);
  B().answers.assign(answers.begin(), answers.end());
}

std::vector<MessageBoxCall> MessageBoxCalls() {
  std::lock_guard lock(B().m);
  return B().calls;
}

}  // namespace user_hooks

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (!text) text = "";
  if (!caption) caption = "Error";
  win32::user::MessageBoxHandler handler;
  {
    std::lock_guard lock(B().m);
    if (B().recording) {
      B().calls.push_back(user_hooks::MessageBoxCall{owner, caption, text, type});
      if (B().answers.empty()) return win32::user::DefaultMessageBoxResult(type);
      int answer = B().answers.front();
      B().answers.pop_front();
      return answer;
    }
    handler = B().handler;
  }
  // Called with the lock released, because the mutex is not recursive and a handler may raise
  // another box.
  if (handler) return handler(owner, text, caption, type);
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
  return win32::user::DefaultMessageBoxResult(type);
}

BOOL WINAPI MessageBeep(UINT) { return TRUE; }
