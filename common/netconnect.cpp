// The connect wizard's frame: construction, the step loop and the "Multiplayer Connect"
// dialog with its list of service providers.
#include "netconnect.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "dxerr8.h"
#include "utils.h"

// Drives the set-up through two modal dialogs, one for choosing a provider and one for choosing a
// game, and keeps what the user picks in the wizard's own fields. Each dialog leaves its outcome
// in m_hrDialog, which DoConnectWizard reads to step on, step back or stop. The provider list
// holds a heap GUID for each provider as item data; OK turns the chosen one into the device and
// host addresses that the host search uses. SetNetInterfaces has to come before each
// DoConnectWizard, which drops its peer pointer when its loop ends.
CNetConnect* CNetConnect::s_pNetConnect = nullptr;

namespace {

const char kBoxCaption[] = "DirectPlay Sample";
const char kLobbyItem[] = "Wait for Lobby Connection";

// Copies at most MAX_PATH - 1 characters, that is 259, and writes the last byte itself, because
// strncpy adds no terminator when the source fills the space. A null source gives an empty field.
void CopyField(char* strField, const char* strValue) {
  strncpy(strField, strValue ? strValue : "", MAX_PATH - 1);
  strField[MAX_PATH - 1] = '\0';
}

}  // namespace

// Both events are auto-reset and start unsignalled, so one successful wait uses a signal up. A
// null pguidApp leaves the application GUID all zero.
CNetConnect::CNetConnect(HINSTANCE hInst, const char* strAppTitle, const GUID* pguidApp)
    : m_pPeer(nullptr),
      m_pLobbiedApp(nullptr),
      m_csHostList(),
      m_guidApp(pguidApp ? *pguidApp : GUID{}),
      m_hrDialog(S_OK),
      m_hGamesDlg(nullptr),
      m_hInst(hInst),
      m_nMaxPlayers(0),
      m_szAppTitle(),
      m_szProviderName(),
      m_szSessionName(),
      m_szPlayerName(),
      m_bSearching(FALSE),
      m_pDeviceAddress(nullptr),
      m_pHostAddress(nullptr),
      m_HostList(),
      m_bHostListChanged(FALSE),
      m_hEnumAsyncOp(0),
      m_bHosting(FALSE),
      m_dwEnumExpireMs(0),
      m_bConnecting(FALSE),
      m_hConnectAsyncOp(0),
      m_hConnectCompleteEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_hLobbyConnectEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_hrConnectComplete(S_OK),
      m_bLobbySettings(FALSE),
      m_hLobbyClient(0) {
  CopyField(m_szAppTitle, strAppTitle);
  // Only a default for the first provider list: ConnectionsDlgFillListBox looks this name up to
  // preselect a line.
  CopyField(m_szProviderName, "DirectPlay8 TCP/IP Service Provider");
  InitializeCriticalSection(&m_csHostList);
  // An empty list is the sentinel pointing at itself. Walks stop when they reach the sentinel
  // again, so this link has to exist before the first of them, even the one in the destructor.
  m_HostList.m_pNext = &m_HostList;
  s_pNetConnect = this;
}

CNetConnect::~CNetConnect() {
  // Whatever an unfinished search left behind goes with the wizard.
  SessionsDlgFreeHostList();
  // Deleted only after the host list is freed, since SessionsDlgFreeHostList enters this section.
  DeleteCriticalSection(&m_csHostList);
  CloseHandle(m_hConnectCompleteEvent);
  CloseHandle(m_hLobbyConnectEvent);
}

// Borrows both pointers without adding a reference, so the caller has to keep the objects alive
// while the wizard uses them. Lobby state from an earlier session is cleared, or
// ConnectionsDlgOnOK could take old settings for fresh ones.
void CNetConnect::SetNetInterfaces(IDirectPlay8Peer* pPeer, IDirectPlay8LobbiedApplication* pLobbiedApp) {
  m_pPeer = pPeer;
  m_pLobbiedApp = pLobbiedApp;
  m_bLobbySettings = FALSE;
  m_hLobbyClient = 0;
}

