// Dialogs and message boxes on a display (Xvfb): the GTK windows show the model, and real
// X input reaches the dialog procedure as the messages the game expects.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "dialog_fixture.h"
#include "win32/resources.h"
#include "win32_gtk.h"

using namespace dialog_test;

namespace {

// Opens dialogs and message boxes on a live X display and checks that three things agree: the
// answers of the window-message API, the state of the GTK widgets, and the commands the dialog
// procedure has recorded in script.commands. Input comes either from xdotool as real X events or
// from GTK calls such as gtk_button_clicked, and in both cases a message loop has to run before
// the result is checked. The fixture holds a file lock for the length of a test. The message box
// test blocks inside MessageBoxA, so a timer callback presses the button and passes its findings
// back through globals.
class GtkDialog : public DialogTest {
 protected:
  // The tests of this suite run as separate processes on one X display; one at a time
  // owns it, so that no window covers another's and no input goes astray.
  void SetUp() override {
    // The skip returns from here before the lock is opened. TearDown still runs after a skip,
    // which is why lock_ starts at -1 and is tested before close.
    if (!win32_gtk::Available()) GTEST_SKIP() << "no display";
    lock_ = open("display.lock", O_CREAT | O_RDWR, 0600);
    ASSERT_GE(lock_, 0);
    // Blocks until the process holding the lock lets go. The path is relative, so processes
    // exclude one another when they share a working directory.
    ASSERT_EQ(flock(lock_, LOCK_EX), 0);
    DialogTest::SetUp();
  }
  void TearDown() override {
    // The order matters: the windows are torn down and GTK's pending work is run while the display
    // is still ours. Closing the descriptor releases the lock and lets the next process in.
    DialogTest::TearDown();
    win32_gtk::Pump();
    if (lock_ >= 0) close(lock_);
  }
  int lock_ = -1;

  // Runs the thread's messages (and so GTK) for a while.
  void Settle(HWND dlg, int ms = 150) { RunUntil(dlg, [] { return false; }, ms); }

  GtkWidget* Shown(HWND dlg) {
    ShowWindow(dlg, SW_SHOW);
    GtkWidget* window = win32_gtk::WidgetOf(dlg);
    EXPECT_TRUE(window);
    // Being mapped does not mean being laid out and painted, so a further 300 ms of message
    // handling follows. Tests read allocations and screen pixels right after this. A null window
    // is a non-fatal failure here, so callers assert on the result.
    RunUntil(dlg, [&] { return window && gtk_widget_get_mapped(window); });
    Settle(dlg, 300);
    return window;
  }

  // The widget of a control as the dialog's layout holds it.
  static GtkWidget* Placed(HWND ctl) {
    // WidgetOf may give a widget that sits inside a wrapper. The loop climbs until the parent is
    // the GtkFixed, so the result is the widget that carries the control's position and size. Null
    // stays null.
    GtkWidget* w = win32_gtk::WidgetOf(ctl);
    while (w && gtk_widget_get_parent(w) && !GTK_IS_FIXED(gtk_widget_get_parent(w))) w = gtk_widget_get_parent(w);
    return w;
  }

  // Screen position of a point of a widget.
  static POINT OnScreen(GtkWidget* w, int x, int y) {
    // Goes through the toplevel, whose GDK window knows its place on the screen; the widget must
    // therefore be realized. Example: point (10, 5) of a widget at (40, 30) in a toplevel with
    // origin (200, 100) gives (250, 135).
    GtkWidget* top = gtk_widget_get_toplevel(w);
    int tx = 0, ty = 0, ox = 0, oy = 0;
    gtk_widget_translate_coordinates(w, top, x, y, &tx, &ty);
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    return POINT{ox + tx, oy + ty};
  }

  static void Xdotool(const std::string& args) {
    // The arguments pass through a shell, so text with spaces needs its own quotes. A failed
    // ASSERT leaves just this helper; the calling test goes on.
    ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
  }
  static void ClickAt(POINT p, bool twice = false) {
    // The two clicks come 50 ms apart, close enough to count as a double click. For (250, 135) the
    // command is "mousemove 250 135 click --repeat 2 --delay 50 1", where the last 1 is the left
    // button.
    Xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click " +
            (twice ? "--repeat 2 --delay 50 " : "") + "1");
  }
  static void ClickWidget(GtkWidget* w) {
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    ClickAt(OnScreen(w, a.width / 2, a.height / 2));
  }
  // Searches the whole record, so an earlier equal command satisfies it as well. Where a repeat
  // matters, the commands have to be counted instead.
  bool Heard(const Command& c) { return std::find(script.commands.begin(), script.commands.end(), c) != script.commands.end(); }
};

