// The staging area's request, once it has started the game, to go back to full screen. A
// file of its own so that the staging area's tests can put their own in its place.
#include "app/gameapp.h"
#include "multi.h"

// Posted, never sent: the staging dialog's loop takes its WM_QUIT first and ends, and the
// main loop later hands the notice to the details screen, whose hook is installed by then.
void RequestDisplayRestore() {
  if (g_bDisplaySwitched == 1) PostMessage(g_GameApp.m_hMainWnd, WM_GAMENOTIFY, GAMENOTIFY_RESTORE_DISPLAY, 0);
}