// Nulling each pointer makes a second call harmless and tells ConnectionsDlgOnOK that there is
// nothing left to release.
void CNetConnect::ReleaseAddresses() {
  if (m_pDeviceAddress) m_pDeviceAddress->Release();
  m_pDeviceAddress = nullptr;
  if (m_pHostAddress) m_pHostAddress->Release();
  m_pHostAddress = nullptr;
}

void CNetConnect::PutPlayerName(const char* name) { CopyField(m_szPlayerName, name); }
void CNetConnect::PutSessionName(const char* name) { CopyField(m_szSessionName, name); }
void CNetConnect::PutProviderName(const char* name) { CopyField(m_szProviderName, name); }

HRESULT CNetConnect::ReportFailure(DWORD dwLine, HRESULT hr, const char* strCall) {
  return DXTrace("common/netconnect", dwLine, hr, strCall, TRUE);
}

void CNetConnect::ShowBox(HWND hOwner, const char* strText, UINT uType) {
  MessageBoxA(hOwner, strText, kBoxCaption, uType);
}

void CNetConnect::CopyWideToField(const WCHAR* pwszName, char* strField) {
  // Only as many characters as the field holds are ever read from the source.
  size_t n = pwszName ? wcsnlen(pwszName, MAX_PATH - 1) : 0;
  // The length is passed explicitly, so no terminator is written; it is added below after the last
  // byte, at index 259 at most. A null or empty name, or a conversion that fails, leaves an empty
  // string.
  int written = n ? WideCharToMultiByte(CP_ACP, 0, pwszName, static_cast<int>(n), strField, MAX_PATH - 1, nullptr,
                                        nullptr)
                  : 0;
  strField[written > 0 ? written : 0] = '\0';
}

std::wstring CNetConnect::ToWide(const char* strName) {
  // The wizard's names live in MAX_PATH fields.
  WCHAR wide[MAX_PATH];
  WideFromAnsi(wide, strName ? strName : "", MAX_PATH);
  return wide;
}

HRESULT CNetConnect::SetPeerPlayerName() {
  std::wstring name = ToWide(m_szPlayerName);
  DPN_PLAYER_INFO info{};
  info.dwSize = DPN_PLAYER_INFO_SIZE32;
  info.dwInfoFlags = DPNINFO_NAME;
  info.pwszName = name.data();
  // DPNSETPEERINFO_SYNC makes the call finish before it returns, which is why pwszName may point
  // into a local string.
  HRESULT hr = m_pPeer->SetPeerInfo(&info, nullptr, nullptr, DPNSETPEERINFO_SYNC);
  if (FAILED(hr)) return ReportFailure(__LINE__, hr, "SetPeerInfo");
  return hr;
}

// Runs the provider dialog as step 0 and the games dialog as step 1. With bBackTrack the run
// starts at the games dialog, which then relies on the addresses and expiry time left by an
// earlier provider dialog. Forward, back, forward, forward takes step through 0, 1, 0, 1 and 2,
// where the loop ends.
HRESULT CNetConnect::DoConnectWizard(BOOL bBackTrack) {
  if (!m_pPeer) return E_INVALIDARG;
  int step = bBackTrack ? 1 : 0;
  while (step < 2) {
    // Reset for each pass, so that the previous dialog's result can't decide this one.
    m_hrDialog = 0;
    INT_PTR shown;
    if (step == 0)
      shown = DialogBoxParamA(m_hInst, MAKEINTRESOURCE(IDD_MULTIPLAYER_CONNECT), nullptr,
                              &DlgProc<&CNetConnect::ConnectionsDlgHandleMessage>, 0);
    else
      shown = DialogBoxParamA(m_hInst, MAKEINTRESOURCE(IDD_MULTIPLAYER_GAMES), nullptr,
                              &DlgProc<&CNetConnect::SessionsDlgHandleMessage>, 0);
    // A dialog that could not be made at all is a failure, not a step forward.
    if (shown == -1) m_hrDialog = ReportFailure(__LINE__, E_FAIL, "DialogBox");
    // The main window was closed while the dialog ran: the dialog ended as a Cancel and
    // the program's quit waits; whatever the dialog left, the set-up ends here.
    if (IsProgramQuitWaiting()) m_hrDialog = NETRESULT_QUIT;
    if (FAILED(m_hrDialog) || m_hrDialog == NETRESULT_QUIT || m_hrDialog == NETRESULT_LOBBY) break;
    // Only the games dialog answers NETRESULT_BACK, so step never drops below 0. Any other success
    // that gets here, plain S_OK included, counts as forward.
    if (m_hrDialog == NETRESULT_BACK)
      --step;
    else
      ++step;
  }
  // The pointer was borrowed for this run; the next run returns E_INVALIDARG unless
  // SetNetInterfaces is called again.
  m_pPeer = nullptr;
  return m_hrDialog;
}

