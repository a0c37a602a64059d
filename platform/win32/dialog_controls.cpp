// The standard controls of a dialog: static texts and group boxes, buttons (push,
// default, check, push-like check, radio), single-line edits, list boxes and drop-down
// list combo boxes. Each is a child window whose procedure keeps its state in the model
// and tells the view after every change; notifications go to the dialog as WM_COMMAND.
#include <algorithm>
#include <cstring>

#include "dialog_internal.h"
#include "user_internal.h"

namespace win32::dialog {
namespace {

char Lower(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<char>(u - 'A' + 'a') : c;
}

// Case-insensitive ordering of item texts, as sorted lists and exact finds use it.
int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(Lower(a[i])), y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

const char* TextArg(LPARAM lParam) { return lParam ? reinterpret_cast<const char*>(lParam) : ""; }

void Show(Control& c) {
  if (!c.redraw) return;
  if (Dialog* d = DialogOf(c.dialog); d && d->view && CurrentView()) CurrentView()->UpdateControl(c);
}

// Sends a notification to the dialog. The control may be gone when this returns.
void Notify(HWND hwnd, int id, int code) {
  HWND parent = GetParent(hwnd);
  if (parent) SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)),
                           reinterpret_cast<LPARAM>(hwnd));
}

// Copies text into a caller's buffer of `size` characters, terminator included.
LRESULT CopyOut(const std::string& text, WPARAM size, LPARAM buffer) {
  char* out = reinterpret_cast<char*>(buffer);
  if (!out || size == 0) return 0;
  size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

// Text messages shared by every control: the model keeps the text, the window object
// keeps a copy so that another thread's GetWindowTextA reads the same.
bool HandleText(Control& c, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (msg) {
    case WM_SETTEXT:
      c.text = TextArg(lParam);
      if (c.kind == ControlKind::Edit) {
        if (c.text.size() > c.limit) c.text.resize(c.limit);
        c.caret = c.text.size();
      }
      DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.text.c_str()));
      Show(c);
      *result = TRUE;
      return true;
    case WM_GETTEXT:
      *result = CopyOut(c.text, wParam, lParam);
      return true;
    case WM_GETTEXTLENGTH:
      *result = static_cast<LRESULT>(c.text.size());
      return true;
  }
  return false;
}

// ---- Buttons ------------------------------------------------------------------------------

// The radio buttons of c's group: from the nearest control at or before c with WS_GROUP
// to the control before the next one with WS_GROUP.
std::vector<Control*> RadioGroup(Control& c) {
  std::vector<Control*> group;
  Dialog* d = DialogOf(c.dialog);
  if (!d) return group;
  std::vector<Control*> all = DialogControls(*d);
  auto self = std::find(all.begin(), all.end(), &c);
  if (self == all.end()) return group;
  auto first = self;
  while (first != all.begin() && !((*first)->style & WS_GROUP)) --first;
  for (auto it = first; it != all.end(); ++it) {
    if (it != first && ((*it)->style & WS_GROUP)) break;
    if ((*it)->kind == ControlKind::RadioButton) group.push_back(*it);
  }
  return group;
}

void SetCheck(Control& c, int check) {
  if (c.kind != ControlKind::CheckBox && c.kind != ControlKind::RadioButton) return;
  int v = check == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
  if (c.check == v) return;
  c.check = v;
  Show(c);
}

