// Message boxes as GTK windows: an icon, the text and the buttons of the box's type. The
// box runs its own loop, which keeps dispatching the thread's messages, with its owner
// disabled, until a button is pressed. Without GTK on the calling thread the box is
// written to standard error and answers its default button.
#include <gtk/gtk.h>

#include <cstdio>
#include <vector>

#include "dialog_internal.h"
#include "user_internal.h"
#include "win32/dialog.h"
#include "win32/kernel.h"
#include "win32_gtk.h"

namespace win32_gtk {
namespace {

// Lives on the stack of ShowMessageBox, and the signal handlers hold its address, so the window
// must be destroyed before that function returns. A result of 0 means the box is still open.
struct OpenBox {
  MessageBoxView view;
  int result = 0;
  int escape = 0;  // what Esc and the close box answer; 0: they do nothing
  int enter = 0;   // what Enter answers
};
// The boxes now open, innermost last: a message dispatched by one box's loop may open another.
std::vector<OpenBox*> g_open;

// The first answer wins and later ones are ignored. A result of 0 is ignored too, which is how Esc
// does nothing in a Yes/No box.
void Answer(OpenBox* box, int result) {
  if (!result || box->result) return;
  box->result = result;
  PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);  // wakes the box's loop
}

// The buttons and results vectors run in parallel, so the button's index finds its answer.
void OnButton(GtkButton* button, gpointer data) {
  auto* box = static_cast<OpenBox*>(data);
  for (size_t i = 0; i < box->view.buttons.size(); ++i)
    if (box->view.buttons[i] == GTK_WIDGET(button)) Answer(box, box->view.results[i]);
}

// Returning TRUE keeps GTK from handling Esc and Enter as well; other keys, such as Tab, pass on
// to it.
gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* box = static_cast<OpenBox*>(data);
  if (event->keyval == GDK_KEY_Escape) {
    Answer(box, box->escape);
    return TRUE;
  }
  if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
    // Enter presses the focused button, or the default one.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(box->view.window));
    // With the focus moved to No, Enter thus answers IDNO even if Yes is the default.
    for (size_t i = 0; i < box->view.buttons.size(); ++i)
      if (box->view.buttons[i] == focus) {
        Answer(box, box->view.results[i]);
        return TRUE;
      }
    Answer(box, box->enter);
    return TRUE;
  }
  return FALSE;
}

// TRUE stops GTK from destroying the window; ShowMessageBox does that itself once its loop has
// ended.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* box = static_cast<OpenBox*>(data);
  Answer(box, box->escape);
  return TRUE;
}

const char* IconName(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return "dialog-error";
    case MB_ICONEXCLAMATION: return "dialog-warning";
    case MB_ICONQUESTION: return "dialog-question";
    case MB_ICONASTERISK: return "dialog-information";
    default: return nullptr;
  }
}

}  // namespace

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  // Here there is nobody to ask, so the function returns at once without running a loop.
  if (!Available()) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    return win32::user::DefaultMessageBoxResult(type);
  }
  struct Choice {
    const char* label;
    int result;
  };
  std::vector<Choice> choices;
  OpenBox box;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      choices = {{"OK", IDOK}, {"Cancel", IDCANCEL}};
      box.escape = IDCANCEL;
      break;
    // escape stays 0, so neither Esc nor the close box answers and the window gets no close
    // button: the user has to choose.
    case MB_YESNO:
      choices = {{"_Yes", IDYES}, {"_No", IDNO}};
      break;
    default:
      choices = {{"OK", IDOK}};
      box.escape = IDOK;
      break;
  }
  box.enter = win32::user::DefaultMessageBoxResult(type);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  box.view.window = window;
  gtk_window_set_title(GTK_WINDOW(window), win32::dialog::ToUtf8(caption).c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_deletable(GTK_WINDOW(window), box.escape != 0);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  if (GtkWidget* ownerWindow = WidgetOf(owner))
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(ownerWindow));

  GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(outer), 12);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  if (const char* icon = IconName(type)) {
    box.view.image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(box.view.image, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), box.view.image, FALSE, FALSE, 0);
  }
  GtkWidget* label = gtk_label_new(win32::dialog::ToUtf8(text).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(outer), row, TRUE, TRUE, 0);
  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(buttons), 6);
  GtkWidget* defaultButton = nullptr;
  for (const Choice& c : choices) {
    GtkWidget* b = gtk_button_new_with_mnemonic(c.label);
    gtk_widget_set_size_request(b, 80, -1);
    g_signal_connect(b, "clicked", G_CALLBACK(OnButton), &box);
    gtk_box_pack_start(GTK_BOX(buttons), b, FALSE, FALSE, 0);
    box.view.buttons.push_back(b);
    box.view.results.push_back(c.result);
    // The default button is found by its result, so it agrees with what Enter answers.
    if (c.result == box.enter) defaultButton = b;
  }
  gtk_box_pack_start(GTK_BOX(outer), buttons, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), outer);
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKey), &box);
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), &box);
  gtk_widget_show_all(window);
  // The focus is set explicitly, as otherwise GTK would pick the first button.
  if (defaultButton) gtk_window_set_focus(GTK_WINDOW(window), defaultButton);
  gtk_window_present(GTK_WINDOW(window));

  // Remembers whether this box did the disabling; an owner that was already disabled, say by an
  // outer box, must stay so afterwards.
  bool disableOwner = owner && IsWindowEnabled(owner);
  if (disableOwner) EnableWindow(owner, FALSE);
  g_open.push_back(&box);
  // The handlers only store the result, and it is tested between messages. GetMessageA may be
  // waiting when a button is pressed, hence the WM_NULL that Answer posts.
  while (!box.result) {
    MSG msg;
    // 0 means WM_QUIT and a negative value an error; both end the box, since no further answer
    // could arrive.
    BOOL r = GetMessageA(&msg, nullptr, 0, 0);
    if (r <= 0) {
      // A quit ends the box with its default answer and is left for the loop outside.
      if (r == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      box.result = box.enter;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // The pointer must leave the list before box goes out of scope, or CurrentMessageBox would
  // return a dead view.
  std::erase(g_open, &box);
  // The owner is enabled before the window goes, so that it can take the focus back.
  if (disableOwner) EnableWindow(owner, TRUE);
  gtk_widget_destroy(window);
  // Lets GTK process the destruction now, as the caller may not return to a message loop for a
  // while.
  Pump();
  return box.result;
}

// The view belongs to the running ShowMessageBox call, so the pointer is good only while that box
// is open.
const MessageBoxView* CurrentMessageBox() { return g_open.empty() ? nullptr : &g_open.back()->view; }

}  // namespace win32_gtk
