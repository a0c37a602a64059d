// The connect wizard's other ways into a session: hosting a new game through the
// "Create Game" dialog, and a lobby's connection settings, waited for in the "Lobby
// Connection Status" dialog or delivered when a lobby started the program.
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>

#include "netconnect.h"

namespace {

// Whether `bytes` bytes at `p` lie inside the settings buffer.
bool Inside(const void* p, size_t bytes, const uint8_t* buffer, size_t size) {
  // The addresses are compared as integers, because relational operators on pointers into
  // unrelated objects have no defined order. The tests run left to right so that no subtraction
  // wraps: with size 100 and an offset of 90, 16 bytes are refused because only 10 remain.
  auto at = reinterpret_cast<uintptr_t>(p), begin = reinterpret_cast<uintptr_t>(buffer);
  return at >= begin && at - begin <= size && bytes <= size - (at - begin);
}

// A wide string that ends inside the settings buffer.
bool StringInside(const WCHAR* s, const uint8_t* buffer, size_t size) {
  if (!Inside(s, sizeof(WCHAR), buffer, size)) return false;
  // Counts whole characters up to the buffer's end, so wcsnlen never reads past it. It returns
  // room itself when it meets no terminator, hence the strict comparison.
  size_t room = (size - (reinterpret_cast<const uint8_t*>(s) - buffer)) / sizeof(WCHAR);
  return wcsnlen(s, room) < room;
}

}  // namespace

HRESULT CNetConnect::SessionsDlgCreateGame(HWND hDlg) {
  EnableWindow(hDlg, FALSE);
  INT_PTR answer = DialogBoxParamA(m_hInst, MAKEINTRESOURCE(IDD_MULTIPLAYER_CREATE), hDlg,
                                   &DlgProc<&CNetConnect::CreateGameDlgHandleMessage>, 0);
  // Runs before the answer is examined, so the sessions dialog takes input again after a cancel or
  // a failed dialog too.
  EnableWindow(hDlg, TRUE);
  if (answer == -1) return ReportFailure(__LINE__, E_FAIL, "DialogBox");
  if (answer != IDOK) return S_OK;

  if (Searching()) SessionsDlgStopSearch(hDlg);
  m_bHosting = TRUE;
  HRESULT hr = SetPeerPlayerName();
  if (FAILED(hr)) return hr;

  // The description stores only a pointer to the name, so this local string has to live until Host
  // returns.
  std::wstring session = ToWide(m_szSessionName);
  DPN_APPLICATION_DESC desc{};
  desc.dwSize = DPN_APPLICATION_DESC_SIZE32;
  desc.dwFlags = 0;  // the host stays the host
  desc.guidApplication = m_guidApp;
  desc.dwMaxPlayers = m_nMaxPlayers;
  desc.pwszSessionName = session.data();
  hr = m_pPeer->Host(&desc, &m_pDeviceAddress, 1, nullptr, nullptr, nullptr, DPNHOST_OKTOQUERYFORADDRESSING);
  if (FAILED(hr)) return ReportFailure(__LINE__, hr, "Host");

  // Reached only once Host has succeeded; a cancelled dialog returned S_OK earlier and left hDlg
  // open.
  m_hrDialog = NETRESULT_FORWARD;
  EndDialog(hDlg, 0);
  return S_OK;
}

// Exchanges the name with SessionsDlgCreateGame through m_szSessionName. An empty name keeps the
// dialog open on OK, and Cancel leaves the member as it was.
INT_PTR CNetConnect::CreateGameDlgHandleMessage(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      SetDlgItemTextA(hDlg, IDC_EDIT_SESSION_NAME, m_szSessionName);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          GetDlgItemTextA(hDlg, IDC_EDIT_SESSION_NAME, m_szSessionName, MAX_PATH);
          if (m_szSessionName[0]) EndDialog(hDlg, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(hDlg, IDCANCEL);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

// Polls for the event that HandleLobbyMessage sets, and ends with IDOK when it is signalled or
// IDCANCEL when the user gives up.
INT_PTR CNetConnect::LobbyWaitDlgHandleMessage(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      SetTimer(hDlg, TIMERID_POLL, 100, nullptr);
      SetDlgItemTextA(hDlg, IDC_WAIT_TEXT, "Waiting for lobby connection...");
      return TRUE;
    case WM_TIMER:
      // An event already set returns at once; otherwise this holds the dialog's thread for up to
      // 100 ms and the next tick tries again.
      if (wParam == TIMERID_POLL && WaitForSingleObject(m_hLobbyConnectEvent, 100) == WAIT_OBJECT_0) {
        KillTimer(hDlg, TIMERID_POLL);
        EndDialog(hDlg, IDOK);
      }
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(hDlg, IDCANCEL);
        return TRUE;
      }
      break;
    case WM_DESTROY:
      // Covers the cancel route, which ends the dialog with the timer still running.
      KillTimer(hDlg, TIMERID_POLL);
      break;
  }
  return FALSE;
}

HRESULT CNetConnect::HandleLobbyMessage(void*, DWORD dwMessageType, void* pMessage) {
  if (dwMessageType != DPL_MSGID_CONNECT || !m_pPeer || !pMessage) return S_OK;
  auto* m = static_cast<DPL_MESSAGE_CONNECT*>(pMessage);
  m_hLobbyClient = m->hConnectId;
  HRESULT hr = m_pPeer->RegisterLobby(m_hLobbyClient, m_pLobbiedApp, DPNLOBBY_REGISTER);
  if (FAILED(hr)) return ReportFailure(__LINE__, hr, "RegisterLobby");
  const DPL_CONNECTION_SETTINGS* settings = m->pdplConnectionSettings;
  // A connect message may carry no settings. The waiter is woken all the same, and
  // m_bLobbySettings tells the two cases apart.
  if (!settings) {
    m_bLobbySettings = FALSE;
  } else {
    if (settings->pwszPlayerName && settings->pwszPlayerName[0])
      CopyWideToField(settings->pwszPlayerName, m_szPlayerName);
    else
      strcpy(m_szPlayerName, "Unknown player name");
    m_bLobbySettings = TRUE;
  }
  // Signalled last, so that whoever wakes finds the client handle, the player name and
  // m_bLobbySettings already stored. A failed RegisterLobby returns before this and wakes nobody.
  SetEvent(m_hLobbyConnectEvent);
  return S_OK;
}

