// The GTK 3 view of the dialog layer. Each dialog is a GTK window with a fixed layout in
// which every control sits at its rectangle in pixels. The model stays the truth: the view
// shows it after every change, and what the user does becomes messages posted to the
// dialog's thread (keys as WM_KEYDOWN / WM_KEYUP for the focused control, clicks as
// BM_CLICK or the list and combo picks), which change the model only when dispatched.
#include <sys/syscall.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "dialog_internal.h"
#include "gtk_keys.h"
#include "user_internal.h"
#include "win32/resources.h"
#include "win32_gtk.h"

namespace win32_gtk {
// Ties the model in dialog_internal.h to GTK widgets through one GtkView, which g_installer
// registers during static initialisation; GTK itself starts only when Active first runs on the
// main thread. Each dialog and control carries its widget record in its view pointer, and the
// signal handlers get the same record as user data. Changes flow out through UpdateDialog and
// UpdateControl. User actions flow back through the static handlers, which undo what GTK has
// already changed before they post a message. The syncing flag keeps the two directions apart, so
// that a change made by the view is not taken for one made by the user.
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type);
}

namespace {

using win32::dialog::Control;
using win32::dialog::ControlKind;
using win32::dialog::Dialog;

// On Linux the main thread's id equals the process id, so this needs no setup and gives the right
// answer even during static initialisation.
bool OnMainThread() { return syscall(SYS_gettid) == getpid(); }

// Created by CreateDialogView and deleted by DestroyDialogView. The signal handlers of the window
// hold a raw pointer to it, so it has to outlive the window.
struct DialogWidgets {
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  HWND hwnd = nullptr;
};

// Created by CreateControl and deleted by DestroyControlView. For most kinds outer and inner are
// the same widget; they differ for a list box (scrolled window around a tree view) and a sunken
// static (frame around a label). Position, visibility and sensitivity go to outer, content and
// focus to inner.
struct ControlWidgets {
  HWND hwnd = nullptr;
  GtkWidget* outer = nullptr;  // what sits in the layout
  GtkWidget* inner = nullptr;  // what takes the input and shows the state
  GtkWidget* label = nullptr;  // the label of a static or a sunken static
  GtkListStore* store = nullptr;
  GtkWidget* radioOff = nullptr;  // hidden partner that holds a radio button's "off"
  // Copy of the rows the widget holds now, in UTF-8. UpdateItems compares against it, so it must
  // change together with the widget's rows.
  std::vector<std::string> shownItems;
  // True while UpdateControl writes to the widgets. GTK setters emit the same "clicked" and
  // "changed" signals as the user's actions, and the handlers ignore them while this is set.
  bool syncing = false;
};

// Null before the view is created and after it is destroyed, so callers that can run at such times
// check the result.
DialogWidgets* WidgetsOf(Dialog& d) { return static_cast<DialogWidgets*>(d.view); }
ControlWidgets* WidgetsOf(Control& c) { return static_cast<ControlWidgets*>(c.view); }

std::string Utf8(const std::string& text) { return win32::dialog::ToUtf8(text); }

// Dialog fonts are named after the fonts of the original system; the usual one stands
// for the desktop's sans-serif face.
std::string FamilyOf(const char* fontName) {
  std::string name = fontName ? fontName : "";
  // rfind with position 0 is a prefix test, so "MS Shell Dlg 2" also gives "Sans". A null or empty
  // name does too.
  if (name.empty() || name.rfind("MS Shell Dlg", 0) == 0 || name == "MS Sans Serif") return "Sans";
  return name;
}

class GtkView final : public win32::dialog::View {
 public:
  // GTK is tried once: a failed start is remembered and not repeated. Calls from other threads
  // return before touching tried_, so they don't use up the one attempt.
  bool Active() override {
    if (!OnMainThread()) return false;
    if (!tried_) {
      tried_ = true;
      // Has to come before gtk_init_check, which would otherwise switch the whole process to the
      // user's locale and so change, for example, the decimal point that printf and strtod use.
      gtk_disable_setlocale();
      ok_ = gtk_init_check(nullptr, nullptr);
      if (ok_) {
        win32::user::AddMessagePump(&PumpEvents);
        InstallStyle();
      }
    }
    return ok_;
  }

