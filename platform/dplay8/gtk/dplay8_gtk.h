// The GTK question for a host, as tests see it. Game code never includes it.
#pragma once

typedef struct _GtkWidget GtkWidget;

namespace dplay8_gtk {

struct AddressDialogView {
  GtkWidget* window = nullptr;
  GtkWidget* entry = nullptr;
  GtkWidget* ok = nullptr;
  GtkWidget* cancel = nullptr;
};
// The dialog on screen, or nullptr.
const AddressDialogView* CurrentAddressDialog();

}  // namespace dplay8_gtk