// Fetches the settings in two calls, checks every pointer it will follow, then hosts or joins as
// the settings' flags say. The player name is set on the peer before either.
HRESULT CNetConnect::ConnectUsingLobbySettings() {
  if (!m_hLobbyClient) return E_INVALIDARG;
  DWORD size = 0;
  HRESULT hr = m_pLobbiedApp->GetConnectionSettings(m_hLobbyClient, nullptr, &size, 0);
  // The query without a buffer is meant to fail with this one code and give the size. Even a
  // success is unexpected here, and is turned into E_UNEXPECTED so that a failure is reported.
  if (hr != DPNERR_BUFFERTOOSMALL) return ReportFailure(__LINE__, SUCCEEDED(hr) ? E_UNEXPECTED : hr, "GetConnectionSettings");
  if (size < sizeof(DPL_CONNECTION_SETTINGS)) return ReportFailure(__LINE__, E_UNEXPECTED, "GetConnectionSettings");
  // Suitably aligned for the settings record at its start.
  std::unique_ptr<std::max_align_t[]> storage(new std::max_align_t[(size + sizeof(std::max_align_t) - 1) /
                                                                    sizeof(std::max_align_t)]);
  // The element count above is rounded up: with 16-byte units, a size of 100 gives 7 units, or 112
  // bytes.
  auto* buffer = reinterpret_cast<uint8_t*>(storage.get());
  auto* settings = reinterpret_cast<DPL_CONNECTION_SETTINGS*>(buffer);
  settings->dwSize = sizeof(DPL_CONNECTION_SETTINGS);
  hr = m_pLobbiedApp->GetConnectionSettings(m_hLobbyClient, settings, &size, 0);
  if (FAILED(hr)) return ReportFailure(__LINE__, hr, "GetConnectionSettings");

  // From here on the addresses are ours, whatever happens.
  DWORD devices = settings->cNumDeviceAddresses;
  // Kept apart from the wider check below, because release must know whether the array itself may
  // be read even when something else is wrong.
  const bool arrayInside =
      devices == 0 || Inside(settings->ppdp8DeviceAddresses, devices * sizeof(IDirectPlay8Address*), buffer, size);
  bool sound = arrayInside && settings->dwSize == sizeof(DPL_CONNECTION_SETTINGS) &&
               (!settings->dpnAppDesc.pwszSessionName ||
                StringInside(settings->dpnAppDesc.pwszSessionName, buffer, size));
  auto release = [&] {
    if (settings->pdp8HostAddress) settings->pdp8HostAddress->Release();
    settings->pdp8HostAddress = nullptr;
    if (!arrayInside) return;  // an array that is not where it should be is not touched
    for (DWORD i = 0; i < devices; ++i)
      if (settings->ppdp8DeviceAddresses[i]) settings->ppdp8DeviceAddresses[i]->Release();
  };
  // Stops at the first null entry, and reads none when an earlier check failed.
  for (DWORD i = 0; sound && i < devices; ++i) sound = settings->ppdp8DeviceAddresses[i] != nullptr;
  m_bHosting = (settings->dwFlags & DPLCONNECTSETTINGS_HOST) ? TRUE : FALSE;
  // Joining passes the host address and the first device address to Connect, so both must exist.
  if (sound && !m_bHosting) sound = settings->pdp8HostAddress && devices >= 1;
  if (!sound) {
    release();
    return ReportFailure(__LINE__, DPNERR_INVALIDPARAM, "GetConnectionSettings");
  }

  hr = SetPeerPlayerName();
  if (SUCCEEDED(hr)) {
    // A shallow copy: its session name still points into the buffer, which therefore has to
    // outlive the calls below.
    DPN_APPLICATION_DESC desc = settings->dpnAppDesc;
    if (m_bHosting) {
      desc.dwFlags |= DPNSESSION_MIGRATE_HOST;
      hr = m_pPeer->Host(&desc, settings->ppdp8DeviceAddresses, devices, nullptr, nullptr, nullptr, 0);
      if (FAILED(hr)) ReportFailure(__LINE__, hr, "Host");
    } else {
      DPNHANDLE connect = 0;
      hr = m_pPeer->Connect(&desc, settings->pdp8HostAddress, settings->ppdp8DeviceAddresses[0], nullptr, nullptr,
                            nullptr, 0, nullptr, nullptr, &connect, 0);
      if (FAILED(hr) && hr != E_PENDING) {
        ReportFailure(__LINE__, hr, "Connect");
      } else {
        // Connect was started asynchronously, so its return value only says that it began. The
        // outcome is read from m_hrConnectComplete once the event is signalled, and this wait has
        // no time limit.
        WaitForSingleObject(m_hConnectCompleteEvent, INFINITE);
        hr = m_hrConnectComplete;
        if (FAILED(hr)) {
          ReportFailure(__LINE__, hr, "DPN_MSGID_CONNECT_COMPLETE");
          ShowBox(m_hGamesDlg, "Unable to join game.", MB_OK | MB_ICONERROR);
        } else {
          hr = S_OK;
        }
      }
    }
  }
  // Comes after the wait, so the addresses stay referenced for the whole connection attempt.
  release();
  return hr;
}
