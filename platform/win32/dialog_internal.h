// Internal interface of the dialog layer: the state of every dialog and control, and the
// view that shows it (the GTK backend). Game code never includes it.
//
// The model is the truth: every control message reads and changes it, on the thread
// that owns the dialog. The view only shows it and turns user input into messages
// posted to that thread's queue, so a dialog behaves the same with and without a view.
#pragma once

#include <string>
#include <vector>

#include "win32/dialog.h"
#include "win32/types.h"
#include "win32/user.h"

namespace win32::dialog {

enum class ControlKind {
  Static,
  GroupBox,
  PushButton,
  DefPushButton,
  CheckBox,      // BS_CHECKBOX / BS_AUTOCHECKBOX, drawn as a push button with BS_PUSHLIKE
  RadioButton,   // BS_RADIOBUTTON / BS_AUTORADIOBUTTON
  Edit,
  ListBox,
  ComboBox,      // drop-down list
};

struct ListItem {
  std::string text;
  LPARAM data = 0;
};

struct Control {
  HWND hwnd = nullptr;
  HWND dialog = nullptr;
  ControlKind kind = ControlKind::Static;
  int id = -1;
  DWORD style = 0;        // the template's style, class bits included
  RECT rect{};            // pixels, in the dialog's client area
  std::string text;       // static, button and edit text
  size_t caret = 0;       // edit: insertion point
  size_t limit = 32767;   // edit: most characters it holds (EM_LIMITTEXT)
  int check = BST_UNCHECKED;
  std::vector<ListItem> items;  // list and combo boxes
  int selection = -1;
  bool redraw = true;     // WM_SETREDRAW
  void* view = nullptr;   // the view's widget data

  bool IsAuto() const;    // an auto check box or auto radio button
  bool Sorted() const;
  bool Notifies() const;  // list box with LBS_NOTIFY
};

struct Dialog {
  HWND hwnd = nullptr;
  HWND owner = nullptr;
  DLGPROC proc = nullptr;
  const DialogTemplate* dialogTemplate = nullptr;
  SIZE baseUnits{};       // average character width and height of the dialog font
  std::vector<Control*> controls;  // tab order; owned by the controls' windows
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  bool started = false;    // the procedure hears messages from WM_INITDIALOG on
  HWND lastFocus = nullptr;  // focus to give back when the dialog is activated
  HICON icons[2] = {nullptr, nullptr};
  void* view = nullptr;   // the view's window data
};

// The dialog or control behind a window (nullptr for any other window).
Dialog* DialogOf(HWND hWnd);
Control* ControlOf(HWND hWnd);
// A dialog's controls in tab order, as they are now.
std::vector<Control*> DialogControls(const Dialog& dialog);
// Controls join their dialog when their window is made and leave it when it goes.
void RegisterControl(Control* control);
void UnregisterControl(Control* control);

ControlKind KindOf(DialogControlClass controlClass, DWORD style);
LRESULT CALLBACK ControlProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// What a view shows. Every call is made on the thread that owns the dialog.
class View {
 public:
  virtual ~View() = default;
  // True when the view shows dialogs made on the calling thread.
  virtual bool Active() = 0;
  // Size of the screen dialogs are centred on.
  virtual SIZE ScreenSize() = 0;
  // Average character width and height of a font, as a dialog measures them.
  virtual SIZE BaseUnits(const char* fontName, WORD pointSize) = 0;
  virtual void CreateDialogView(Dialog& dialog) = 0;
  virtual void DestroyDialogView(Dialog& dialog) = 0;
  // Caption, visibility, enabled state or icons of the dialog changed.
  virtual void UpdateDialog(Dialog& dialog) = 0;
  // Anything about the control changed; the view shows it anew.
  virtual void UpdateControl(Control& control) = 0;
  // The control's window is going before its dialog's.
  virtual void DestroyControlView(Control& control) = 0;
  // The focus moved to this control of the dialog.
  virtual void FocusControl(Dialog& dialog, Control* control) = 0;
};
void SetView(View* view);
// The installed view when it is active on the calling thread, else nullptr.
View* CurrentView();

// Base units of a font without a view: the metrics of the usual 8-point dialog font,
// scaled with the point size.
SIZE ModelBaseUnits(WORD pointSize);

// Private messages the view posts to a control for mouse input, handled when dispatched.
// LBX_CLICK: a row of a list box was clicked (wParam row, lParam 1 for a double click).
// CBX_PICK: an entry of a combo box's drop-down list was chosen (wParam row).
constexpr UINT LBX_CLICK = 0x7F00;
constexpr UINT CBX_PICK = 0x7F01;

// Control text in the view's encoding: the model keeps single bytes (Latin-1).
std::string ToUtf8(const std::string& latin1);
// A label without its mnemonic markers ("&Adapter:" -> "Adapter:", "&&" -> "&").
std::string WithoutMnemonics(const std::string& text);

}  // namespace win32::dialog
