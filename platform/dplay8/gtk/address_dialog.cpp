// The network layer's question for a host when the game lets it ask: a small GTK dialog
// with one entry (a host name or address; empty searches the local network). Linking
// this library installs it; without a display the layer goes on without asking.
#include <gtk/gtk.h>


#include "dplay8_gtk.h"
#include "dplay8_hooks.h"
#include "win32_gtk.h"

namespace {

dplay8_gtk::AddressDialogView g_view;

bool AskWithDialog(std::string& host) {
  if (!win32_gtk::Available()) return true;  // no display, or not the main thread: a local search
  GtkWidget* dialog = gtk_dialog_new_with_buttons("Connect to a Game", nullptr, GTK_DIALOG_MODAL, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(box), 10);
  gtk_box_set_spacing(GTK_BOX(box), 6);
  GtkWidget* label = gtk_label_new("Host name or address (leave it empty to search the local network):");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_container_add(GTK_CONTAINER(box), label);
  gtk_container_add(GTK_CONTAINER(box), entry);

  int response = GTK_RESPONSE_NONE;
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, int id, gpointer data) {
                     *static_cast<int*>(data) = id;
                   }),
                   &response);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  g_view = {dialog, entry, gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK),
            gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL)};
  // Our own loop: the game's message pumps run GTK the same way.
  while (response == GTK_RESPONSE_NONE) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (response == GTK_RESPONSE_NONE) g_usleep(5000);
  }
  host = gtk_entry_get_text(GTK_ENTRY(entry));
  g_view = {};
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  // Surrounding blanks are no part of a host name.
  size_t b = host.find_first_not_of(" \t"), e = host.find_last_not_of(" \t");
  host = b == std::string::npos ? std::string() : host.substr(b, e - b + 1);
  return response == GTK_RESPONSE_OK;
}

struct Installer {
  Installer() { DPlay8SetAddressQuery(&AskWithDialog); }
} g_installer;

}  // namespace

extern "C" void DPlay8GtkAnchor() {}

namespace dplay8_gtk {
const AddressDialogView* CurrentAddressDialog() { return g_view.window ? &g_view : nullptr; }
}  // namespace dplay8_gtk
