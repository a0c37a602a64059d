// Network play: the session flags and the in-match sends. No session can be set up yet,
// so a send finds no peer and ends the session only clears its flag.
#include "multi.h"

BYTE g_bSessionActive = 0;
BOOL g_bIsHost = 0;
LONG g_lPlayerCount = 0;
BYTE g_bTwoComputers = 0;
BYTE g_bBackFromMatch = 0;

void CloseDirectPlay() { g_bSessionActive = 0; }

void SendMatchMessage(int) {
  // No peer exists: nothing is sent (this covers a session of one player too).
}
