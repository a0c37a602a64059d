// The dialog manager: dialogs made from templates, the modal loop, the dialog keys
// (Tab, Enter, Esc), focus and enabling, and the calls that address controls by id.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "dialog_internal.h"
#include "user_internal.h"
#include "win32/kernel.h"
#include "win32/resources.h"

namespace win32::dialog {
namespace {

// One mutex guards both maps, the view pointer and each dialog's control list. It is not
// recursive, so it is held for a lookup or a change only, and released before a message is sent or
// the view is called.
struct Registry {
  std::mutex m;
  std::unordered_map<HWND, Dialog*> dialogs;
  std::unordered_map<HWND, Control*> controls;
  View* view = nullptr;
};

// The registry is never freed, so lookups still work while statics are being destroyed at exit.
Registry& R() {
  static Registry* r = new Registry;
  return *r;
}

thread_local HWND t_focus = nullptr;

// value * num / den, rounded half away from zero.
LONG Scale(LONG value, LONG num, LONG den) {
  // The product is formed in 64 bits so that it cannot overflow a LONG. Scale(7, 6, 4) gives (42 +
  // 2) / 4 = 11, and Scale(-7, 6, 4) gives -11. The rounding relies on a positive den.
  long long p = static_cast<long long>(value) * num;
  long long q = (p >= 0 ? p + den / 2 : p - den / 2) / den;
  return static_cast<LONG>(q);
}

// ---- Focus and the dialog keys ------------------------------------------------------------

bool CanFocus(const Control& c) {
  return c.kind != ControlKind::Static && c.kind != ControlKind::GroupBox && IsWindowEnabled(c.hwnd) &&
         IsWindowVisible(c.hwnd);
}

// The next (or previous) control with WS_TABSTOP that can take the focus, after `from`
// (from the start when `from` is not a control of the dialog), wrapping around.
HWND NextTabStop(const Dialog& d, HWND from, bool previous) {
  // The search walks a copy of the list, so the registry lock is free while CanFocus queries the
  // windows.
  std::vector<Control*> all = DialogControls(d);
  if (all.empty()) return nullptr;
  int n = static_cast<int>(all.size());
  int at = -1;
  for (int i = 0; i < n; ++i)
    if (all[i]->hwnd == from) at = i;
  int step = previous ? -1 : 1;
  // An unknown start is placed so that the first step lands on an end of the list: n - 1 steps
  // forward to index 0, and 0 steps back to n - 1.
  if (at < 0) at = previous ? 0 : n - 1;
  // k runs up to n, so the starting control is tried last and a lone tab stop finds itself. The
  // extra + n repairs negative remainders: with n = 3, at = 0 and a step back, -1 % 3 is -1, which
  // becomes 2.
  for (int k = 1; k <= n; ++k) {
    Control* c = all[((at + step * k) % n + n) % n];
    if ((c->style & WS_TABSTOP) && CanFocus(*c)) return c->hwnd;
  }
  return nullptr;
}

int DefaultId(const Dialog& d) {
  // The id is asked for by message so that the dialog procedure can answer before the default
  // handling does. The cast through short restores negative ids from the low word: 0xFFFF becomes
  // -1.
  LRESULT r = SendMessageA(d.hwnd, DM_GETDEFID, 0, 0);
  return HIWORD(r) == DC_HASDEFID ? static_cast<int>(static_cast<short>(LOWORD(r))) : IDOK;
}

// Sends WM_COMMAND for a button as the dialog keys do; a disabled button ignores it.
void PressCommand(HWND hDlg, int id) {
  // A missing control does not stop the command; it goes out with a null lParam, so Esc works in a
  // dialog without a Cancel button.
  HWND ctl = GetDlgItem(hDlg, id);
  if (ctl && !IsWindowEnabled(ctl)) return;
  SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
}

// ---- The dialog window --------------------------------------------------------------------

LRESULT DefaultDialogMessage(Dialog& d, HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  View* view = d.view ? CurrentView() : nullptr;
  switch (msg) {
    case WM_CLOSE: {
      // The close box asks for Cancel, as Esc does.
      HWND cancel = GetDlgItem(h, IDCANCEL);
      // Nothing is destroyed here: the procedure decides what the posted Cancel does. A disabled
      // Cancel control makes the close box do nothing, while a missing one still lets the command
      // through.
      if (!cancel || IsWindowEnabled(cancel))
        PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID:
      // The first default button in tab order wins.
      for (Control* c : DialogControls(d))
        if (c->kind == ControlKind::DefPushButton) return MAKELONG(static_cast<WORD>(c->id), DC_HASDEFID);
      return MAKELONG(IDOK, DC_HASDEFID);
    case WM_SETTEXT: {
      // The default handling runs first, so the view finds the new caption when it updates.
      LRESULT r = DefWindowProcA(h, msg, wParam, lParam);
      if (view) view->UpdateDialog(d);
      return r;
    }
    case WM_SETICON: {
      // Values other than ICON_SMALL share slot 1. The previous handle is returned, not destroyed.
      int which = wParam == ICON_SMALL ? 0 : 1;
      HICON old = d.icons[which];
      d.icons[which] = reinterpret_cast<HICON>(lParam);
      if (view) view->UpdateDialog(d);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON:
      return reinterpret_cast<LRESULT>(d.icons[wParam == ICON_SMALL ? 0 : 1]);
    case WM_SETREDRAW:
      return 0;
    case WM_SHOWWINDOW:
    case WM_ENABLE:
      if (view) view->UpdateDialog(d);
      return 0;
    case WM_SETFOCUS: {
      // The dialog hands its focus on to the control that last had it.
      HWND target = IsWindow(d.lastFocus) ? d.lastFocus : NextTabStop(d, nullptr, false);
      if (target) SetFocus(target);
      return 0;
    }
  }
  return DefWindowProcA(h, msg, wParam, lParam);
}

// The window owns its Dialog from WM_NCCREATE, which registers it, to WM_NCDESTROY, which frees
// it. In between, the dialog procedure sees a message first, and DefaultDialogMessage gets what it
// leaves unhandled.
LRESULT CALLBACK DialogWindowProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* d = static_cast<Dialog*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    d->hwnd = h;
    std::lock_guard lock(R().m);
    R().dialogs[h] = d;
    return TRUE;
  }
  Dialog* d = DialogOf(h);
  if (!d) return DefWindowProcA(h, msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    // The view drops its data while the Dialog is still registered and alive. WM_NCDESTROY ends
    // here and never reaches the dialog procedure.
    if (d->view && CurrentView()) CurrentView()->DestroyDialogView(*d);
    {
      std::lock_guard lock(R().m);
      R().dialogs.erase(h);
    }
    if (t_focus == h) t_focus = nullptr;
    delete d;
    return 0;
  }
  if (d->started && d->proc) {
    INT_PTR handled = d->proc(h, msg, wParam, lParam);
    // For WM_INITDIALOG the return value is itself the answer, telling MakeDialog whether to set
    // the focus, so DWLP_MSGRESULT is not consulted.
    if (msg == WM_INITDIALOG) return handled;
    // A nonzero return only says the message was handled; the reply to the sender lies in
    // DWLP_MSGRESULT, which can be read only if the procedure left the window alive.
    if (handled) return IsWindow(h) ? GetWindowLongPtrA(h, DWLP_MSGRESULT) : 0;
    // The procedure may have destroyed the dialog, which frees d, so it is looked up again before
    // use.
    d = DialogOf(h);
    if (!d) return 0;
  }
  return DefaultDialogMessage(*d, h, msg, wParam, lParam);
}

// Makes the dialog and its controls, sends WM_INITDIALOG and shows the dialog when its
// template asks for it (a modal dialog always), unless the procedure hid it meanwhile.
HWND MakeDialog(const DialogTemplate* t, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
  if (!t) {
    SetLastError(1812);  // the resource is not there
    return nullptr;
  }
  auto* d = new Dialog;
  d->owner = owner;
  d->proc = proc;
  d->dialogTemplate = t;
  d->modal = modal;
  View* view = CurrentView();
  d->baseUnits = view ? view->BaseUnits(t->fontName, t->pointSize) : ModelBaseUnits(t->pointSize);

  // Horizontal template units are quarters of the average character width, vertical ones eighths
  // of the height. With base units of 6 by 13, a 200 by 100 template gives 300 by 163 pixels.
  RECT client{0, 0, Scale(t->cx, d->baseUnits.cx, 4), Scale(t->cy, d->baseUnits.cy, 8)};
  // WS_VISIBLE is held back so that the dialog does not appear before its controls exist and
  // WM_INITDIALOG has run.
  DWORD style = static_cast<DWORD>(t->style) & ~static_cast<DWORD>(WS_VISIBLE | WS_CHILD);
  RECT in = win32::user::FrameInsets(style, 0);
  LONG w = client.right + in.left + in.right, hgt = client.bottom + in.top + in.bottom;
  POINT at{Scale(t->x, d->baseUnits.cx, 4), Scale(t->y, d->baseUnits.cy, 8)};
  if (t->style & DS_CENTER) {
    SIZE screen = view ? view->ScreenSize() : SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // Clamping at 0 keeps the top left corner on screen when the dialog is larger than the screen.
    at = POINT{std::max<LONG>(0, (screen.cx - w) / 2), std::max<LONG>(0, (screen.cy - hgt) / 2)};
  } else if (owner) {
    // Without DS_CENTER the template position counts from the owner's client area, or from the
    // screen origin when there is no owner.
    POINT origin{0, 0};
    ClientToScreen(owner, &origin);
    at.x += origin.x;
    at.y += origin.y;
  }

  win32::user::WindowSpec spec;
  spec.className = "Dialog";
  spec.title = t->caption ? t->caption : "";
  spec.style = style;
  spec.rect = RECT{at.x, at.y, at.x + w, at.y + hgt};
  spec.parent = owner;
  spec.proc = DialogWindowProc;
  spec.createParam = d;
  HWND h = win32::user::CreateWindowObject(spec);
  if (!h) return nullptr;  // the window's WM_NCDESTROY has freed the dialog

  for (const DialogItemTemplate& item : t->items) {
    auto* c = new Control;
    c->dialog = h;
    c->id = item.id;
    c->kind = KindOf(item.controlClass, item.style);
    c->style = item.style;
    c->text = item.text ? item.text : "";
    RECT r{item.x, item.y, item.x + item.cx, item.y + item.cy};
    // Edges are converted rather than sizes, so neighbours that touch in the template still touch
    // in pixels. At a base width of 6, x = 7 and cx = 50 give left 11 and right 86, and a control
    // starting at 57 also starts at 86. The dialog must already be registered for this call.
    MapDialogRect(h, &r);
    c->rect = r;
    win32::user::WindowSpec cs;
    // Indexed by the value of controlClass, so the order must follow that enumeration.
    static const char* const kClassNames[] = {"Button", "Static", "Edit", "ListBox", "ComboBox"};
    cs.className = kClassNames[static_cast<int>(item.controlClass)];
    if (c->kind == ControlKind::ListBox || c->kind == ControlKind::ComboBox) c->text.clear();
    cs.title = c->text;
    // Only the window gets the adjusted style; c->style keeps the template's bits, from which
    // NextTabStop reads WS_TABSTOP. WS_CHILD is what lets IsChild climb from the control to the
    // dialog.
    cs.style = (static_cast<DWORD>(item.style) | WS_CHILD | WS_VISIBLE) & ~static_cast<DWORD>(WS_POPUP);
    cs.rect = r;
    cs.parent = h;
    cs.menu = reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id));
    cs.proc = ControlProc;
    cs.createParam = c;
    if (!win32::user::CreateWindowObject(cs)) {
      DestroyWindow(h);
      return nullptr;
    }
  }