  // The work area leaves out panels and docks. Some displays name no primary monitor, so the first
  // one is taken then, and a fixed size stands in when there is no monitor at all.
  SIZE ScreenSize() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return SIZE{1024, 768};
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return SIZE{area.width, area.height};
  }

  // Windows takes the average width of the 52 letters and the font's line height.
  SIZE BaseUnits(const char* fontName, WORD pointSize) override {
    PangoFontDescription* font = FontOf(fontName, pointSize);
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    g_object_unref(context);
    pango_font_description_free(font);
    if (w <= 0 || h <= 0) return win32::dialog::ModelBaseUnits(pointSize);
    // Half of the average pair of letters, rounded: w / 26 is twice the average width of the 52
    // letters, and adding 1 before halving rounds to nearest. A width of 338 gives 13, then 14 / 2
    // = 7; a width of 312 gives 12, then 13 / 2 = 6.
    return SIZE{(w / 26 + 1) / 2, h};
  }

  void CreateDialogView(Dialog& d) override {
    auto* dw = new DialogWidgets;
    dw->hwnd = d.hwnd;
    d.view = dw;
    dw->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK keeps its own reference to a toplevel window. This one belongs to the record, so the
    // pointer stays valid until DestroyDialogView gives it back.
    g_object_ref_sink(dw->window);
    GtkWindow* win = GTK_WINDOW(dw->window);
    gtk_window_set_resizable(win, FALSE);
    gtk_window_set_deletable(win, (d.dialogTemplate->style & WS_SYSMENU) != 0);
    gtk_widget_set_name(dw->window, "win32-dialog");
    GtkStyleContext* style = gtk_widget_get_style_context(dw->window);
    gtk_style_context_add_class(style, "win32-dialog");
    gtk_style_context_add_class(style, FontClass(d.dialogTemplate->fontName, d.dialogTemplate->pointSize).c_str());
    if (Dialog* owner = win32::dialog::DialogOf(d.owner); owner && owner->view)
      gtk_window_set_transient_for(win, GTK_WINDOW(WidgetsOf(*owner)->window));

    RECT wr{}, cr{};
    GetWindowRect(d.hwnd, &wr);
    GetClientRect(d.hwnd, &cr);
    dw->fixed = gtk_fixed_new();
    // The layout asks for the client size, and the window, which cannot be resized by the user,
    // takes its size from that.
    gtk_widget_set_size_request(dw->fixed, cr.right, cr.bottom);
    gtk_container_add(GTK_CONTAINER(dw->window), dw->fixed);
    gtk_widget_show(dw->fixed);
    gtk_window_move(win, wr.left, wr.top);

    g_signal_connect(dw->window, "delete-event", G_CALLBACK(OnDelete), dw);
    g_signal_connect(dw->window, "key-press-event", G_CALLBACK(OnKey), dw);
    g_signal_connect(dw->window, "key-release-event", G_CALLBACK(OnKey), dw);
    g_signal_connect(dw->window, "focus-in-event", G_CALLBACK(OnFocusIn), dw);
    g_signal_connect(dw->window, "configure-event", G_CALLBACK(OnConfigure), dw);

    // The controls are created before UpdateDialog because that call may show the window and move
    // the focus to one of them, which needs the control's view to exist.
    for (Control* c : win32::dialog::DialogControls(d)) CreateControl(*dw, *c);
    UpdateDialog(d);
  }

  void DestroyDialogView(Dialog& d) override {
    DialogWidgets* dw = WidgetsOf(d);
    if (!dw) return;
    // Cleared first, so that a call arriving during the destruction finds no view and returns. The
    // record is deleted last, after the window whose handlers point to it.
    d.view = nullptr;
    gtk_widget_destroy(dw->window);
    g_object_unref(dw->window);
    delete dw;
  }