TEST_F(GtkDialog, SelectDeviceIsLaidOutFromDialogUnitsAndShowsEveryControl) {
  HWND dlg = Open(SelectDeviceTemplate());
  ASSERT_TRUE(dlg);
  SendDlgItemMessageA(dlg, 1002, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Mesa llvmpipe"));
  SendDlgItemMessageA(dlg, 1002, CB_SETCURSEL, 0, 0);
  CheckDlgButton(dlg, 1016, BST_CHECKED);
  GtkWidget* window = Shown(dlg);
  ASSERT_TRUE(window);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Select Device");

  // The size is in dialog units, which MapDialogRect scales by a quarter of the base width and an
  // eighth of the base height. With base units of 8 by 16, 267 by 121 becomes 534 by 242 pixels.
  RECT size{0, 0, 267, 121};
  MapDialogRect(dlg, &size);
  GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(window));
  GtkAllocation fa;
  gtk_widget_get_allocation(fixed, &fa);
  EXPECT_EQ(fa.width, size.right);
  EXPECT_EQ(fa.height, size.bottom);

  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(fixed), &ox, &oy);
  // Reads the root window, so this is what the screen really shows. The allocation is relative to
  // the GDK window, hence origin plus fa.x and fa.y; pixel (0, 0) of the shot is then the top left
  // corner of the dialog's layout.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), ox + fa.x, oy + fa.y, fa.width,
                                              fa.height);
  ASSERT_TRUE(shot);
  gdk_pixbuf_save(shot, "select_device.png", "png", nullptr, nullptr);
  const guchar* px = gdk_pixbuf_get_pixels(shot);
  int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);

  for (const DialogItemTemplate& item : SelectDeviceTemplate().items) {
    RECT r{item.x, item.y, item.x + item.cx, item.y + item.cy};
    MapDialogRect(dlg, &r);
    HWND ctl = nullptr;
    // Looks for a child with both the expected position and the expected id, because controls may
    // share an id and GetDlgItem would then give the first one. Window rectangles are in screen
    // coordinates, so the client origin is subtracted.
    for (HWND child : win32::user::ChildWindows(dlg)) {
      RECT cr;
      GetWindowRect(child, &cr);
      POINT o{0, 0};
      ClientToScreen(dlg, &o);
      if (cr.left - o.x == r.left && cr.top - o.y == r.top && GetDlgCtrlID(child) == item.id) ctl = child;
    }
    ASSERT_TRUE(ctl) << item.text;
    GtkWidget* w = Placed(ctl);
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    EXPECT_EQ(a.x - fa.x, r.left) << item.text;
    EXPECT_EQ(a.y - fa.y, r.top) << item.text;
    EXPECT_EQ(a.width, r.right - r.left) << item.text;
    bool combo = item.controlClass == DialogControlClass::ComboBox;
    // A combo box's template height includes its dropped-down list, so it says nothing about the
    // height of the closed widget.
    if (!combo) {
      EXPECT_EQ(a.height, r.bottom - r.top) << item.text;
    }

    // Something is drawn inside every control's rectangle: text, a frame, an arrow.
    int lo = 255, hi = 0;
    // For a combo the scan ends at the real widget's lower edge, relative to the layout: with a.y
    // 60, fa.y 10 and height 26 it stops at 76.
    int bottom = combo ? a.y - fa.y + a.height : r.bottom;
    for (int y = r.top; y < std::min<int>(bottom, fa.height); ++y)
      for (int x = r.left; x < std::min<int>(r.right, fa.width); ++x) {
        // Rows are stride bytes apart, which can be more than width times channels because of
        // padding.
        const guchar* p = px + y * stride + x * channels;
        // Weights red, green and blue 3:6:1, so the result stays within 0 to 255; white gives (765
        // + 1530 + 255) / 10 = 255.
        int lum = (p[0] * 3 + p[1] * 6 + p[2]) / 10;
        lo = std::min(lo, lum);
        hi = std::max(hi, lum);
      }
    // A rectangle of one flat colour gives 0, black on white gives 255. If no pixel was scanned,
    // lo and hi keep their start values and the difference of -255 fails too.
    EXPECT_GT(hi - lo, 60) << item.text << " is not drawn";
  }
  g_object_unref(shot);
}