  // Creating the controls ran window procedures, so the dialog is looked up again. The view is
  // told only now, when the control list is complete.
  d = DialogOf(h);
  if (!d) return nullptr;
  if (view) view->CreateDialogView(*d);
  // This sets only the style bit. After WM_INITDIALOG, IsWindowVisible shows whether the procedure
  // cleared it, and ShowWindow runs only if it did not.
  if (modal || (t->style & WS_VISIBLE))
    SetWindowLongA(h, GWL_STYLE, static_cast<LONG>(GetWindowLongA(h, GWL_STYLE) | WS_VISIBLE));
  d->started = true;
  HWND first = NextTabStop(*d, nullptr, false);
  LRESULT setFocus = SendMessageA(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  d = DialogOf(h);
  if (!d) return nullptr;
  // A zero answer means the procedure has chosen the focus itself. It may also have destroyed the
  // proposed control, hence the IsWindow test.
  if (setFocus && first && IsWindow(first)) SetFocus(first);
  if (IsWindowVisible(h)) {
    ShowWindow(h, SW_SHOW);
    if ((d = DialogOf(h)) && d->view && CurrentView()) CurrentView()->UpdateDialog(*d);
  }
  return IsWindow(h) ? h : nullptr;
}

}  // namespace

// ---- Model registry -----------------------------------------------------------------------

