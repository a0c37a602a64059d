// The staging area: gathers the players of a freshly connected session in ten slots
// before the game starts. The host owns the slot table and sends it to every player;
// guests mirror it, report their Ready flag and follow the host's start, cancel or drop.
// Peer messages reach it on DirectPlay's worker threads; the staging dialog on the main
// thread learns of changes only through the messages posted to it.
#pragma once

#include <windows.h>

#include "dplay8.h"
#include "multi.h"
#include "netconnect.h"  // the NETRESULT_* codes
#include "utils.h"

// Asks the details screen to go back to full screen once the game starts; owned by the
// session set-up.
void RequestDisplayRestore();

// Registers the staging dialog's template with the program's resources.
void RegisterStageDialog();

// Private messages of the staging dialog.
constexpr UINT WM_STAGE_REFRESH = 0x8000;
constexpr UINT WM_STAGE_CHAT = 0x8001;

// The "Multiplayer Staging Area" dialog and its controls. Slot n has its Ready box at
// IDC_STAGE_READY + n, its slot button at IDC_STAGE_SLOT + n and its name text at
// IDC_STAGE_NAME + n; the dialog has them for slots 0 and 1 only, and no button for slot 0.
constexpr int IDD_MULTIPLAYER_STAGE = 20001;
constexpr int IDC_STAGE_STARTGAME = 21001;
constexpr int IDC_STAGE_CHATLIST = 21002;
constexpr int IDC_STAGE_CHATEDIT = 21003;
constexpr int IDC_STAGE_STATUS = 21004;
constexpr int IDC_STAGE_READY = 21101;
constexpr int IDC_STAGE_SLOT = 21201;
constexpr int IDC_STAGE_NAME = 21301;
constexpr int IDC_STAGE_SEND = 1017;
constexpr int IDC_STAGE_CANCEL = 11007;
// The chat list drops its first line when a new one would make it longer than this + 1.
constexpr int STAGE_CHAT_KEPT_LINES = 50;

constexpr DWORD STAGE_MSGID_SETSLOTID = 0x12001;
constexpr DWORD STAGE_MSGID_SETSTAGEDATA = 0x12002;
constexpr DWORD STAGE_MSGID_DROPPLAYER = 0x12003;
constexpr DWORD STAGE_MSGID_SETREADY = 0x12004;
constexpr DWORD STAGE_MSGID_CLEARREADY = 0x12005;
constexpr DWORD STAGE_MSGID_STARTGAME = 0x12006;
constexpr DWORD STAGE_MSGID_GAMECANCELED = 0x12007;
constexpr DWORD STAGE_MSGID_CHATTEXT = 0x12008;

constexpr DWORD STAGESLOT_OPEN = 0;
constexpr DWORD STAGESLOT_CLOSED = 1;
constexpr DWORD STAGESLOT_TAKEN = 2;
constexpr DWORD STAGESLOT_READY = 0x10;
constexpr int STAGE_SLOT_COUNT = 10;
constexpr DPNID STAGE_NO_PLAYER = 0xFFFFFFFF;

// The layouts below travel as they stand (little-endian, no padding).
struct StageSlot {
  DWORD m_dwStatus;  // low four bits: STAGESLOT_OPEN/CLOSED/TAKEN; STAGESLOT_READY
  char m_szPlayer[16];
  DPNID m_dpnid;  // STAGE_NO_PLAYER when empty, 0 for the host's own slot
};

struct StageSlotMsg {
  DWORD m_dwType;
  LONG m_lSlot;
};

struct StageDataMsg {
  DWORD m_dwType;
  DWORD m_hBufferHandle;  // written by the receiver: its DirectPlay buffer handle
  StageSlot m_aSlots[STAGE_SLOT_COUNT];
};

struct StageChatMsg {
  DWORD m_dwType;
  char m_szChat[508];
  DWORD m_hBufferHandle;  // written by the receiver
};

static_assert(sizeof(StageSlot) == 24 && sizeof(StageSlotMsg) == 8);
static_assert(sizeof(StageDataMsg) == 248 && sizeof(StageChatMsg) == 516);

// Reports a failure of the staging area through DXTrace, with the failed call, in a box.
HRESULT StageReport(DWORD dwLine, HRESULT hr, const char* strCall);
#define STAGE_REPORT(call, hr) StageReport(static_cast<DWORD>(__LINE__), (hr), (call))