// Typing into an edit, clicking a list row and pressing buttons with real X input: every
// key goes through the queue for the focused control, and the procedure hears commands.
TEST_F(GtkDialog, RealInputReachesTheProcedure) {
  HWND dlg = Open(ConnectTemplate());
  HWND edit = GetDlgItem(dlg, kName), list = GetDlgItem(dlg, kList);
  for (const char* s : {"Wait for Lobby Connection", "DirectPlay8 TCP/IP Service Provider", "IPX"})
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  GtkWidget* window = Shown(dlg);
  ASSERT_TRUE(window);

  int queuedKeys = 0, queuedChars = 0;
  // Has its own loop, not RunUntil, so that it can count the edit's messages as they leave the
  // queue, before IsDialogMessageA uses them up. It gives up after five seconds and asks done()
  // once more for the final answer.
  auto run = [&](auto done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < end) {
      MSG msg;
      if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        Sleep(2);
        continue;
      }
      if (msg.hwnd == edit && msg.message == WM_KEYDOWN) ++queuedKeys;
      if (msg.hwnd == edit && msg.message == WM_CHAR) ++queuedChars;
      // A message that IsDialogMessageA has handled is already translated and dispatched; doing it
      // again would enter characters twice.
      if (!IsDialogMessageA(dlg, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
    return done();
  };

  ClickWidget(win32_gtk::WidgetOf(edit));
  // Focus must have arrived before typing starts, or the first keys would go to another control.
  ASSERT_TRUE(run([&] { return GetFocus() == edit; }));
  Xdotool("type --delay 30 'Bob 7'");
  char text[32] = {};
  EXPECT_TRUE(run([&] {
    GetDlgItemTextA(dlg, kName, text, sizeof text);
    return std::string(text) == "Bob 7";
  })) << text;
  // "Bob 7" has five characters, so exactly five WM_CHAR are expected. Key-downs may be more,
  // since the Shift for the capital B is a key of its own.
  EXPECT_GE(queuedKeys, 5);
  EXPECT_EQ(queuedChars, 5);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(win32_gtk::WidgetOf(edit))), "Bob 7");
  Xdotool("key BackSpace");
  EXPECT_TRUE(run([&] {
    GetDlgItemTextA(dlg, kName, text, sizeof text);
    return std::string(text) == "Bob ";
  }));

  // The second row of the sorted list is "IPX".
  GtkTreeView* tree = GTK_TREE_VIEW(win32_gtk::WidgetOf(list));
  // Row indices start at 0, so 1 is the second row; -1 ends the argument list.
  GtkTreePath* path = gtk_tree_path_new_from_indices(1, -1);
  GdkRectangle cell;
  gtk_tree_view_get_cell_area(tree, path, nullptr, &cell);
  gtk_tree_path_free(path);
  int wx = 0, wy = 0;
  // The cell area is in the coordinates of the tree's inner window. It has to be turned into
  // widget coordinates before OnScreen can translate it.
  gtk_tree_view_convert_bin_window_to_widget_coords(tree, cell.x + 10, cell.y + cell.height / 2, &wx, &wy);
  POINT row = OnScreen(GTK_WIDGET(tree), wx, wy);
  ClickAt(row);
  EXPECT_TRUE(run([&] { return Heard({kList, LBN_SELCHANGE}); }));
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(GetFocus(), list);
  GtkTreeModel* model = nullptr;
  // The caller owns both the list and its paths, so both are freed below.
  GList* rows = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(tree), &model);
  ASSERT_EQ(g_list_length(rows), 1u);
  EXPECT_EQ(gtk_tree_path_get_indices(static_cast<GtkTreePath*>(rows->data))[0], 1);
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  Settle(dlg, 600);  // no double click from the next one
  ClickAt(row, true);
  EXPECT_TRUE(run([&] { return Heard({kList, LBN_DBLCLK}); }));

  // Enter on the list presses the default button; a click presses Cancel.
  Xdotool("key Return");
  EXPECT_TRUE(run([&] { return Heard({IDOK, BN_CLICKED}); }));
  ClickWidget(win32_gtk::WidgetOf(GetDlgItem(dlg, IDCANCEL)));
  EXPECT_TRUE(run([&] { return Heard({IDCANCEL, BN_CLICKED}); }));
  // Shows that neither the double click on the list nor the Cancel click pressed the default
  // button as well: Enter did so once.
  EXPECT_EQ(std::count(script.commands.begin(), script.commands.end(), Command{IDOK, BN_CLICKED}), 1);
}