// A click by the user (mouse, space bar or BM_CLICK): auto buttons change their state
// first, then the dialog hears BN_CLICKED.
void Click(Control& c) {
  HWND hwnd = c.hwnd;
  if (!IsWindowEnabled(hwnd)) return;
  if (c.kind == ControlKind::Static || c.kind == ControlKind::GroupBox) return;
  SetFocus(hwnd);
  if (!ControlOf(hwnd)) return;
  if (c.IsAuto()) {
    if (c.kind == ControlKind::CheckBox) {
      SetCheck(c, c.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    } else {
      for (Control* other : RadioGroup(c))
        if (other != &c && other->IsAuto()) SetCheck(*other, BST_UNCHECKED);
      SetCheck(c, BST_CHECKED);
    }
  }
  Notify(hwnd, c.id, BN_CLICKED);
}

LRESULT ButtonMessage(Control& c, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case BM_GETCHECK:
      return c.check;
    case BM_SETCHECK:
      SetCheck(c, static_cast<int>(wParam));
      return 0;
    case BM_CLICK:
      Click(c);
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE) Click(c);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// ---- Edits --------------------------------------------------------------------------------

LRESULT EditMessage(Control& c, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case EM_LIMITTEXT:
      c.limit = wParam ? static_cast<size_t>(wParam) : static_cast<size_t>(0x7FFFFFFE);
      return 0;
    case WM_CHAR: {
      unsigned char ch = static_cast<unsigned char>(wParam);
      c.caret = std::min(c.caret, c.text.size());
      if (ch == 8) {
        if (c.caret == 0) return 0;
        c.text.erase(--c.caret, 1);
      } else if (ch >= 32 && ch != 127) {
        if (c.text.size() >= c.limit) return 0;
        c.text.insert(c.caret++, 1, static_cast<char>(ch));
      } else {
        return 0;
      }
      DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.text.c_str()));
      Show(c);
      return 0;
    }
    case WM_KEYDOWN: {
      size_t old = c.caret = std::min(c.caret, c.text.size());
      switch (wParam) {
        case VK_LEFT:
          if (c.caret) --c.caret;
          break;
        case VK_RIGHT:
          if (c.caret < c.text.size()) ++c.caret;
          break;
        case VK_HOME:
          c.caret = 0;
          break;
        case VK_END:
          c.caret = c.text.size();
          break;
        case VK_DELETE:
          if (c.caret < c.text.size()) {
            c.text.erase(c.caret, 1);
            DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.text.c_str()));
            Show(c);
          }
          return 0;
      }
      if (old != c.caret) Show(c);
      return 0;
    }
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// ---- List and combo boxes -----------------------------------------------------------------

bool InRange(const Control& c, WPARAM index) { return static_cast<size_t>(index) < c.items.size(); }

// Adds an item where a sorted list keeps it (after the items that compare equal), or
// at the end; returns its index.
int AddItem(Control& c, const char* text) {
  std::string t = text;
  size_t at = c.items.size();
  if (c.Sorted())
    at = static_cast<size_t>(std::upper_bound(c.items.begin(), c.items.end(), t,
                                              [](const std::string& v, const ListItem& item) {
                                                return CompareNoCase(v, item.text) < 0;
                                              }) -
                             c.items.begin());
  c.items.insert(c.items.begin() + static_cast<std::ptrdiff_t>(at), ListItem{t, 0});
  if (c.selection >= static_cast<int>(at)) ++c.selection;
  Show(c);
  return static_cast<int>(at);
}

// Changes the selection as the user does; returns whether it changed.
bool Select(Control& c, int row) {
  if (row < 0 || row >= static_cast<int>(c.items.size()) || row == c.selection) return false;
  c.selection = row;
  Show(c);
  return true;
}

// Sets the selection for a program; a bad index answers `err`, clearing the selection
// first when `clearOnBad`.
LRESULT SetSelection(Control& c, WPARAM index, bool clearOnBad, LRESULT err) {
  if (!InRange(c, index)) {
    if (clearOnBad && c.selection != -1) {
      c.selection = -1;
      Show(c);
    }
    return err;
  }
  c.selection = static_cast<int>(index);
  Show(c);
  return c.selection;
}

