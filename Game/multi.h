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

// The in-match records as they travel: little-endian, no header beyond the id in m_dwType.
// A record is accepted only at exactly its own size.
struct MatchMsgScore {
  DWORD m_dwType;
  INT m_nScore[2];  // SILVER, GOLD
  FLOAT m_fShotClock;
  FLOAT m_fGoalTimer;
  INT m_nGoalEvent;
};
struct MatchMsgPositions {
  DWORD m_dwType;
  FLOAT m_fMallet0X, m_fMallet0Z;
  FLOAT m_fMallet1X, m_fMallet1Z;
  FLOAT m_fPuckX, m_fPuckZ;
};
struct MatchMsgObjectPos {
  DWORD m_dwType;
  INT m_nObject;  // 0 mallet 0, 1 mallet 1, anything else the puck
  FLOAT m_fX, m_fZ;
};
struct MatchMsgPuck {
  DWORD m_dwType;
  FLOAT m_fX, m_fZ;
  FLOAT m_fSpeed;
  FLOAT m_fDirX, m_fDirZ;
};
struct MatchMsgPlayTo {
  DWORD m_dwType;
  INT m_nPlayTo;
};
static_assert(sizeof(MatchMsgScore) == 24 && sizeof(MatchMsgPositions) == 28 && sizeof(MatchMsgObjectPos) == 16 &&
              sizeof(MatchMsgPuck) == 24 && sizeof(MatchMsgPlayTo) == 8);

// Any one in-match record.
union MatchRecord {
  DWORD type;
  MatchMsgScore score;
  MatchMsgPositions positions;
  MatchMsgObjectPos object;
  MatchMsgPuck puck;
  MatchMsgPlayTo playTo;
};

// The size of the record with this id, or 0 for an id that is not an in-match message.
DWORD MatchMessageSize(DWORD type);

// One per player, the local one included, handed to the peer as the player context.
// m_lRefs changes only under g_csPlayers; the record is deleted when a release takes it
// below 1.
struct NetPlayerContext {
  LONG m_lRefs;
  DWORD m_dpnid;
  DWORD m_dwPlayerFlags;  // DPNPLAYER_HOST marks the host
  LONG m_lSlot;           // staging slot, 0 until the host's staging area gives one
  char m_szPlayer[16];    // at most 13 characters
};
// Drops one reference under g_csPlayers; true when that deleted the record.
bool ReleasePlayerContext(NetPlayerContext* player);

// The session's objects; null while no session exists.
struct IDirectPlay8Peer;
struct IDirectPlay8LobbiedApplication;
class CNetConnect;
class CMultiplayerStage;
extern IDirectPlay8Peer* g_pPeer;
extern IDirectPlay8LobbiedApplication* g_pLobbyApp;
extern CNetConnect* g_pNetConnect;   // the connect wizard
extern CMultiplayerStage* g_pStage;  // the staging area
// Guards the reference counts of the player records; set up with the session.
extern CRITICAL_SECTION g_csPlayers;

// The names the wizard starts from at each set-up, and that it gives back when the
// set-up succeeds.
extern char g_szProviderName[MAX_PATH];
extern char g_szSessionName[MAX_PATH];
extern char g_szPlayerName[MAX_PATH];
// The set-up left full screen; the display goes back once the set-up is done.
extern BYTE g_bDisplaySwitched;
// A lobby started the program and handed it a connection.
extern BOOL g_bLobbyLaunched;
// The application's instance, for the network dialogs.
extern HINSTANCE g_hNetInstance;
// The identifier of the game's sessions: the search finds only sessions hosted with it.
extern GUID g_guidApplication;

// Runs the whole set-up conversation on the main thread (the wizard's dialogs and the
// staging area, or a lobby's settings): true once connected and, outside a lobby launch,
// started by the staging area; false on cancel or failure, having closed again whatever
// it made (the display excepted, which g_bDisplaySwitched tells the caller to restore).
bool SetupNetworkSession();
// The program is ending: its quit waits in the main thread's queue, or the main window is
// gone (closed while a set-up dialog ran).
bool IsProgramQuitting();
// (Re)creates and initialises the peer and the lobbied application; the old ones are
// closed first.
HRESULT InitDirectPlay();
// The lobbied application's message handler (network thread): the wizard's.
HRESULT WINAPI HandleLobbyAppMessage(PVOID context, DWORD messageType, PVOID message);
// Posts GAMENOTIFY_RESTORE_DISPLAY to the main window when the set-up left full screen.
void RequestDisplayRestore();

// Applies, on the main thread and in their order of arrival, the in-match records the
// peer's handler has received and checked since the last call.
void ApplyReceivedMatchMessages();
// The same for the records that came before the other computer's READY (all of them when
// none has come), leaving the rest to the match that the READY starts.
void ApplyMatchMessagesBeforeReady();

// The network match-details screen.
extern int g_nNetHoverElement;
void NetMatchDetailsInit();
void NetMatchDetailsMessage(UINT code);
// Rebuilds the Play To value and the local side's control name.
void RefreshNetMatchDetails();

// The peer's message handler: keeps the player records and the player count, applies the
// in-match messages to the match and posts WM_GAMENOTIFY notices to the main window. Runs
// on the network layer's worker thread.
HRESULT WINAPI HandlePeerMessage(PVOID context, DWORD messageType, PVOID message);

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
