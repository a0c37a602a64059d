// The GTK 3 backend of the dialog layer, as tests see it. Game code never includes it.
#pragma once

#include <vector>

#include "win32/types.h"

typedef struct _GtkWidget GtkWidget;

namespace win32_gtk {

// Initialises GTK on the first call from the main thread; false without a display or on
// any other thread, and then dialogs run on their model alone.
bool Available();

// The GTK window of a dialog, or the widget that shows a control (nullptr when there is
// none). A control's widget is the one that takes clicks: the button, the entry, the
// tree view of a list box, the combo box.
GtkWidget* WidgetOf(HWND hWnd);

// Runs every pending GTK event.
void Pump();

// The message box on screen (the innermost when boxes are nested), or nullptr.
struct MessageBoxView {
  GtkWidget* window = nullptr;
  GtkWidget* image = nullptr;
  std::vector<GtkWidget*> buttons;  // left to right
  std::vector<int> results;         // the result of each button
};
const MessageBoxView* CurrentMessageBox();

}  // namespace win32_gtk