LRESULT ListMessage(Control& c, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const bool list = c.kind == ControlKind::ListBox;
  const LRESULT err = list ? LB_ERR : CB_ERR;
  // Combo-box messages are handled as their list-box counterparts.
  if (!list) {
    switch (msg) {
      case CB_ADDSTRING: msg = LB_ADDSTRING; break;
      case CB_RESETCONTENT: msg = LB_RESETCONTENT; break;
      case CB_GETCOUNT: msg = LB_GETCOUNT; break;
      case CB_GETCURSEL: msg = LB_GETCURSEL; break;
      case CB_GETITEMDATA: msg = LB_GETITEMDATA; break;
      case CB_SETITEMDATA: msg = LB_SETITEMDATA; break;
      case CB_SETCURSEL:
        // Any index that names no entry clears the selection.
        return SetSelection(c, wParam, true, CB_ERR);
      case LB_ADDSTRING: case LB_INSERTSTRING: case LB_DELETESTRING: case LB_RESETCONTENT:
      case LB_GETCOUNT: case LB_GETCURSEL: case LB_SETCURSEL: case LB_GETTEXT: case LB_GETTEXTLEN:
      case LB_GETITEMDATA: case LB_SETITEMDATA: case LB_FINDSTRINGEXACT:
        return DefWindowProcA(hwnd, msg, wParam, lParam);  // list-box messages mean nothing here
    }
  }
  switch (msg) {
    case LB_ADDSTRING:
      return AddItem(c, TextArg(lParam));
    case LB_INSERTSTRING: {
      size_t at = static_cast<int>(wParam) == -1 ? c.items.size() : static_cast<size_t>(wParam);
      if (at > c.items.size()) return err;
      c.items.insert(c.items.begin() + static_cast<std::ptrdiff_t>(at), ListItem{TextArg(lParam), 0});
      if (c.selection >= static_cast<int>(at)) ++c.selection;
      Show(c);
      return static_cast<LRESULT>(at);
    }
    case LB_DELETESTRING: {
      if (!InRange(c, wParam)) return err;
      int at = static_cast<int>(wParam);
      c.items.erase(c.items.begin() + at);
      if (c.selection == at)
        c.selection = -1;
      else if (c.selection > at)
        --c.selection;
      Show(c);
      return static_cast<LRESULT>(c.items.size());
    }
    case LB_RESETCONTENT:
      c.items.clear();
      c.selection = -1;
      Show(c);
      return 0;
    case LB_GETCOUNT:
      return static_cast<LRESULT>(c.items.size());
    case LB_GETCURSEL:
      return c.selection >= 0 ? c.selection : err;
    case LB_SETCURSEL:
      // -1 removes the selection and still answers LB_ERR, as the list box always has;
      // another bad index leaves it.
      return SetSelection(c, wParam, static_cast<int>(wParam) == -1, LB_ERR);
    case LB_GETTEXT: {
      // The caller's buffer has no size: it must hold LB_GETTEXTLEN + 1 characters.
      if (!InRange(c, wParam) || !lParam) return err;
      const std::string& t = c.items[wParam].text;
      std::memcpy(reinterpret_cast<char*>(lParam), t.c_str(), t.size() + 1);
      return static_cast<LRESULT>(t.size());
    }
    case LB_GETTEXTLEN:
      return InRange(c, wParam) ? static_cast<LRESULT>(c.items[wParam].text.size()) : err;
    case LB_GETITEMDATA:
      return InRange(c, wParam) ? c.items[wParam].data : err;
    case LB_SETITEMDATA:
      if (!InRange(c, wParam)) return err;
      c.items[wParam].data = lParam;
      return list ? LB_OKAY : CB_OKAY;
    case LB_FINDSTRINGEXACT: {
      // Searches from the item after `start` (the first item for -1) and wraps around.
      size_t n = c.items.size();
      if (!n || !lParam) return err;
      std::string t = TextArg(lParam);
      size_t start = (static_cast<int>(wParam) < 0 || static_cast<size_t>(wParam) >= n) ? 0 : wParam + 1;
      for (size_t k = 0; k < n; ++k) {
        size_t i = (start + k) % n;
        if (CompareNoCase(c.items[i].text, t) == 0) return static_cast<LRESULT>(i);
      }
      return err;
    }
    case WM_SETREDRAW:
      c.redraw = wParam != 0;
      Show(c);
      return 0;
    case LBX_CLICK: {
      if (!IsWindowEnabled(hwnd) || !InRange(c, wParam)) return 0;
      SetFocus(hwnd);
      if (!ControlOf(hwnd)) return 0;
      int id = c.id;
      bool changed = Select(c, static_cast<int>(wParam));
      bool notify = c.Notifies();
      if (changed && notify) Notify(hwnd, id, LBN_SELCHANGE);
      if (lParam && notify && ControlOf(hwnd)) Notify(hwnd, id, LBN_DBLCLK);
      return 0;
    }
    case CBX_PICK: {
      if (!IsWindowEnabled(hwnd) || !InRange(c, wParam)) return 0;
      SetFocus(hwnd);
      if (!ControlOf(hwnd)) return 0;
      int id = c.id;
      bool changed = Select(c, static_cast<int>(wParam));
      // The choice is confirmed before the change is announced: a procedure that reads
      // the selection on CBN_SELENDOK and rebuilds its lists on every other command
      // thereby sees the new entry.
      Notify(hwnd, id, CBN_SELENDOK);
      if (changed && ControlOf(hwnd)) Notify(hwnd, id, CBN_SELCHANGE);
      return 0;
    }
    case WM_KEYDOWN: {
      int row = c.selection;
      switch (wParam) {
        case VK_UP: row = row < 0 ? 0 : row - 1; break;
        case VK_DOWN: row = row + 1; break;
        case VK_HOME: row = 0; break;
        case VK_END: row = static_cast<int>(c.items.size()) - 1; break;
        default: return 0;
      }
      if (!InRange(c, static_cast<WPARAM>(row)) || row == c.selection) return 0;
      if (list) {
        int id = c.id;
        bool notify = c.Notifies();
        Select(c, row);
        if (notify) Notify(hwnd, id, LBN_SELCHANGE);
      } else {
        PostMessageA(hwnd, CBX_PICK, static_cast<WPARAM>(row), 0);
      }
      return 0;
    }
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

bool Control::IsAuto() const {
  DWORD type = style & BS_TYPEMASK;
  return type == BS_AUTOCHECKBOX || type == BS_AUTORADIOBUTTON;
}
bool Control::Sorted() const {
  return kind == ControlKind::ListBox ? (style & LBS_SORT) != 0 : (style & CBS_SORT) != 0;
}
bool Control::Notifies() const { return kind != ControlKind::ListBox || (style & LBS_NOTIFY) != 0; }

ControlKind KindOf(DialogControlClass cls, DWORD style) {
  switch (cls) {
    case DialogControlClass::Button:
      switch (style & BS_TYPEMASK) {
        case BS_DEFPUSHBUTTON: return ControlKind::DefPushButton;
        case BS_CHECKBOX: case BS_AUTOCHECKBOX: return ControlKind::CheckBox;
        case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON: return ControlKind::RadioButton;
        case BS_GROUPBOX: return ControlKind::GroupBox;
        default: return ControlKind::PushButton;
      }
    case DialogControlClass::Static: return ControlKind::Static;
    case DialogControlClass::Edit: return ControlKind::Edit;
    case DialogControlClass::ListBox: return ControlKind::ListBox;
    case DialogControlClass::ComboBox: return ControlKind::ComboBox;
  }
  return ControlKind::Static;
}

LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
    auto* c = static_cast<Control*>(cs->lpCreateParams);
    c->hwnd = hwnd;
    RegisterControl(c);
    return TRUE;
  }
  Control* c = ControlOf(hwnd);
  if (!c) return DefWindowProcA(hwnd, msg, wParam, lParam);
  LRESULT result = 0;
  if (HandleText(*c, hwnd, msg, wParam, lParam, &result)) return result;
  switch (msg) {
    case WM_NCDESTROY:
      UnregisterControl(c);
      return 0;
    case WM_ENABLE:
    case WM_SHOWWINDOW:
      // The window's style already holds the new state.
      Show(*c);
      return 0;
  }
  switch (c->kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
      return ButtonMessage(*c, hwnd, msg, wParam, lParam);
    case ControlKind::Edit:
      return EditMessage(*c, hwnd, msg, wParam, lParam);
    case ControlKind::ListBox:
    case ControlKind::ComboBox:
      return ListMessage(*c, hwnd, msg, wParam, lParam);
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

std::string ToUtf8(const std::string& latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char ch : latin1) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::string WithoutMnemonics(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') out += text[++i];
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace win32::dialog