INT_PTR CNetConnect::ConnectionsDlgHandleMessage(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetDlgItemTextA(hDlg, IDC_PLAYER_NAME_EDIT, m_szPlayerName);
      char caption[MAX_PATH + 32];
      snprintf(caption, sizeof(caption), "%s - Multiplayer Connect", m_szAppTitle);
      SetWindowTextA(hDlg, caption);
      HRESULT hr = ConnectionsDlgFillListBox(hDlg);
      if (FAILED(hr)) {
        m_hrDialog = ReportFailure(__LINE__, hr, "ConnectionsDlgFillListBox");
        EndDialog(hDlg, 0);
      }
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_CONNECTION_LIST:
          // Other notifications from the list, such as a changed selection, end here; a double
          // click does the same as OK.
          if (HIWORD(wParam) != LBN_DBLCLK) return TRUE;
          [[fallthrough]];
        case IDOK:
          // S_OK comes back both when the dialog is to stay open and when ConnectionsDlgOnOK has
          // already ended it. Failures and the lobby result are left for this handler to close.
          m_hrDialog = ConnectionsDlgOnOK(hDlg);
          if (FAILED(m_hrDialog)) {
            ReportFailure(__LINE__, m_hrDialog, "ConnectionsDlgOnOK");
            EndDialog(hDlg, 0);
          } else if (m_hrDialog == NETRESULT_LOBBY) {
            EndDialog(hDlg, 0);
          }
          return TRUE;
        case IDCANCEL:
          m_hrDialog = NETRESULT_QUIT;
          EndDialog(hDlg, 0);
          return TRUE;
      }
      break;
    // The list box still exists while its parent handles WM_DESTROY, so its item data can be
    // reached here however the dialog was closed.
    case WM_DESTROY:
      ConnectionsDlgFreeProviderGuids(hDlg);
      break;
  }
  return FALSE;
}

HRESULT CNetConnect::ConnectionsDlgFillListBox(HWND hDlg) {
  DWORD size = 0, count = 0;
  // Asked first without a buffer, only to learn the byte count; DPNERR_BUFFERTOOSMALL is the
  // expected answer.
  HRESULT hr = m_pPeer->EnumServiceProviders(nullptr, nullptr, nullptr, &size, &count, 0);
  if (hr != DPNERR_BUFFERTOOSMALL) return ReportFailure(__LINE__, hr, "EnumServiceProviders");
  // The string serves as a plain byte buffer. The names in the records point into it, so it must
  // stay untouched until the loop is done.
  std::string buffer(size, '\0');
  auto* providers = reinterpret_cast<DPN_SERVICE_PROVIDER_INFO*>(buffer.data());
  hr = m_pPeer->EnumServiceProviders(nullptr, nullptr, providers, &size, &count, 0);
  if (FAILED(hr)) return ReportFailure(__LINE__, hr, "EnumServiceProviders");
  // The records must lie within what was asked for.
  if (count > buffer.size() / sizeof(DPN_SERVICE_PROVIDER_INFO)) count = 0;

  HWND list = GetDlgItem(hDlg, IDC_CONNECTION_LIST);
  for (DWORD i = 0; i < count; ++i) {
    const WCHAR* wide = providers[i].pwszName ? providers[i].pwszName : L"";
    std::string name(std::wcslen(wide), '\0');
    if (!name.empty())
      WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(name.size()), name.data(), static_cast<int>(name.size()),
                          nullptr, nullptr);
    // The list sorts its lines, so the returned index, not i, says where the new line landed.
    LRESULT index = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    if (index < 0) return E_FAIL;
    // The line gets its own heap copy because the buffer dies at return.
    // ConnectionsDlgFreeProviderGuids deletes it, also when a later line fails and the dialog
    // closes at once.
    SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(new GUID(providers[i].guid)));
  }
  // This line gets no item data, and the resulting null is how ConnectionsDlgOnOK tells the lobby
  // choice from a provider.
  SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kLobbyItem));
  SetFocus(list);
  // Starting at -1 searches the whole list for the provider chosen last. If it is missing, the
  // first line is selected instead.
  LRESULT found = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(m_szProviderName));
  SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(found < 0 ? 0 : found), 0);
  return S_OK;
}

