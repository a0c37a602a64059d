// The network dialogs shown under GTK with the texts a player meets: every control lies in
// the client area at its dialog-unit rectangle, none covers another, each is drawn, and each
// text has room at the dialog font. A screenshot of each view is saved for a person to see.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "../support/png_writer.h"
#include "../support/screen_area.h"
#include "NetStage.h"
#include "netconnect.h"
#include "user_internal.h"
#include "win32/resources.h"
#include "win32_gtk.h"

namespace {

// Builds each network dialog from its template, fills it with sample texts and compares what GTK
// lays out and draws with that template. Each View names a dialog and a function to fill it, and
// the test runs once per view. The dialogs get a procedure that only accepts WM_INITDIALOG, so
// their contents come from the fill functions and not from the program's logic. Template
// rectangles are in dialog units and are mapped to pixels before they are compared. The pixels are
// taken from the screen, so the window has to be mapped and drawn before the shot.
INT_PTR CALLBACK DoNothing(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

void AddLines(HWND dlg, int id, std::initializer_list<const char*> lines) {
  for (const char* s : lines) SendDlgItemMessageA(dlg, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  // With the first line selected, the picture also shows how a highlighted row looks.
  SendDlgItemMessageA(dlg, id, LB_SETCURSEL, 0, 0);
}

void Show(HWND dlg, int id, bool shown) { ShowWindow(GetDlgItem(dlg, id), shown ? SW_SHOW : SW_HIDE); }

// Index 0 is the player at this computer and index 1 the opponent, so the two names change places
// between the host's view and the guest's.
void FillStage(HWND dlg, bool host) {
  SetDlgItemTextA(dlg, IDC_STAGE_NAME + 0, host ? "Marguerite" : "Tobias Lind");
  SetDlgItemTextA(dlg, IDC_STAGE_NAME + 1, host ? "Tobias Lind" : "Marguerite");
  SetDlgItemTextA(dlg, IDC_STAGE_SLOT + 1, "Tobias Lind");
  CheckDlgButton(dlg, IDC_STAGE_READY + 0, BST_CHECKED);
  AddLines(dlg, IDC_STAGE_CHATLIST,
           {"<Marguerite> evening! best of seven?", "<Tobias Lind> sure, give me a second",
            "<Marguerite> I'll take the blue side", "<Tobias Lind> ready when you are"});
  SetDlgItemTextA(dlg, IDC_STAGE_CHATEDIT, "good luck");
  SetDlgItemTextA(dlg, IDC_STAGE_STATUS, "Ready?  Flag the checkbox next to your name.");
  // The host has the slot button and Start Game; a guest sees the name text instead.
  Show(dlg, IDC_STAGE_SLOT + 1, host);
  // This text and the slot button occupy the same place, so exactly one of them is shown;
  // SharePlaceByDesign exempts the pair from the overlap check.
  Show(dlg, IDC_STAGE_NAME + 1, !host);
  Show(dlg, IDC_STAGE_STARTGAME, host);
}

struct View {
  const char* name;  // of the screenshot
  int dialog;
  // Runs before the dialog is shown, so the first layout already has the texts.
  std::function<void(HWND)> fill;
};

// GoogleTest finds this through the argument's type and prints the view's name in its messages,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const View& v, std::ostream* os) { *os << v.name; }

const View kViews[] = {
    {"connect", IDD_MULTIPLAYER_CONNECT,
     [](HWND d) {
       SetDlgItemTextA(d, IDC_PLAYER_NAME_EDIT, "Marguerite Okonkwo");
       AddLines(d, IDC_CONNECTION_LIST,
                {"DirectPlay8 TCP/IP Service Provider", "DirectPlay8 Modem Service Provider",
                 "DirectPlay8 Serial Service Provider", "Wait for Lobby Connection"});
     }},
    {"games_idle", IDD_MULTIPLAYER_GAMES,
     [](HWND d) {
       AddLines(d, IDC_GAMES_LIST, {"Click Start Search to see a list of games.  Click Create to start a new game."});
       EnableWindow(GetDlgItem(d, IDC_JOIN), FALSE);
     }},
    {"games_searching", IDD_MULTIPLAYER_GAMES,
     [](HWND d) {
       SetDlgItemTextA(d, IDC_SEARCH_CHECK, "Searching...");
       CheckDlgButton(d, IDC_SEARCH_CHECK, BST_CHECKED);
       AddLines(d, IDC_GAMES_LIST,
                {"Brisk Harbor Evening (1/2) (3ms)", "Quiet Rink (1/2) (12ms)", "Friday Night Puck (2/2) (41ms)"});
     }},
    {"create", IDD_MULTIPLAYER_CREATE,
     [](HWND d) { SetDlgItemTextA(d, IDC_EDIT_SESSION_NAME, "Brisk Harbor Evening"); }},
    {"lobby_wait", IDD_LOBBY_WAIT_STATUS,
     [](HWND d) { SetDlgItemTextA(d, IDC_WAIT_TEXT, "Waiting for lobby connection..."); }},
    {"stage_host", IDD_MULTIPLAYER_STAGE, [](HWND d) { FillStage(d, true); }},
    {"stage_guest", IDD_MULTIPLAYER_STAGE, [](HWND d) { FillStage(d, false); }},
    // The longest texts a peer can send: the dialogs keep their size and cut the lines.
    {"games_long_names", IDD_MULTIPLAYER_GAMES,
     [](HWND d) {
       static const std::string names[] = {std::string(185, 'W') + " (1/2) (3ms)",
                                           "Quiet Rink " + std::string(180, 'm') + " (1/2) (12ms)",
                                           std::string(190, 'i') + " (2/2) (4ms)"};
       AddLines(d, IDC_GAMES_LIST, {names[0].c_str(), names[1].c_str(), names[2].c_str()});
     }},
    {"stage_long_chat", IDD_MULTIPLAYER_STAGE,
     [](HWND d) {
       FillStage(d, true);
       static const std::string line = "<Tobias Lind> " + std::string(507, 'W');
       AddLines(d, IDC_STAGE_CHATLIST, {line.c_str()});
     }},
};

class NetDialogsGtk : public ::testing::TestWithParam<View> {
 protected:
  static void SetUpTestSuite() {
    // Templates are looked up by number later, so they have to be registered before the first
    // view; once for the whole suite is enough.
    RegisterNetConnectDialogs();
    RegisterStageDialog();
  }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a machine without a display reports the
    // views as skipped, not failed.
    if (!win32_gtk::Available()) GTEST_SKIP() << "no display";
  }

  // Runs the thread's messages, and so GTK, for a while.
  static void Settle(int ms) {
    // Runs for the full time even when no message comes. Messages are peeked and not waited for,
    // as a blocking wait could outlast the deadline, and the short sleep keeps an idle loop from
    // using up the processor.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      MSG msg;
      if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      } else {
        Sleep(2);
      }
    }
  }

