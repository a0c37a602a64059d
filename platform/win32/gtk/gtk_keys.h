// Virtual-key codes of GTK key events.
#pragma once

#include <gtk/gtk.h>

namespace win32_gtk {

// The virtual key of a key event, from the key's unshifted symbol (0 for none).
int VirtualKeyOf(const GdkEventKey* event);

}  // namespace win32_gtk
