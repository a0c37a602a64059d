// The connect wizard: takes the player from choosing a service provider to a connected or
// hosted peer session, through up to four modal dialogs ("Multiplayer Connect",
// "Multiplayer Games", "Create Game" and "Lobby Connection Status"). The session set-up
// owns the peer and lobbied-application objects and hands them in; the wizard also takes
// its part of the peer's and the lobby's message handling, on the network layer's threads.
#pragma once

#include <windows.h>

#include <string>

#include "dplay8.h"

// Results of the set-up steps, the wizard and the staging area (positive, apart from
// HRESULT failures).
constexpr HRESULT NETRESULT_FORWARD = 0x01000001;
constexpr HRESULT NETRESULT_BACK = 0x01000002;
constexpr HRESULT NETRESULT_QUIT = 0x01000003;
constexpr HRESULT NETRESULT_LOBBY = 0x01000004;
constexpr HRESULT NETRESULT_DROPPED = 0x01000005;
constexpr HRESULT NETRESULT_CANCELED = 0x01000006;

// The wizard's dialogs and their controls.
constexpr int IDD_MULTIPLAYER_CONNECT = 10001;
constexpr int IDD_MULTIPLAYER_GAMES = 10002;
constexpr int IDD_MULTIPLAYER_CREATE = 10003;
constexpr int IDD_LOBBY_WAIT_STATUS = 10004;

constexpr int IDC_PLAYER_NAME_EDIT = 11002;   // "Multiplayer Connect": the player name
constexpr int IDC_CONNECTION_LIST = 11006;    // "Multiplayer Connect": the providers
constexpr int IDC_GAMES_LIST = 11003;         // "Multiplayer Games": the games found
constexpr int IDC_JOIN = 11004;
constexpr int IDC_CREATE = 11005;
constexpr int IDC_BACK = 11007;               // "Multiplayer Games": back to the providers
constexpr int IDC_SEARCH_CHECK = 11010;       // "Multiplayer Games": search on and off
constexpr int IDC_EDIT_SESSION_NAME = 11009;  // "Create Game": the game's name
constexpr int IDC_WAIT_TEXT = 11012;          // "Lobby Connection Status": the status text

// Timers of the games dialog and of the lobby wait.
constexpr UINT_PTR TIMERID_HOSTLIST = 1;  // 250 ms, while searching
constexpr UINT_PTR TIMERID_POLL = 2;      // 100 ms, while a join or a lobby connection is awaited

// Registers the four dialog templates with the program's resources.
void RegisterNetConnectDialogs();

// The program is quitting: a WM_QUIT of its own (posted for no window, as the main
// window's close posts it) waits in this thread's queue. It is left there for the loop
// that ends the program.
inline bool IsProgramQuitWaiting() {
  MSG msg;
  return PeekMessageA(&msg, reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)), WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

// One game heard of by the search, in a circular list closed by the wizard's sentinel.
struct HostNode {
  DPN_APPLICATION_DESC* m_pAppDesc;  // own copy, with its own copy of the session name
  IDirectPlay8Address* m_pHostAddr;
  IDirectPlay8Address* m_pDeviceAddr;
  char m_szListText[MAX_PATH];
  DWORD m_dwLastSeenMs;
  BOOL m_bValid;  // invalid nodes stay in the list and are reused
  HostNode* m_pNext;
};

class CNetConnect {
 public:
  CNetConnect(HINSTANCE hInst, const char* strAppTitle, const GUID* pguidApp);
  virtual ~CNetConnect();

  void SetNetInterfaces(IDirectPlay8Peer* pPeer, IDirectPlay8LobbiedApplication* pLobbiedApp);
  void ReleaseAddresses();
  HRESULT DoConnectWizard(BOOL bBackTrack);
  HRESULT ConnectUsingLobbySettings();

  void SetPlayerLimit(DWORD n) { m_nMaxPlayers = n; }
  void PutPlayerName(const char* name);
  void PutSessionName(const char* name);
  void PutProviderName(const char* name);
  const char* QueryPlayerName() const { return m_szPlayerName; }
  const char* QuerySessionName() const { return m_szSessionName; }
  const char* QueryProviderName() const { return m_szProviderName; }
  BOOL IsHosting() const { return m_bHosting; }
  BOOL HasLobbySettings() const { return m_bLobbySettings; }