Dialog* DialogOf(HWND h) {
  // The lock covers the lookup, not the object. The pointer is good only until the window is
  // destroyed, so callers look it up again after anything that can run a dialog procedure.
  if (!h) return nullptr;
  std::lock_guard lock(R().m);
  auto it = R().dialogs.find(h);
  return it == R().dialogs.end() ? nullptr : it->second;
}

Control* ControlOf(HWND h) {
  if (!h) return nullptr;
  std::lock_guard lock(R().m);
  auto it = R().controls.find(h);
  return it == R().controls.end() ? nullptr : it->second;
}

std::vector<Control*> DialogControls(const Dialog& d) {
  std::lock_guard lock(R().m);
  return d.controls;
}

// Needs c->hwnd and c->dialog to be set. Appending makes creation order, and so template order,
// the tab order.
void RegisterControl(Control* c) {
  std::lock_guard lock(R().m);
  R().controls[c->hwnd] = c;
  auto it = R().dialogs.find(c->dialog);
  if (it != R().dialogs.end()) it->second->controls.push_back(c);
}

// Frees the control, so the caller must not touch it afterwards. The view call stays outside the
// locked block because CurrentView takes the same mutex.
void UnregisterControl(Control* c) {
  Dialog* d;
  {
    std::lock_guard lock(R().m);
    R().controls.erase(c->hwnd);
    auto it = R().dialogs.find(c->dialog);
    d = it == R().dialogs.end() ? nullptr : it->second;
    if (d) std::erase(d->controls, c);
  }
  if (d && d->lastFocus == c->hwnd) d->lastFocus = nullptr;
  if (t_focus == c->hwnd) t_focus = nullptr;
  if (c->view && CurrentView()) CurrentView()->DestroyControlView(*c);
  delete c;
}

