// Network play as the rest of the game sees it: the session flags, the notices posted to
// the main window and the in-match messages. While no session is active every call here
// does nothing.
#pragma once

#include <windows.h>

// The notice posted to the main window; its code travels in wParam.
constexpr UINT WM_GAMENOTIFY = WM_USER + 1;
constexpr DWORD GAMENOTIFY_PEER_READY = 12;
constexpr DWORD GAMENOTIFY_RESTORE_DISPLAY = 29000;
constexpr DWORD GAMENOTIFY_PEER_LEFT = 29001;
constexpr DWORD GAMENOTIFY_PEER_HIT = 29002;

// In-match message ids, and the three request codes that all send MATCH_MSGID_OBJECTPOS.
constexpr int MATCH_MSGID_SCORE = 1;
constexpr int MATCH_MSGID_POSITIONS = 2;
constexpr int MATCH_MSGID_OBJECTPOS = 3;
constexpr int MATCH_REQ_MALLET0POS = 4;
constexpr int MATCH_REQ_MALLET1POS = 5;
constexpr int MATCH_REQ_PUCKPOS = 6;
constexpr int MATCH_MSGID_PUCK = 7;
constexpr int MATCH_MSGID_PLAYTO = 8;
constexpr int MATCH_MSGID_READY = 9;
constexpr int MATCH_MSGID_HIT = 10;

// A network session is set up.
extern BYTE g_bSessionActive;
// This computer hosts the session (the host plays SILVER, the guest GOLD).
extern BOOL g_bIsHost;
// Players in the session, this one included.
extern LONG g_lPlayerCount;
// The start menu chose a game on two computers.
extern BYTE g_bTwoComputers;
// A network match has just ended; the details screen keeps the session.
extern BYTE g_bBackFromMatch;

// Ends the session and frees everything its set-up created.
void CloseDirectPlay();
// Builds the record for a request code and sends it to the other computer; sends nothing
// while this computer is alone in the session or no session exists.
void SendMatchMessage(int request);