// The staging lock held for one scope.
using StageLock = CriticalSectionLock;

inline bool ValidStageSlot(LONG lSlot) { return lSlot >= 0 && lSlot < STAGE_SLOT_COUNT; }
inline bool StageSlotIsReady(const StageSlot& slot) { return (slot.m_dwStatus & 0xF0) == STAGESLOT_READY; }

class CMultiplayerStage {
 public:
  CMultiplayerStage(HINSTANCE hInst, const char* strAppTitle);
  virtual ~CMultiplayerStage();

  HRESULT AttachPeer(IDirectPlay8Peer* pPeer);
  HRESULT HandleNetMessage(DWORD dwMessageType, void* pMessage);
  HRESULT HandleStageMessage(HWND hDlg, void* pData, DPNMSG_RECEIVE* pReceive);

  HRESULT FindOpenSlot(long* plSlot);
  HRESULT SendSlotDataToPlayers(HWND hDlg);
  HRESULT AddPlayerToStage(HWND hDlg, NetPlayerContext* pPlayer);
  HRESULT RemovePlayerToStage(HWND hDlg, NetPlayerContext* pPlayer);
  HRESULT UpdateSessionDesc();
  HRESULT ChangePlayerReadyStatus(HWND hDlg, BOOL bReady);
  HRESULT ChangePlayerSlotStatus(HWND hDlg, long lSlot);
  HRESULT StartGame(HWND hDlg);
  HRESULT CancelGame();

  // The staging dialog (main thread).
  HRESULT RunStageDialog(const char* strLocalName, BOOL bHost);
  BOOL HandleDialogMessage(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
  HRESULT StageDlgInit(HWND hDlg);
  void ShowSlotState(HWND hDlg, StageDataMsg* pMsg);
  void RefreshStageDialog();  // the caller holds m_csStage
  HRESULT SendChatMessage(HWND hDlg);
  // Adds a line at the end of the chat list, dropping the first line of a full list.
  void AppendChatLine(const char* strLine);
  static INT_PTR CALLBACK StaticStageDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

  // Gives the kept slot message back to the peer and forgets it (the dialog's end).
  void ReleaseStageData();
  // Ends the staging dialog with this result unless it has already been given its ending:
  // the first one stands (a cancel is not overwritten by the terminated session that
  // follows it). One that comes before the dialog exists ends the dialog as it opens.
  void EndStage(HRESULT hr);
  // Attached to a peer and not yet ended its dialog (any thread).
  BOOL IsAttached();
  // Chat lines posted to the dialog and not yet shown; lines beyond the bound are dropped
  // and counted.
  static constexpr LONG kMaxWaitingChat = 64;

  IDirectPlay8Peer* m_pPeer;
  HINSTANCE m_hInst;
  HRESULT m_hrResult;
  HWND m_hDlg;
  BOOL m_bActive;
  BOOL m_bHost;
  BOOL m_bSlotKnown;
  BOOL m_bDialogReady;
  LONG m_lLocalSlotNumber;
  BOOL m_bLocalReady;
  LONG m_lNumPlayers;
  char m_szAppTitle[MAX_PATH];
  char m_szLocalName[16];
  StageDataMsg* m_pStageDataMsg;
  CRITICAL_SECTION m_csStage;
  StageSlot m_aSlots[STAGE_SLOT_COUNT];
  LONG m_lMaxPlayers;
  DPNID m_dpnidHost;
  // Under m_csStage: the dialog's ending is decided; the chat posts waiting for the
  // dialog, and the lines dropped because too many were waiting.
  BOOL m_bEnded;
  LONG m_lChatWaiting;
  LONG m_lChatDropped;

  // The staging object of the session, for the dialog's static procedure.
  static CMultiplayerStage* s_pStage;

 private:
  HRESULT Send(DPNID dpnidTarget, const void* pData, DWORD dwSize, DWORD dwFlags);
  HRESULT SendId(DPNID dpnidTarget, DWORD dwType, DWORD dwFlags = 0);
  HRESULT SendSlotMsg(DPNID dpnidTarget, DWORD dwType, LONG lSlot);
  void ShowChatMessage(DPNID dpnidSender, StageChatMsg* pMsg);
  void EndStageDialog(HWND hDlg);
};