HRESULT CNetConnect::ConnectionsDlgOnOK(HWND hDlg) {
  GetDlgItemTextA(hDlg, IDC_PLAYER_NAME_EDIT, m_szPlayerName, MAX_PATH);
  if (!m_szPlayerName[0]) {
    ShowBox(hDlg, "You must enter a valid player name.", MB_OK);
    return S_OK;
  }

  HWND list = GetDlgItem(hDlg, IDC_CONNECTION_LIST);
  LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (index < 0) return S_OK;  // nothing chosen: the dialog stays
  LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // LB_GETTEXTLEN doesn't count the terminator that LB_GETTEXT writes; it lands on the string's
  // own terminator, just past the last character.
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  CopyField(m_szProviderName, text.c_str());
  // Still owned by the list line and deleted at WM_DESTROY, so it is used here but not kept in a
  // field.
  auto* guid = reinterpret_cast<const GUID*>(SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));

  HRESULT hr;
  if (!guid) {
    hr = m_pLobbiedApp->SetAppAvailable(TRUE, 0);
    if (FAILED(hr)) return ReportFailure(__LINE__, hr, "SetAppAvailable");
    DialogBoxParamA(m_hInst, MAKEINTRESOURCE(IDD_LOBBY_WAIT_STATUS), hDlg,
                    &DlgProc<&CNetConnect::LobbyWaitDlgHandleMessage>, 0);
    // The program quits: no connection is made, whatever the lobby sent meanwhile.
    if (IsProgramQuitWaiting()) {
      // The message handler ends the dialog only for failures and NETRESULT_LOBBY, so a quit has
      // to end it here.
      m_hrDialog = NETRESULT_QUIT;
      EndDialog(hDlg, 0);
      return NETRESULT_QUIT;
    }
    // The wait ended without settings from a lobby, so the player is back at the provider list.
    if (!m_bLobbySettings) return S_OK;
    hr = ConnectUsingLobbySettings();
    if (FAILED(hr)) return ReportFailure(__LINE__, hr, "ConnectUsingLobbySettings");
    return NETRESULT_LOBBY;
  }

  DPN_SP_CAPS caps{};
  caps.dwSize = sizeof(DPN_SP_CAPS);
  hr = m_pPeer->GetSPCaps(guid, &caps, 0);
  if (FAILED(hr)) return ReportFailure(__LINE__, hr, "GetSPCaps");
  // A game may miss three retry intervals before SessionsDlgDropStaleHosts drops it, so a single
  // lost answer doesn't remove it. An interval of 1500 ms gives a limit of 4500 ms.
  m_dwEnumExpireMs = 3 * caps.dwDefaultEnumRetryInterval;

  for (IDirectPlay8Address** address : {&m_pDeviceAddress, &m_pHostAddress}) {
    // The player can come back here from the games dialog, so the addresses of the earlier choice
    // are released before new ones replace them.
    if (*address) (*address)->Release();
    *address = nullptr;
    hr = CoCreateInstance(CLSID_DirectPlay8Address, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Address,
                          reinterpret_cast<void**>(address));
    if (FAILED(hr)) return ReportFailure(__LINE__, hr, "CoCreateInstance");
    hr = (*address)->SetSP(guid);
    if (FAILED(hr)) return ReportFailure(__LINE__, hr, "SetSP");
  }

  m_hrDialog = NETRESULT_FORWARD;
  EndDialog(hDlg, 0);
  return S_OK;
}

void CNetConnect::ConnectionsDlgFreeProviderGuids(HWND hDlg) {
  HWND list = GetDlgItem(hDlg, IDC_CONNECTION_LIST);
  LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    auto* guid = reinterpret_cast<GUID*>(SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    delete guid;
    // Zeroing the item data keeps a second run from deleting a GUID twice. The lobby line holds
    // null, which delete accepts.
    SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(i), 0);
  }
}