  void UpdateDialog(Dialog& d) override {
    DialogWidgets* dw = WidgetsOf(d);
    if (!dw) return;
    char title[512];
    GetWindowTextA(d.hwnd, title, sizeof title);
    gtk_window_set_title(GTK_WINDOW(dw->window), Utf8(title).c_str());
    gtk_widget_set_sensitive(dw->fixed, IsWindowEnabled(d.hwnd));
    GList* icons = nullptr;
    for (HICON icon : d.icons)
      if (const Win32Image* image = Win32IconOf(icon)) icons = g_list_append(icons, PixbufOf(*image));
    gtk_window_set_icon_list(GTK_WINDOW(dw->window), icons);
    // The window takes its own references to the pixbufs, so the list and the references made by
    // PixbufOf are released here.
    g_list_free_full(icons, g_object_unref);
    bool visible = IsWindowVisible(d.hwnd);
    // Acts only when the visibility changes, so an update of the title or the icons does not move
    // or raise a window that is already shown. The position is set again before showing, as the
    // rectangle may have changed while the window was hidden.
    if (visible && !gtk_widget_get_visible(dw->window)) {
      RECT wr{};
      GetWindowRect(d.hwnd, &wr);
      gtk_window_move(GTK_WINDOW(dw->window), wr.left, wr.top);
      gtk_widget_show(dw->window);
      gtk_window_present(GTK_WINDOW(dw->window));
      if (Control* c = win32::dialog::ControlOf(GetFocus()); c && c->dialog == d.hwnd) FocusControl(d, c);
    } else if (!visible && gtk_widget_get_visible(dw->window)) {
      gtk_widget_hide(dw->window);
    }
  }