  // The wizard's part of the peer's and the lobby's message handling (network threads).
  HRESULT HandleNetMessage(DWORD dwMessageType, void* pMessage);
  HRESULT HandleLobbyMessage(void* pvUserContext, DWORD dwMessageType, void* pMessage);

  // The dialog procedures' member handlers.
  INT_PTR ConnectionsDlgHandleMessage(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
  INT_PTR SessionsDlgHandleMessage(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
  INT_PTR CreateGameDlgHandleMessage(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
  INT_PTR LobbyWaitDlgHandleMessage(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

  // The provider dialog.
  HRESULT ConnectionsDlgFillListBox(HWND hDlg);
  HRESULT ConnectionsDlgOnOK(HWND hDlg);
  void ConnectionsDlgFreeProviderGuids(HWND hDlg);

  // The games dialog and the search.
  void SessionsDlgShowPlaceholder(HWND hDlg);
  HRESULT SessionsDlgEnumHosts(HWND hDlg);
  void SessionsDlgDropStaleHosts();
  HRESULT SessionsDlgDisplayEnumList(HWND hDlg);
  HRESULT SessionsDlgJoinGame(HWND hDlg);
  HRESULT SessionsDlgCreateGame(HWND hDlg);
  HRESULT SessionsDlgRecordHostResponse(DPNMSG_ENUM_HOSTS_RESPONSE* pResponse);
  void SessionsDlgFreeHostList();

  IDirectPlay8Peer* m_pPeer;
  IDirectPlay8LobbiedApplication* m_pLobbiedApp;
  CRITICAL_SECTION m_csHostList;
  GUID m_guidApp;
  HRESULT m_hrDialog;
  HWND m_hGamesDlg;
  HINSTANCE m_hInst;
  DWORD m_nMaxPlayers;
  char m_szAppTitle[MAX_PATH];
  char m_szProviderName[MAX_PATH];
  char m_szSessionName[MAX_PATH];
  char m_szPlayerName[MAX_PATH];
  BOOL m_bSearching;
  IDirectPlay8Address* m_pDeviceAddress;
  IDirectPlay8Address* m_pHostAddress;
  HostNode m_HostList;
  BOOL m_bHostListChanged;
  DPNHANDLE m_hEnumAsyncOp;
  BOOL m_bHosting;
  DWORD m_dwEnumExpireMs;
  BOOL m_bConnecting;
  DPNHANDLE m_hConnectAsyncOp;
  HANDLE m_hConnectCompleteEvent;
  HANDLE m_hLobbyConnectEvent;
  HRESULT m_hrConnectComplete;
  BOOL m_bLobbySettings;
  DPNHANDLE m_hLobbyClient;

  // The wizard the static dialog procedures forward to; set by the constructor.
  static CNetConnect* s_pNetConnect;

 private:
  // The static dialog procedures: each forwards to one member handler of the current wizard.
  template <INT_PTR (CNetConnect::*Handler)(HWND, UINT, WPARAM, LPARAM)>
  static INT_PTR CALLBACK DlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    return s_pNetConnect ? (s_pNetConnect->*Handler)(hDlg, msg, wParam, lParam) : FALSE;
  }
  // Reports a failed call through the trace box and returns its result.
  static HRESULT ReportFailure(DWORD dwLine, HRESULT hr, const char* strCall);
  static void ShowBox(HWND hOwner, const char* strText, UINT uType);
  // Received or typed names: wide to a char[MAX_PATH] field, cut to fit; and back to wide.
  static void CopyWideToField(const WCHAR* pwszName, char* strField);
  static std::wstring ToWide(const char* strName);
  // Gives the peer the player name (synchronously).
  HRESULT SetPeerPlayerName();
  // Unchecks the search toggle and runs its command, which turns the search off.
  void SessionsDlgStopSearch(HWND hDlg);
  // The search is on (read under the host-list lock, which guards it, the games dialog and
  // the search's handle against the network thread's completion).
  BOOL Searching();
  // A node still linked in the host list and holding a live game (lock held).
  BOOL SessionsDlgIsLiveNode(const HostNode* pNode) const;
};
