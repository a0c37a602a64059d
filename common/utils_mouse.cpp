// The mouse rectangle test, on its own so that only programs that call it need the
// screen manager's mouse position.
#include "utils.h"

bool IsMouseInRect(int left, int top, int right, int bottom) {
  return g_nMouseX >= left && g_nMouseX <= right && g_nMouseY >= top && g_nMouseY <= bottom;
}