  void UpdateControl(Control& c) override {
    ControlWidgets* cw = WidgetsOf(c);
    if (!cw) return;
    // Must stay set until the last setter below has run. Without it, a programmatic change would
    // reach OnClicked, OnComboChanged or OnEntryChanged, which would call back into this function
    // through Revert.
    cw->syncing = true;
    DWORD style = static_cast<DWORD>(GetWindowLongA(c.hwnd, GWL_STYLE));
    gtk_widget_set_visible(cw->outer, (style & WS_VISIBLE) != 0);
    gtk_widget_set_sensitive(cw->outer, !(style & WS_DISABLED));
    std::string text = Utf8(win32::dialog::WithoutMnemonics(c.text));
    switch (c.kind) {
      case ControlKind::Static:
        gtk_label_set_text(GTK_LABEL(cw->label), text.c_str());
        break;
      case ControlKind::GroupBox:
        gtk_frame_set_label(GTK_FRAME(cw->outer), text.empty() ? nullptr : text.c_str());
        break;
      case ControlKind::PushButton:
      case ControlKind::DefPushButton:
        gtk_button_set_label(GTK_BUTTON(cw->inner), text.c_str());
        break;
      case ControlKind::CheckBox:
        gtk_button_set_label(GTK_BUTTON(cw->inner), text.c_str());
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cw->inner), c.check == BST_CHECKED);
        break;
      case ControlKind::RadioButton:
        gtk_button_set_label(GTK_BUTTON(cw->inner), text.c_str());
        // An active radio button cannot be switched off by itself; GTK only does so when another
        // in its group is switched on. Each button is therefore grouped with its hidden partner
        // alone, and "off" means activating the partner. Exclusion between the visible buttons is
        // left to the model.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.check == BST_CHECKED ? cw->inner : cw->radioOff), TRUE);
        break;
      case ControlKind::Edit: {
        std::string shown = Utf8(c.text);
        // Setting equal text again would reset the entry's cursor and selection for nothing, so
        // only a difference is written.
        if (shown != gtk_entry_get_text(GTK_ENTRY(cw->inner))) gtk_entry_set_text(GTK_ENTRY(cw->inner), shown.c_str());
        // The model's caret counts bytes of its own text, while GTK counts characters. The part
        // before the caret is converted and its characters counted: if it becomes four UTF-8 bytes
        // that hold three characters, the position is 3.
        gtk_editable_set_position(GTK_EDITABLE(cw->inner), static_cast<gint>(g_utf8_strlen(
                                                               Utf8(c.text.substr(0, c.caret)).c_str(), -1)));
        break;
      }
      case ControlKind::ListBox:
      case ControlKind::ComboBox:
        UpdateItems(c, *cw);
        break;
    }
    cw->syncing = false;
  }

  // The layout holds the only reference to outer, so this has to run before the dialog's window is
  // destroyed. The map entry goes first, so WidgetOf cannot hand out a dying widget.
  void DestroyControlView(Control& c) override {
    ControlWidgets* cw = WidgetsOf(c);
    if (!cw) return;
    c.view = nullptr;
    controls_.erase(c.hwnd);
    gtk_widget_destroy(cw->outer);
    // The partner was never put into a container, so destroying the visible button does not
    // release it; it needs its own destroy and unref.
    if (cw->radioOff) {
      gtk_widget_destroy(cw->radioOff);
      g_object_unref(cw->radioOff);
    }
    if (cw->store) g_object_unref(cw->store);
    delete cw;
  }

  void FocusControl(Dialog& d, Control* c) override {
    DialogWidgets* dw = WidgetsOf(d);
    ControlWidgets* cw = c ? WidgetsOf(*c) : nullptr;
    if (!dw || !cw) return;
    gtk_widget_grab_focus(cw->inner);
  }

  // A dialog gives its window and a control its inner widget. A handle that is neither, or whose
  // view is gone, gives null.
  GtkWidget* WidgetOf(HWND h) {
    if (Dialog* d = win32::dialog::DialogOf(h); d && d->view) return WidgetsOf(*d)->window;
    auto it = controls_.find(h);
    return it == controls_.end() ? nullptr : it->second->inner;
  }

 private:
  static void PumpEvents() {
    static bool pumping = false;
    // A handler run by this loop may get back here through the message calls. The nested call
    // returns at once, so events are not dispatched from within another event's handler.
    if (pumping) return;
    pumping = true;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    pumping = false;
  }

  static PangoFontDescription* FontOf(const char* fontName, WORD pointSize) {
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, FamilyOf(fontName).c_str());
    // Pango sizes are in units of 1/PANGO_SCALE point; a size of 0 means 8 points. The caller
    // frees the description.
    pango_font_description_set_size(font, (pointSize ? pointSize : 8) * PANGO_SCALE);
    return font;
  }

  // Controls are drawn compact, so that they fit the rectangles dialog units give them.
  void InstallStyle() {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    ".win32-dialog button, .win32-dialog entry, .win32-dialog combobox button {"
                                    "  min-height: 0; min-width: 0; padding: 0 4px; }"
                                    ".win32-dialog checkbutton, .win32-dialog radiobutton {"
                                    "  min-height: 0; padding: 0; }"
                                    ".win32-dialog checkbutton check, .win32-dialog radiobutton radio {"
                                    "  min-height: 12px; min-width: 12px; margin: 0 4px 0 0; }"
                                    ".win32-dialog frame > label { margin: 0 2px; }",
                                    -1, nullptr);
    // The provider applies to the whole screen, so the selectors are limited to windows with the
    // win32-dialog class. The screen keeps its own reference, which is why the local one can be
    // dropped.
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }

  // One style class per dialog font.
  std::string FontClass(const char* fontName, WORD pointSize) {
    std::string family = FamilyOf(fontName);
    WORD points = pointSize ? pointSize : 8;
    // Family and size together identify a class: the first dialog in 8-point Sans stores "Sans/8"
    // as win32-font-0. Later dialogs with that font reuse it instead of adding another provider,
    // since providers stay on the screen.
    std::string key = family + "/" + std::to_string(points);
    auto it = fontClasses_.find(key);
    if (it != fontClasses_.end()) return it->second;
    std::string cls = "win32-font-" + std::to_string(fontClasses_.size());
    gchar* rule = g_strdup_printf(".%s, .%s * { font-family: \"%s\"; font-size: %dpt; }", cls.c_str(), cls.c_str(),
                                  family.c_str(), points);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, rule, -1, nullptr);
    // One step above the priority of the compact style, so the font rule wins if both set the same
    // property.
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    g_object_unref(css);
    g_free(rule);
    fontClasses_[key] = cls;
    return cls;
  }

  static GdkPixbuf* PixbufOf(const Win32Image& image) {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height);
    guchar* px = gdk_pixbuf_get_pixels(pb);
    int stride = gdk_pixbuf_get_rowstride(pb);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        // The source holds one 32-bit value per pixel with alpha on top, while the pixbuf wants
        // the bytes R, G, B, A. The value 0x80FF4020 becomes FF, 40, 20, 80. Rows are addressed by
        // the pixbuf's own stride, which may be larger than width * 4.
        uint32_t v = image.pixels[static_cast<size_t>(y) * image.width + x];
        guchar* p = px + y * stride + x * 4;
        p[0] = static_cast<guchar>(v >> 16);
        p[1] = static_cast<guchar>(v >> 8);
        p[2] = static_cast<guchar>(v);
        p[3] = static_cast<guchar>(v >> 24);
      }
    return pb;
  }

  void CreateControl(DialogWidgets& dw, Control& c) {
    auto* cw = new ControlWidgets;
    cw->hwnd = c.hwnd;
    // Set before anything else, because the UpdateControl call at the end finds the record through
    // c.view.
    c.view = cw;
    controls_[c.hwnd] = cw;
    int w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top;
    switch (c.kind) {
      case ControlKind::Static: {
        cw->label = gtk_label_new("");
        DWORD align = c.style & SS_TYPEMASK;
        gtk_label_set_xalign(GTK_LABEL(cw->label), align == SS_CENTER ? 0.5f : (align == SS_RIGHT ? 1.0f : 0.0f));
        gtk_label_set_yalign(GTK_LABEL(cw->label), 0.0f);
        gtk_label_set_justify(GTK_LABEL(cw->label), align == SS_CENTER ? GTK_JUSTIFY_CENTER : GTK_JUSTIFY_LEFT);
        gtk_label_set_line_wrap(GTK_LABEL(cw->label), TRUE);
        // Keeps a long text from asking for a wide label, so the text wraps within the template's
        // width instead of spreading past it.
        gtk_label_set_max_width_chars(GTK_LABEL(cw->label), 1);
        if (c.style & SS_SUNKEN) {
          cw->outer = gtk_frame_new(nullptr);
          gtk_frame_set_shadow_type(GTK_FRAME(cw->outer), GTK_SHADOW_IN);
          gtk_container_add(GTK_CONTAINER(cw->outer), cw->label);
        } else {
          cw->outer = cw->label;
        }
        cw->inner = cw->label;
        break;
      }
      case ControlKind::GroupBox:
        // The frame stays empty. Controls drawn inside it are its siblings in the same layout, so
        // hiding or disabling the group box does not affect their widgets.
        cw->outer = cw->inner = gtk_frame_new(nullptr);
        break;
      case ControlKind::PushButton:
      case ControlKind::DefPushButton:
        cw->outer = cw->inner = gtk_button_new_with_label("");
        if (c.kind == ControlKind::DefPushButton)
          gtk_style_context_add_class(gtk_widget_get_style_context(cw->inner), "suggested-action");
        g_signal_connect(cw->inner, "clicked", G_CALLBACK(OnClicked), cw);
        break;
      case ControlKind::CheckBox:
        // Both variants are GtkToggleButtons, so UpdateControl sets the check state of either in
        // the same way.
        cw->outer = cw->inner = (c.style & BS_PUSHLIKE) ? gtk_toggle_button_new_with_label("")
                                                         : gtk_check_button_new_with_label("");
        g_signal_connect(cw->inner, "clicked", G_CALLBACK(OnClicked), cw);
        break;
      case ControlKind::RadioButton:
        cw->outer = cw->inner = gtk_radio_button_new_with_label(nullptr, "");
        cw->radioOff = gtk_radio_button_new_from_widget(GTK_RADIO_BUTTON(cw->inner));
        // The partner gets no parent that would own it, so the floating reference is taken here
        // and released in DestroyControlView.
        g_object_ref_sink(cw->radioOff);
        g_signal_connect(cw->inner, "clicked", G_CALLBACK(OnClicked), cw);
        break;
      case ControlKind::Edit:
        cw->outer = cw->inner = gtk_entry_new();
        // An entry asks by default for room for many characters, which would override a narrower
        // rectangle from the template.
        gtk_entry_set_width_chars(GTK_ENTRY(cw->inner), 1);
        g_signal_connect(cw->inner, "changed", G_CALLBACK(OnEntryChanged), cw);
        g_signal_connect(cw->inner, "button-press-event", G_CALLBACK(OnEntryPress), cw);
        break;
      case ControlKind::ListBox: {
        cw->store = gtk_list_store_new(1, G_TYPE_STRING);
        cw->inner = gtk_tree_view_new_with_model(GTK_TREE_MODEL(cw->store));
        GtkTreeView* tree = GTK_TREE_VIEW(cw->inner);
        gtk_tree_view_set_headers_visible(tree, FALSE);
        gtk_tree_view_set_enable_search(tree, FALSE);
        // A line longer than the box is cut with an ellipsis: the box keeps the template's
        // width whatever it holds, so a long line cannot grow the dialog.
        GtkCellRenderer* text = gtk_cell_renderer_text_new();
        g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
        gtk_tree_view_insert_column_with_attributes(tree, -1, "", text, "text", 0, nullptr);
        g_signal_connect(cw->inner, "button-press-event", G_CALLBACK(OnListPress), cw);
        cw->outer = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(cw->outer), GTK_SHADOW_IN);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(cw->outer), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_container_add(GTK_CONTAINER(cw->outer), cw->inner);
        break;
      }
      case ControlKind::ComboBox:
        cw->outer = cw->inner = gtk_combo_box_text_new();
        g_signal_connect(cw->inner, "changed", G_CALLBACK(OnComboChanged), cw);
        // The template's height includes the dropped list; the closed box is one line.
        h = -1;
        break;
    }
    // The request is a minimum: a widget that needs more than w by h still gets more, which is why
    // the style sheet and the width limits above keep the minimum sizes low.
    gtk_widget_set_size_request(cw->outer, w, h);
    gtk_fixed_put(GTK_FIXED(dw.fixed), cw->outer, c.rect.left, c.rect.top);
    // Must come before UpdateControl: show_all makes the control visible whatever its style says,
    // and the update then hides it again if WS_VISIBLE is missing.
    gtk_widget_show_all(cw->outer);
    UpdateControl(c);
  }

  // Brings the list's rows from `shown` to `texts`. A list that lost rows at its top and
  // gained rows at its bottom (a chat scrolling on) changes only those rows: each row the
  // store takes is laid out again, which costs far more than comparing texts. Any other
  // change fills the store again.
  static void SyncListRows(GtkListStore* store, const std::vector<std::string>& shown,
                           const std::vector<std::string>& texts) {
    const size_t n = shown.size(), m = texts.size();
    // The value n means that no row can be kept. The loop looks for the smallest k for which the
    // rows from k on are the start of the new list, so it keeps as many rows as possible. With a,
    // b, c shown and b, c, d wanted, k = 1 matches: a is removed and only d is added.
    size_t dropped = n;
    for (size_t k = 0; k < n; ++k)
      if (n - k <= m && std::equal(shown.begin() + k, shown.end(), texts.begin())) {
        dropped = k;
        break;
      }
    if (dropped == n) {
      gtk_list_store_clear(store);
    } else {
      GtkTreeIter first;
      for (size_t k = 0; k < dropped && gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &first); ++k)
        gtk_list_store_remove(store, &first);
    }
    // The n - dropped rows that were kept are already in place, so appending starts after them; in
    // the example that is index 2. After a clear it is 0 and the whole list is added.
    for (size_t i = n - dropped; i < m; ++i)
      gtk_list_store_insert_with_values(store, nullptr, -1, 0, texts[i].c_str(), -1);
  }

  static void UpdateItems(Control& c, ControlWidgets& cw) {
    std::vector<std::string> texts;
    texts.reserve(c.items.size());
    for (const auto& item : c.items) texts.push_back(Utf8(item.text));
    if (c.kind == ControlKind::ListBox) {
      GtkTreeView* tree = GTK_TREE_VIEW(cw.inner);
      GtkTreeSelection* sel = gtk_tree_view_get_selection(tree);
      // Selection changes are far more common than this test suggests, and they leave the rows
      // alone; only the selection code below runs for them.
      if (texts != cw.shownItems) {
        SyncListRows(cw.store, cw.shownItems, texts);
        cw.shownItems = texts;
      }
      if (c.selection >= 0) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(c.selection, -1);
        gtk_tree_selection_select_path(sel, path);
        gtk_tree_view_scroll_to_cell(tree, path, nullptr, FALSE, 0, 0);
        gtk_tree_path_free(path);
      } else {
        gtk_tree_selection_unselect_all(sel);
      }
    } else {
      GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(cw.inner);
      if (texts != cw.shownItems) {
        gtk_combo_box_text_remove_all(combo);
        for (const std::string& t : texts) gtk_combo_box_text_append_text(combo, t.c_str());
        cw.shownItems = texts;
      }
      // remove_all also drops the active row, so it is set on every update, not only when the
      // items changed. A selection of -1 leaves the box without a choice.
      gtk_combo_box_set_active(GTK_COMBO_BOX(combo), c.selection);
    }
  }

  // Puts the widget back to what the model holds (the model changes when the posted
  // message is dispatched).
  static void Revert(ControlWidgets* cw) {
    // The handle is looked up again, and its view compared with cw, so the update is skipped when
    // the control is gone or has another view.
    if (Control* c = win32::dialog::ControlOf(cw->hwnd); c && c->view == cw) Instance().UpdateControl(*c);
  }

  static void OnClicked(GtkButton*, gpointer data) {
    auto* cw = static_cast<ControlWidgets*>(data);
    if (cw->syncing) return;
    // GTK has already flipped a check box or radio button when "clicked" arrives. An unchecked box
    // that the user clicks is therefore set back to unchecked here, and turns checked once
    // BM_CLICK has changed the model.
    Revert(cw);
    PostMessageA(cw->hwnd, BM_CLICK, 0, 0);
  }

  static void OnComboChanged(GtkComboBox* combo, gpointer data) {
    auto* cw = static_cast<ControlWidgets*>(data);
    if (cw->syncing) return;
    // Read before Revert, which puts the old row back and would lose the user's choice.
    int row = gtk_combo_box_get_active(combo);
    Revert(cw);
    if (row >= 0) PostMessageA(cw->hwnd, win32::dialog::CBX_PICK, static_cast<WPARAM>(row), 0);
  }

  // Returns TRUE on every path, so the tree view's own selection and focus handling does not run
  // and the model alone decides the selected row. GDK reports a double click as two presses
  // followed by a 2BUTTON event, so the control gets LBX_CLICK with lParam 0, 0 and then 1.
  static gboolean OnListPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* cw = static_cast<ControlWidgets*>(data);
    if (event->button != 1) return TRUE;
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_2BUTTON_PRESS) return TRUE;
    GtkTreePath* path = nullptr;
    if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(widget), static_cast<gint>(event->x),
                                       static_cast<gint>(event->y), &path, nullptr, nullptr, nullptr))
      return TRUE;
    int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    PostMessageA(cw->hwnd, win32::dialog::LBX_CLICK, static_cast<WPARAM>(row),
                 event->type == GDK_2BUTTON_PRESS ? 1 : 0);
    return TRUE;
  }

  static void OnEntryChanged(GtkEditable*, gpointer data) {
    auto* cw = static_cast<ControlWidgets*>(data);
    if (!cw->syncing) Revert(cw);  // pasted or dropped text: the edit takes typed keys only
  }

  // Moves the model's focus to the edit, then returns FALSE so that GTK still handles the press
  // itself.
  static gboolean OnEntryPress(GtkWidget*, GdkEventButton*, gpointer data) {
    auto* cw = static_cast<ControlWidgets*>(data);
    if (IsWindowEnabled(cw->hwnd)) SetFocus(cw->hwnd);
    return FALSE;
  }

  // TRUE stops GTK from destroying the window, which would leave the record with a dead widget.
  // The request goes to InputClose instead, and a disabled dialog ignores it.
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* dw = static_cast<DialogWidgets*>(data);
    if (IsWindowEnabled(dw->hwnd)) win32::user::InputClose(dw->hwnd);
    return TRUE;
  }

  // Every key goes to the thread's queue for the focused control of this dialog; GTK's
  // own key handling (focus moves, activation) never sees it.
  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* dw = static_cast<DialogWidgets*>(data);
    bool down = event->type == GDK_KEY_PRESS;
    HWND target = GetFocus();
    Control* focus = win32::dialog::ControlOf(target);
    // The focus may be elsewhere while this window receives the key. The key then goes to the
    // control that last had the focus in this dialog, or to the dialog itself if that control no
    // longer exists.
    if (target != dw->hwnd && !(focus && focus->dialog == dw->hwnd)) {
      Dialog* d = win32::dialog::DialogOf(dw->hwnd);
      target = d && IsWindow(d->lastFocus) ? d->lastFocus : dw->hwnd;
    }
    if (!IsWindowEnabled(dw->hwnd)) return TRUE;
    int vk = win32_gtk::VirtualKeyOf(event);
    if (vk) {
      win32::user::InputKey(target, vk, down, false, event->hardware_keycode);
    } else if (down) {
      gunichar ch = gdk_keyval_to_unicode(event->keyval);
      // Only for keys without a virtual key, and only on the press, so a character is not entered
      // twice. The code must fit one byte: é (233) passes, while the euro sign (8364) is dropped.
      if (ch >= 32 && ch <= 255 && ch != 127) win32::user::InputChar(target, static_cast<char>(ch));
    }
    return TRUE;
  }

  // The user moved the window: the dialog's rectangle follows.
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* dw = static_cast<DialogWidgets*>(data);
    GdkWindow* gdk = gtk_widget_get_window(dw->fixed);
    if (!gdk || !gtk_widget_get_mapped(dw->fixed)) return FALSE;
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    GtkAllocation a;
    gtk_widget_get_allocation(dw->fixed, &a);
    // A GtkFixed normally has no window of its own, so the origin is that of the window around it,
    // and the allocation gives the offset to the client area. Origin (100, 80) with allocation
    // (26, 23) reports (126, 103).
    win32::user::InputMoved(dw->hwnd, POINT{x + a.x, y + a.y});
    return FALSE;
  }

  static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* dw = static_cast<DialogWidgets*>(data);
    Dialog* d = win32::dialog::DialogOf(dw->hwnd);
    if (!d) return FALSE;
    win32::user::InputFocus(dw->hwnd, true);
    if (!(d = win32::dialog::DialogOf(dw->hwnd))) return FALSE;
    HWND focus = GetFocus();
    Control* c = win32::dialog::ControlOf(focus);
    // If the focus is outside this dialog, it returns to the control that had it last. If it is
    // already inside, only the GTK focus is brought in line with it.
    if (!(c && c->dialog == dw->hwnd)) {
      if (IsWindow(d->lastFocus))
        SetFocus(d->lastFocus);
    } else {
      Instance().FocusControl(*d, c);
    }
    return FALSE;
  }

 public:
  static GtkView& Instance() {
    // Allocated on first use and never deleted, so it can serve g_installer during static
    // initialisation and calls made while other statics are being destroyed.
    static GtkView* view = new GtkView;
    return *view;
  }

 private:
  bool tried_ = false;
  bool ok_ = false;
  std::map<std::string, std::string> fontClasses_;
  // Finds a control's record by handle for WidgetOf. It doesn't own the records: CreateControl
  // adds an entry and DestroyControlView removes it before deleting the record.
  std::map<HWND, ControlWidgets*> controls_;
};

struct Installer {
  // Only registers pointers and does not start GTK, so it can run before main and in a process
  // without a display.
  Installer() {
    win32::dialog::SetView(&GtkView::Instance());
    win32::user::SetMessageBoxHandler(&win32_gtk::ShowMessageBox);
  }
} g_installer;

}  // namespace

// Does nothing when called. A reference to it from elsewhere makes the linker take this object
// file out of a static library, and g_installer comes with it.
extern "C" void Win32GtkBackendAnchor() {}

namespace win32_gtk {

bool Available() { return GtkView::Instance().Active(); }

// Asking Available first means that another thread gets null without reading the map of controls.
GtkWidget* WidgetOf(HWND h) { return Available() ? GtkView::Instance().WidgetOf(h) : nullptr; }

void Pump() {
  if (Available())
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace win32_gtk