TEST_F(GtkDialog, WidgetsShowTheModelAndClicksChangeItOnDispatch) {
  HWND dlg = Open(SelectDeviceTemplate());
  for (const char* s : {"HAL", "REF"}) SendDlgItemMessageA(dlg, 1000, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendDlgItemMessageA(dlg, 1000, CB_SETCURSEL, 0, 0);
  CheckDlgButton(dlg, 1016, BST_CHECKED);
  GtkWidget* window = Shown(dlg);
  ASSERT_TRUE(window);
  auto active = [&](int id) {
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(win32_gtk::WidgetOf(GetDlgItem(dlg, id)))) != FALSE;
  };
  EXPECT_TRUE(active(1016));
  EXPECT_FALSE(active(1018));

  // A click is posted; the model and then the widgets change when it is dispatched.
  gtk_button_clicked(GTK_BUTTON(win32_gtk::WidgetOf(GetDlgItem(dlg, 1018))));
  EXPECT_TRUE(active(1016)) << "the widget waits for the model";
  ASSERT_TRUE(RunUntil(dlg, [&] { return Heard({1018, BN_CLICKED}); }));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1018), 1u);
  EXPECT_FALSE(active(1016));
  EXPECT_TRUE(active(1018));
  EXPECT_FALSE(active(1017));

  GtkComboBox* combo = GTK_COMBO_BOX(win32_gtk::WidgetOf(GetDlgItem(dlg, 1000)));
  // Emits the same "changed" signal as a choice by the user, so the notifications must follow
  // through the message loop.
  gtk_combo_box_set_active(combo, 1);
  ASSERT_TRUE(RunUntil(dlg, [&] { return Heard({1000, CBN_SELCHANGE}); }));
  // Checked without further waiting, so this notification must be on record by the time
  // CBN_SELCHANGE is.
  EXPECT_TRUE(Heard({1000, CBN_SELENDOK}));
  EXPECT_EQ(SendDlgItemMessageA(dlg, 1000, CB_GETCURSEL, 0, 0), 1);
  // A sent message takes effect before the call returns, so the widget is checked with no message
  // loop in between.
  SendDlgItemMessageA(dlg, 1000, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(gtk_combo_box_get_active(combo), -1);
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_combo_box_get_model(combo), nullptr), 0);

  EnableWindow(GetDlgItem(dlg, 1003), FALSE);
  EXPECT_FALSE(gtk_widget_get_sensitive(Placed(GetDlgItem(dlg, 1003))));
  ShowWindow(GetDlgItem(dlg, 1004), SW_HIDE);
  EXPECT_FALSE(gtk_widget_get_visible(Placed(GetDlgItem(dlg, 1004))));
  SetWindowTextA(dlg, "Vosterbrandle: Select Device");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Vosterbrandle: Select Device");

  // The program's icon on the dialog.
  Win32Image icon;
  icon.width = icon.height = 32;
  icon.pixels.assign(32 * 32, 0xFF2060C0u);
  Win32RegisterIcon(101, icon);
  HICON h = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101));
  ASSERT_TRUE(h);
  SendMessageA(dlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(h));
  SendMessageA(dlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(h));
  GList* icons = gtk_window_get_icon_list(GTK_WINDOW(window));
  // The big and the small icon count separately, even though both use the same handle.
  ASSERT_EQ(g_list_length(icons), 2u);
  EXPECT_EQ(gdk_pixbuf_get_width(GDK_PIXBUF(icons->data)), 32);
  // Frees the list alone; the pixbufs still belong to the window.
  g_list_free(icons);

  // The staging dialog's controls: texts, a push-like toggle, a check box, list lines.
  HWND stage = Open(ConnectTemplate());
  GtkWidget* stageWindow = Shown(stage);
  ASSERT_TRUE(stageWindow);
  SetDlgItemTextA(stage, kStatus, "Waiting for more players to join.");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(win32_gtk::WidgetOf(GetDlgItem(stage, kStatus)))),
               "Waiting for more players to join.");
  SetDlgItemTextA(stage, kSearch, "Searching...");
  CheckDlgButton(stage, kSearch, BST_CHECKED);
  GtkWidget* search = win32_gtk::WidgetOf(GetDlgItem(stage, kSearch));
  // GtkCheckButton derives from GtkToggleButton, so the first test alone would accept a check box
  // too.
  EXPECT_TRUE(GTK_IS_TOGGLE_BUTTON(search) && !GTK_IS_CHECK_BUTTON(search));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(search)));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(search)), "Searching...");
  gtk_button_clicked(GTK_BUTTON(win32_gtk::WidgetOf(GetDlgItem(stage, kReady))));
  ASSERT_TRUE(RunUntil(stage, [&] { return Heard({kReady, BN_CLICKED}); }));
  EXPECT_EQ(IsDlgButtonChecked(stage, kReady), 1u);
  SetDlgItemTextA(stage, kName, "chat line");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(win32_gtk::WidgetOf(GetDlgItem(stage, kName)))), "chat line");
  HWND chat = GetDlgItem(stage, kList);
  // While redraw is off, the control takes lines and a selection but the tree stays empty. Turning
  // it on must bring over both rows and the selection at once.
  SendMessageA(chat, WM_SETREDRAW, FALSE, 0);
  for (const char* s : {"<Bob> hi", "<Ann> hello"}) SendMessageA(chat, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendMessageA(chat, LB_SETCURSEL, 1, 0);
  GtkTreeView* tree = GTK_TREE_VIEW(win32_gtk::WidgetOf(chat));
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(tree), nullptr), 0) << "redraw is off";
  SendMessageA(chat, WM_SETREDRAW, TRUE, 0);
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(tree), nullptr), 2);
  EXPECT_EQ(gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(tree)), 1);
  // The list's rows follow every kind of edit: lines added at the bottom and dropped at the
  // top (changed row by row), and a line put in the middle or a list emptied (filled anew).
  auto rows = [&] {
    std::vector<std::string> r;
    GtkTreeModel* model = gtk_tree_view_get_model(tree);
    GtkTreeIter it;
    for (bool more = gtk_tree_model_get_iter_first(model, &it); more; more = gtk_tree_model_iter_next(model, &it)) {
      // gtk_tree_model_get hands out a copy of the string that must be freed; a null text counts
      // as an empty line.
      gchar* text = nullptr;
      gtk_tree_model_get(model, &it, 0, &text, -1);
      r.push_back(text ? text : "");
      g_free(text);
    }
    return r;
  };
  auto items = [&] {
    std::vector<std::string> r;
    // LB_GETTEXT is given no buffer size, so any line used in this test must fit in 63 characters
    // plus the terminator.
    char buf[64];
    for (int i = 0; i < SendMessageA(chat, LB_GETCOUNT, 0, 0); ++i) {
      SendMessageA(chat, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
      r.push_back(buf);
    }
    return r;
  };
  const struct {
    const char* what;
    std::function<void()> edit;
    // Number of lines after this edit. The edits build on one another, from 2 lines to 4, 3, 3, 4,
    // 3 and 0, so they can't be reordered alone; index 3, for instance, is the last line just when
    // there are four.
    size_t count;
  } edits[] = {
      {"two added", [&] {
         for (const char* t : {"<Bob> a", "<Bob> b"}) SendMessageA(chat, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
       }, 4},
      {"the top one dropped", [&] { SendMessageA(chat, LB_DELETESTRING, 0, 0); }, 3},
      {"scrolled on by one", [&] {
         SendMessageA(chat, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("<Ann> c"));
         SendMessageA(chat, LB_DELETESTRING, 0, 0);
       }, 3},
      {"one put in the middle", [&] { SendMessageA(chat, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>("<Ann> mid")); }, 4},
      {"the last one dropped", [&] { SendMessageA(chat, LB_DELETESTRING, 3, 0); }, 3},
      {"emptied", [&] { SendMessageA(chat, LB_RESETCONTENT, 0, 0); }, 0},
  };
  for (const auto& e : edits) {
    e.edit();
    EXPECT_EQ(items().size(), e.count) << e.what;
    EXPECT_EQ(rows(), items()) << e.what;
  }

  // The close box asks for Cancel.
  gtk_window_close(GTK_WINDOW(stageWindow));
  EXPECT_TRUE(RunUntil(stage, [&] { return Heard({IDCANCEL, BN_CLICKED}); }));
  // Closing merely sends the command; the dialog lives on until DestroyWindow, after which it has
  // no widget.
  EXPECT_TRUE(IsWindow(stage));
  DestroyWindow(stage);
  EXPECT_FALSE(win32_gtk::WidgetOf(stage));
}

// Negative, so that they can't be mistaken for a button index in BoxCase::press.
constexpr int kEscape = -1, kEnter = -2;

struct BoxCase {
  UINT type;
  // Themed icon name as GtkImage reports it; empty when the box has no icon.
  const char* icon;
  // Labels in display order, with GTK's underscore marking the mnemonic letter.
  std::vector<std::string> labels;
  int press;  // index of the button the user presses, or a key
  int expected;
};

// A timer callback takes no user pointer, so the case at hand and what was seen in the box travel
// through these globals.
BoxCase g_box;
std::string g_seenIcon;
std::vector<std::string> g_seenLabels;
bool g_ownerDisabledDuringBox = false;
HWND g_boxOwner = nullptr;

// Set on the first press, because the timer keeps firing every 100 ms and would otherwise press
// again while the box closes.
bool g_pressed = false;

// Called from the message loop inside MessageBoxA, the one chance to act while that call blocks.
// It does nothing until a box is up, then records the box before pressing, since the press may
// take it down.
void CALLBACK PressInBox(HWND, UINT, UINT_PTR, DWORD) {
  const win32_gtk::MessageBoxView* box = win32_gtk::CurrentMessageBox();
  if (!box || g_pressed) return;
  g_pressed = true;
  const char* name = nullptr;
  if (box->image) gtk_image_get_icon_name(GTK_IMAGE(box->image), &name, nullptr);
  g_seenIcon = name ? name : "";
  g_seenLabels.clear();
  for (GtkWidget* b : box->buttons) g_seenLabels.push_back(gtk_button_get_label(GTK_BUTTON(b)));
  // Has to be read now: the owner is enabled again once MessageBoxA returns.
  g_ownerDisabledDuringBox = g_boxOwner && !IsWindowEnabled(g_boxOwner);
  if (g_box.press >= 0) {
    gtk_button_clicked(GTK_BUTTON(box->buttons.at(g_box.press)));
    return;
  }
  // A real key, with the pointer over the box.
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(box->window), &x, &y);
  std::string cmd = "xdotool mousemove " + std::to_string(x + 20) + " " + std::to_string(y + 20) + " key " +
                    (g_box.press == kEscape ? "Escape" : "Return");
  // The key is sent while this callback holds up the loop; the box gets it after the return.
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
}