void SetView(View* view) {
  std::lock_guard lock(R().m);
  R().view = view;
}

View* CurrentView() {
  View* v;
  {
    std::lock_guard lock(R().m);
    v = R().view;
  }
  // Active() is called after the lock is released, so a view may use the registry from it.
  return v && v->Active() ? v : nullptr;
}

// A size of 0 counts as 8 points, giving 6 by 13; 12 points give 9 by 20, the height rounded up
// from 19.5.
SIZE ModelBaseUnits(WORD pointSize) {
  if (!pointSize) pointSize = 8;
  return SIZE{Scale(6, pointSize, 8), Scale(13, pointSize, 8)};
}

}  // namespace win32::dialog

using namespace win32::dialog;

// ---- Dialogs --------------------------------------------------------------------------------

INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE, LPCDLGTEMPLATEA t, HWND owner, DLGPROC proc, LPARAM param) {
  // Only an owner that was enabled is disabled and later enabled again, so one that an outer
  // dialog had already disabled stays that way.
  bool disableOwner = owner && IsWindowEnabled(owner);
  if (disableOwner) EnableWindow(owner, FALSE);
  HWND h = MakeDialog(t, owner, proc, param, true);
  if (!h) {
    if (disableOwner) EnableWindow(owner, TRUE);
    return -1;
  }
  // Every message of the thread is dispatched until the dialog ends; a WM_QUIT ends it
  // as a Cancel and is posted again for the loop outside.
  for (;;) {
    Dialog* d = DialogOf(h);
    if (!d || d->ended) break;
    MSG msg;
    BOOL r = GetMessageA(&msg, nullptr, 0, 0);
    if (r == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      if ((d = DialogOf(h)) && !d->ended) EndDialog(h, IDCANCEL);
      break;
    }
    if (r < 0) break;
    if (!IsDialogMessageA(h, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  Dialog* d = DialogOf(h);
  // A dialog whose window was destroyed without EndDialog counts as cancelled.
  INT_PTR result = d ? d->result : IDCANCEL;
  // The owner is enabled before the dialog goes, because a disabled window could not take
  // activation and focus back.
  if (disableOwner) EnableWindow(owner, TRUE);
  // Activation and the keyboard focus go back to the owner.
  if (owner && GetActiveWindow() == h) {
    SetActiveWindow(owner);
    SetFocus(owner);
  }
  DestroyWindow(h);
  return result;
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  // Checking here reports a missing template without first disabling and re-enabling the owner.
  auto* t = static_cast<const DialogTemplate*>(Win32FindDialog(name));
  if (!t) {
    SetLastError(1812);
    return -1;
  }
  return DialogBoxIndirectParamA(inst, t, owner, proc, param);
}

HWND WINAPI CreateDialogIndirectParamA(HINSTANCE, LPCDLGTEMPLATEA t, HWND owner, DLGPROC proc, LPARAM param) {
  return MakeDialog(t, owner, proc, param, false);
}

HWND WINAPI CreateDialogParamA(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  // A failed lookup passes null on, and MakeDialog turns it into error 1812 and a null handle.
  return CreateDialogIndirectParamA(inst, static_cast<const DialogTemplate*>(Win32FindDialog(name)), owner, proc,
                                    param);
}

// Only records the result; DialogBoxIndirectParamA destroys the window once its loop sees the
// ended flag. A second call replaces the first result.
BOOL WINAPI EndDialog(HWND h, INT_PTR result) {
  Dialog* d = DialogOf(h);
  if (!d) return FALSE;
  d->ended = true;
  d->result = result;
  // Wakes the modal loop even when this ran inside a message sent from another thread.
  PostMessageA(h, WM_NULL, 0, 0);
  return TRUE;
}

// TRUE means the message has been dealt with, dispatching included, so the caller must not
// dispatch it again. FALSE leaves it untouched.
BOOL WINAPI IsDialogMessageA(HWND hDlg, LPMSG msg) {
  Dialog* d = DialogOf(hDlg);
  if (!d || !msg || !msg->hwnd) return FALSE;
  if (msg->hwnd != hDlg && !IsChild(hDlg, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    switch (msg->wParam) {
      case VK_TAB: {
        HWND next = NextTabStop(*d, GetFocus(), GetKeyState(VK_SHIFT) < 0);
        if (next) SetFocus(next);
        return TRUE;
      }
      case VK_ESCAPE:
        PressCommand(hDlg, IDCANCEL);
        return TRUE;
      case VK_RETURN: {
        // Enter presses the push button that has the focus. From any other control, check boxes
        // and edits included, it presses the default button.
        Control* focus = ControlOf(GetFocus());
        bool onButton = focus && focus->dialog == hDlg &&
                        (focus->kind == ControlKind::PushButton || focus->kind == ControlKind::DefPushButton);
        PressCommand(hDlg, onButton ? focus->id : DefaultId(*d));
        return TRUE;
      }
    }
  }
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}

BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT r) {
  Dialog* d = DialogOf(hDlg);
  if (!d || !r) return FALSE;
  r->left = Scale(r->left, d->baseUnits.cx, 4);
  r->right = Scale(r->right, d->baseUnits.cx, 4);
  r->top = Scale(r->top, d->baseUnits.cy, 8);
  r->bottom = Scale(r->bottom, d->baseUnits.cy, 8);
  return TRUE;
}

// ---- Controls by id -------------------------------------------------------------------------

HWND WINAPI GetDlgItem(HWND hDlg, int id) {
  std::lock_guard lock(R().m);
  auto it = R().dialogs.find(hDlg);
  if (it == R().dialogs.end()) return nullptr;
  // Ids are compared by their low 16 bits, so -1 and 65535 match. Among duplicates the first in
  // tab order is found.
  for (Control* c : it->second->controls)
    if (static_cast<WORD>(c->id) == static_cast<WORD>(id)) return c->hwnd;
  return nullptr;
}

int WINAPI GetDlgCtrlID(HWND h) {
  Control* c = ControlOf(h);
  return c ? c->id : 0;
}

BOOL WINAPI SetDlgItemTextA(HWND hDlg, int id, LPCSTR text) {
  HWND ctl = GetDlgItem(hDlg, id);
  return ctl ? SetWindowTextA(ctl, text) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND hDlg, int id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Terminated up front, so the caller gets an empty string when the control does not exist.
  buffer[0] = 0;
  HWND ctl = GetDlgItem(hDlg, id);
  return ctl ? static_cast<UINT>(GetWindowTextA(ctl, buffer, size)) : 0;
}

LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND ctl = GetDlgItem(hDlg, id);
  return ctl ? SendMessageA(ctl, msg, wParam, lParam) : 0;
}

BOOL WINAPI CheckDlgButton(HWND hDlg, int id, UINT check) {
  HWND ctl = GetDlgItem(hDlg, id);
  if (!ctl) return FALSE;
  SendMessageA(ctl, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hDlg, int id) {
  HWND ctl = GetDlgItem(hDlg, id);
  return ctl ? static_cast<UINT>(SendMessageA(ctl, BM_GETCHECK, 0, 0)) : 0;
}

// ---- Enabling, focus ------------------------------------------------------------------------

BOOL WINAPI EnableWindow(HWND h, BOOL enable) {
  if (!IsWindow(h)) return FALSE;
  DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
  BOOL wasDisabled = (style & WS_DISABLED) != 0;
  // No change means no WM_ENABLE. The comparison with !enable treats every nonzero enable as TRUE.
  if (wasDisabled == !enable) return wasDisabled;
  SetWindowLongA(h, GWL_STYLE, static_cast<LONG>(enable ? (style & ~static_cast<DWORD>(WS_DISABLED))
                                                        : (style | WS_DISABLED)));
  // A disabled window may not keep the keyboard, so the focus is cleared, not passed to another
  // control. The style is already changed here, so handlers of the following messages see the new
  // state.
  if (!enable && GetFocus() == h) SetFocus(nullptr);
  SendMessageA(h, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND h) {
  return IsWindow(h) && !(static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)) & WS_DISABLED);
}

HWND WINAPI GetFocus(void) { return IsWindow(t_focus) ? t_focus : nullptr; }

HWND WINAPI SetFocus(HWND h) {
  HWND old = GetFocus();
  if (h && !IsWindow(h)) return nullptr;
  if (h == old) return old;
  // Set before the messages go out, so GetFocus already reports the new window inside their
  // handlers.
  t_focus = h;
  if (old) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
  if (h) SendMessageA(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  // A handler may have moved the focus on, as a dialog does on WM_SETFOCUS through a nested
  // SetFocus. Then only the nested call, whose window still holds the focus, records lastFocus and
  // tells the view.
  if (Control* c = ControlOf(h); c && t_focus == h) {
    if (Dialog* d = DialogOf(c->dialog)) {
      d->lastFocus = h;
      if (d->view && CurrentView()) CurrentView()->FocusControl(*d, c);
    }
  }
  return old;
}

BOOL WINAPI IsChild(HWND parent, HWND h) {
  // The climb stops at the first window without WS_CHILD, so an owned dialog is not a child of its
  // owner. A window is not its own child either.
  for (HWND p = h; p && (GetWindowLongA(p, GWL_STYLE) & WS_CHILD);) {
    p = GetParent(p);
    if (p == parent) return TRUE;
  }
  return FALSE;
}