  // The widget of a control as the dialog's layout holds it.
  static GtkWidget* Placed(HWND ctl) {
    // A control's own widget may sit inside wrappers, such as a list in a scrolled window.
    // Climbing until the parent is the GtkFixed gives the outermost one, whose allocation is the
    // control's rectangle. A null widget stays null.
    GtkWidget* w = win32_gtk::WidgetOf(ctl);
    while (w && gtk_widget_get_parent(w) && !GTK_IS_FIXED(gtk_widget_get_parent(w))) w = gtk_widget_get_parent(w);
    return w;
  }

  // The label that shows a control's text, if it has one.
  static GtkLabel* LabelOf(GtkWidget* w) {
    // Goes down through single-child containers, so a label inside an event box or a button is
    // found as well. An empty container, or a widget of another kind, gives null.
    if (GTK_IS_LABEL(w)) return GTK_LABEL(w);
    if (GTK_IS_BIN(w)) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
      return child ? LabelOf(child) : nullptr;
    }
    return nullptr;
  }
};

bool Overlap(const DialogItemTemplate& a, const DialogItemTemplate& b) {
  // The comparisons are strict, so controls that only touch do not overlap: one spanning 0 to 10
  // and another starting at 10 fail the test 10 < 10.
  return a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
}
bool IsGroupBox(const DialogItemTemplate& c) {
  // The button types are values in a masked field, not single bits, so the type must be compared
  // whole.
  return c.controlClass == DialogControlClass::Button && (c.style & BS_TYPEMASK) == BS_GROUPBOX;
}
bool Holds(const DialogItemTemplate& box, const DialogItemTemplate& c) {
  // Shared edges count as inside. The order of the arguments matters, which is why the caller asks
  // both ways round.
  return IsGroupBox(box) && c.x >= box.x && c.y >= box.y && c.x + c.cx <= box.x + box.cx && c.y + c.cy <= box.y + box.cy;
}
bool SharePlaceByDesign(const DialogItemTemplate& a, const DialogItemTemplate& b) {
  // Asked in both orders, so it does not matter which of the two the template lists first.
  auto pair = [](int x, int y) { return x == IDC_STAGE_NAME + 1 && y == IDC_STAGE_SLOT + 1; };
  return pair(a.id, b.id) || pair(b.id, a.id);
}