TEST_F(GtkDialog, MessageBoxShowsIconAndButtonsAndReturnsThePressedOne) {
  HWND owner = Open(SelectDeviceTemplate());
  Shown(owner);
  const BoxCase cases[] = {
      {MB_OK | MB_ICONERROR, "dialog-error", {"OK"}, 0, IDOK},
      {MB_OKCANCEL | MB_ICONWARNING, "dialog-warning", {"OK", "Cancel"}, 1, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, "dialog-question", {"_Yes", "_No"}, 1, IDNO},
      {MB_YESNO | MB_ICONQUESTION, "dialog-question", {"_Yes", "_No"}, 0, IDYES},
      {MB_OK | MB_ICONINFORMATION, "dialog-information", {"OK"}, 0, IDOK},
      {MB_OKCANCEL | MB_ICONWARNING, "dialog-warning", {"OK", "Cancel"}, kEscape, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2, "", {"_Yes", "_No"}, kEnter, IDNO},
  };
  for (const BoxCase& c : cases) {
    // Must be set before the timer starts. In the last case press is -2, so the callback sends
    // Return, and MB_DEFBUTTON2 makes the second button the default: the answer is IDNO.
    g_box = c;
    g_seenIcon.clear();
    g_pressed = false;
    g_boxOwner = owner;
    // With no window the id argument is ignored, so the returned id is the one KillTimer needs.
    UINT_PTR timer = SetTimer(nullptr, 0, 100, PressInBox);
    EXPECT_EQ(MessageBoxA(owner, "Unable to join game.", "DirectPlay Sample", c.type), c.expected) << c.icon;
    KillTimer(nullptr, timer);
    EXPECT_EQ(g_seenIcon, c.icon);
    EXPECT_EQ(g_seenLabels, c.labels);
    EXPECT_TRUE(g_ownerDisabledDuringBox);
    EXPECT_TRUE(IsWindowEnabled(owner));
    // A box left over here would be taken for the next case's box by the callback.
    EXPECT_FALSE(win32_gtk::CurrentMessageBox());
  }

  // Under the test hook the box is recorded and never shown.
  user_hooks::RecordMessageBoxes(true);
  // With recording on, this supplies the return value, so no timer or press is needed.
  user_hooks::ScriptMessageBoxAnswers({IDNO});
  EXPECT_EQ(MessageBoxA(owner, "Do you want to reject Bob?", "DirectPlay Multiplayer Stage", MB_YESNO), IDNO);
  user_hooks::RecordMessageBoxes(false);
}

}  // namespace