TEST_P(NetDialogsGtk, EveryControlIsInPlaceDrawnAndHasRoomForItsText) {
  const View& view = GetParam();
  const auto* t = static_cast<const DialogTemplate*>(Win32FindDialog(MAKEINTRESOURCEA(view.dialog)));
  ASSERT_TRUE(t);
  HWND dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(view.dialog), nullptr, DoNothing, 0);
  ASSERT_TRUE(dlg);
  view.fill(dlg);
  ShowWindow(dlg, SW_SHOW);
  GtkWidget* window = win32_gtk::WidgetOf(dlg);
  ASSERT_TRUE(window);
  for (int i = 0; i < 300 && !gtk_widget_get_mapped(window); ++i) Settle(10);
  Settle(400);

  // Controls in the client area, and no two in one place unless a group box holds one.
  for (size_t i = 0; i < t->items.size(); ++i) {
    const DialogItemTemplate& a = t->items[i];
    EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.cx <= t->cx && a.y + a.cy <= t->cy) << a.id << " " << a.text;
    for (size_t j = i + 1; j < t->items.size(); ++j) {
      const DialogItemTemplate& b = t->items[j];
      if (Overlap(a, b) && !Holds(a, b) && !Holds(b, a) && !SharePlaceByDesign(a, b))
        ADD_FAILURE() << view.name << ": " << a.id << " \"" << a.text << "\" overlaps " << b.id << " \"" << b.text
                      << "\"";
    }
  }

  RECT size{0, 0, t->cx, t->cy};
  MapDialogRect(dlg, &size);
  GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(window));
  GtkAllocation fa;
  gtk_widget_get_allocation(fixed, &fa);
  EXPECT_EQ(fa.width, size.right);
  // The window may come out taller than the template: the layout measures a wrapping text
  // at its narrowest, one word a line. It is never shorter.
  EXPECT_GE(fa.height, size.bottom);

  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(fixed), &ox, &oy);
  const std::vector<uint8_t> rgba = ScreenArea(ox + fa.x, oy + fa.y, fa.width, fa.height);
  ASSERT_FALSE(rgba.empty());
  EXPECT_TRUE(WriteRgbaPng(std::string(NETDIALOGS_SCREENSHOT_DIR) + "/" + view.name + ".png", rgba, fa.width,
                           fa.height));

  std::vector<HWND> children = win32::user::ChildWindows(dlg);
  ASSERT_EQ(children.size(), t->items.size());
  for (size_t i = 0; i < t->items.size(); ++i) {
    const DialogItemTemplate& item = t->items[i];
    HWND ctl = children[i];
    ASSERT_EQ(GetDlgCtrlID(ctl), item.id);
    std::string what = std::string(view.name) + ": " + std::to_string(item.id) + " \"" + item.text + "\"";
    RECT r{item.x, item.y, item.x + item.cx, item.y + item.cy};
    MapDialogRect(dlg, &r);
    GtkWidget* w = Placed(ctl);
    ASSERT_TRUE(w) << what;
    if (!gtk_widget_get_visible(w)) continue;

    // The widget keeps the template's rectangle: it has not grown to fit its contents.
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    EXPECT_EQ(a.x - fa.x, r.left) << what;
    EXPECT_EQ(a.y - fa.y, r.top) << what;
    EXPECT_EQ(a.width, r.right - r.left) << what;
    EXPECT_EQ(a.height, r.bottom - r.top) << what;

    // Something is drawn inside: text, a frame, a box.
    int lo = 255, hi = 0;
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, fa.height); ++y)
      for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, fa.width); ++x) {
        const uint8_t* p = &rgba[(size_t(y) * fa.width + x) * 4];
        int lum = (p[0] * 3 + p[1] * 6 + p[2]) / 10;
        lo = std::min(lo, lum);
        hi = std::max(hi, lum);
      }
    EXPECT_GT(hi - lo, 60) << what << " is not drawn";

    // The text on one line at the dialog font fits the label's room.
    GtkLabel* label = LabelOf(win32_gtk::WidgetOf(ctl));
    if (item.controlClass == DialogControlClass::Static && label && *gtk_label_get_text(label)) {
      PangoLayout* layout = gtk_widget_create_pango_layout(GTK_WIDGET(label), gtk_label_get_text(label));
      int tw = 0, th = 0;
      pango_layout_get_pixel_size(layout, &tw, &th);
      g_object_unref(layout);
      GtkAllocation la;
      gtk_widget_get_allocation(GTK_WIDGET(label), &la);
      EXPECT_LE(tw, la.width) << what << " is cut off: \"" << gtk_label_get_text(label) << "\"";
      EXPECT_LE(th, la.height) << what << " is cut off below: \"" << gtk_label_get_text(label) << "\"";
    }

    // A group box's caption sits clear of the controls it holds.
    if (IsGroupBox(item) && GTK_IS_FRAME(w)) {
      GtkWidget* caption = gtk_frame_get_label_widget(GTK_FRAME(w));
      if (!caption) continue;
      GtkAllocation ca;
      gtk_widget_get_allocation(caption, &ca);
      for (size_t j = 0; j < t->items.size(); ++j) {
        if (j == i || !Holds(item, t->items[j])) continue;
        RECT cr{t->items[j].x, t->items[j].y, t->items[j].x + t->items[j].cx, t->items[j].y + t->items[j].cy};
        MapDialogRect(dlg, &cr);
        bool clear = cr.top >= ca.y - fa.y + ca.height || cr.left >= ca.x - fa.x + ca.width ||
                     cr.right <= ca.x - fa.x;
        EXPECT_TRUE(clear) << what << "'s caption covers \"" << t->items[j].text << "\"";
      }
    }
  }
  DestroyWindow(dlg);
  Settle(50);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, NetDialogsGtk, ::testing::ValuesIn(kViews),
                         [](const ::testing::TestParamInfo<View>& info) { return std::string(info.param.name); });

}  // namespace
