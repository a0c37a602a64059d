// The connect wizard's "Multiplayer Games" dialog: the endless host search, the list of
// games heard of (filled on the network thread, shown on the main thread's timer) and
// joining a game.
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "netconnect.h"
#include "utils.h"

namespace {

// The wizard's host-list lock, held for one scope.
using HostListLock = CriticalSectionLock;

// Games kept in the list at most, live and expired together.
constexpr size_t kMaxListedGames = 64;

// Drops a node's copy of its game and its addresses; the node itself stays.
void ClearNode(HostNode* node) {
  // The node owns the description and, inside it, the name array, so the name must go first, while
  // the description that points to it still exists. The pointer is nulled because an expired or
  // failed node stays linked and is cleared again when it is reused.
  if (node->m_pAppDesc) {
    delete[] node->m_pAppDesc->pwszSessionName;
    delete node->m_pAppDesc;
    node->m_pAppDesc = nullptr;
  }
  // Each node holds its own duplicated addresses, so releasing them here does not touch the ones
  // that came with the answer.
  if (node->m_pHostAddr) node->m_pHostAddr->Release();
  node->m_pHostAddr = nullptr;
  if (node->m_pDeviceAddr) node->m_pDeviceAddr->Release();
  node->m_pDeviceAddr = nullptr;
}

// Caps a count for the "%d" of the list text: 8 stays 8, while 0xFFFFFFFF becomes 2147483647
// instead of printing as a negative number.
int Shown(DWORD value) { return value > INT_MAX ? INT_MAX : static_cast<int>(value); }

HostNode* SelectedNode(HWND hDlg) {
  // The result is only the pointer stored with the line, and the node may have been deleted since
  // the last redraw. Pass it to SessionsDlgIsLiveNode, under the host-list lock, before reading
  // through it.
  HWND list = GetDlgItem(hDlg, IDC_GAMES_LIST);
  LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (index < 0) return nullptr;
  LRESULT data = SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  return data == LB_ERR ? nullptr : reinterpret_cast<HostNode*>(data);
}

}  // namespace

BOOL CNetConnect::Searching() {
  HostListLock lock(&m_csHostList);
  return m_bSearching;
}

BOOL CNetConnect::SessionsDlgIsLiveNode(const HostNode* pNode) const {
  if (!pNode) return FALSE;
  // Compares addresses first and reads a node only after finding it in the list, so a stale
  // pointer from the list box is never dereferenced.
  for (const HostNode* n = m_HostList.m_pNext; n != &m_HostList; n = n->m_pNext)
    if (n == pNode) return n->m_bValid && n->m_pAppDesc;
  return FALSE;
}

void CNetConnect::SessionsDlgStopSearch(HWND hDlg) {
  // SendMessage returns only after the dialog's thread has run the command. The command flips the
  // state rather than setting it, so sending this while the search is off would start one.
  SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_CHECK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDC_SEARCH_CHECK)));
}

INT_PTR CNetConnect::SessionsDlgHandleMessage(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      {
        // The network thread reads both fields in HandleNetMessage, hence the lock even during
        // set-up.
        HostListLock lock(&m_csHostList);
        m_hGamesDlg = hDlg;
        m_bSearching = FALSE;
      }
      char caption[MAX_PATH + 32];
      snprintf(caption, sizeof(caption), "%s - Multiplayer Games", m_szAppTitle);
      SetWindowTextA(hDlg, caption);
      SetDlgItemTextA(hDlg, IDC_SEARCH_CHECK, "Start Search");
      SessionsDlgShowPlaceholder(hDlg);
      return TRUE;
    }
    case WM_TIMER:
      if (wParam == TIMERID_HOSTLIST) {
        if (Searching()) {
          SessionsDlgDropStaleHosts();
          SessionsDlgDisplayEnumList(hDlg);
        }
      } else if (wParam == TIMERID_POLL) {
        // A timeout of 0 makes this a mere look at the event: while the join is pending the dialog
        // keeps handling messages, and the next tick looks again.
        if (WaitForSingleObject(m_hConnectCompleteEvent, 0) != WAIT_OBJECT_0) return TRUE;
        KillTimer(hDlg, TIMERID_POLL);
        m_bConnecting = FALSE;
        EnableWindow(GetDlgItem(hDlg, IDC_CREATE), TRUE);
        if (FAILED(m_hrConnectComplete)) {
          ReportFailure(__LINE__, m_hrConnectComplete, "DPN_MSGID_CONNECT_COMPLETE");
          ShowBox(hDlg, "Unable to join game.", MB_OK | MB_ICONERROR);
        } else {
          // The dialog is always ended with 0 in this handler; the real outcome travels in
          // m_hrDialog, so it has to be set before EndDialog.
          m_hrDialog = NETRESULT_FORWARD;
          EndDialog(hDlg, 0);
        }
      }
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_SEARCH_CHECK: {
          BOOL searching;
          DPNHANDLE hEnum;
          {
            HostListLock lock(&m_csHostList);
            // The flip and the reading of the handle form one step under the lock. Everything
            // after it works on the local copies, with the lock released.
            searching = m_bSearching = !m_bSearching;
            hEnum = m_hEnumAsyncOp;
          }
          // The toggle shows the state whether the user or the wizard flipped it.
          CheckDlgButton(hDlg, IDC_SEARCH_CHECK, searching ? BST_CHECKED : BST_UNCHECKED);
          if (!searching) {
            SetDlgItemTextA(hDlg, IDC_SEARCH_CHECK, "Start Search");
            KillTimer(hDlg, TIMERID_HOSTLIST);
            // The cancelled search still reports its completion to HandleNetMessage, which frees
            // the host list. As m_bSearching is already FALSE by then, the completion does not
            // send the toggle command back and start the search again.
            if (hEnum) m_pPeer->CancelAsyncOperation(hEnum, 0);
            SessionsDlgShowPlaceholder(hDlg);
          } else {
            SetDlgItemTextA(hDlg, IDC_SEARCH_CHECK, "Searching...");
            SetTimer(hDlg, TIMERID_HOSTLIST, 250, nullptr);
            HRESULT hr = SessionsDlgEnumHosts(hDlg);
            if (FAILED(hr)) {
              ReportFailure(__LINE__, hr, "SessionsDlgEnumHosts");
              KillTimer(hDlg, TIMERID_HOSTLIST);
              ShowBox(hDlg, "Error enumerating DirectPlay games.", MB_OK | MB_ICONERROR);
            }
          }
          return TRUE;
        }
        case IDC_GAMES_LIST:
          // Other notifications of the list, such as a changed selection, need no work; a double
          // click counts as pressing Join.
          if (HIWORD(wParam) != LBN_DBLCLK) return TRUE;
          [[fallthrough]];
        case IDC_JOIN: {
          HRESULT hr = SessionsDlgJoinGame(hDlg);
          // Covers only a join that could not be started. A join refused later arrives through the
          // connect event and is reported by the poll timer.
          if (FAILED(hr)) {
            ReportFailure(__LINE__, hr, "SessionsDlgJoinGame");
            ShowBox(hDlg, "Unable to join game.", MB_OK | MB_ICONERROR);
          }
          return TRUE;
        }
        case IDC_CREATE: {
          HRESULT hr = SessionsDlgCreateGame(hDlg);
          if (FAILED(hr)) {
            ReportFailure(__LINE__, hr, "SessionsDlgCreateGame");
            ShowBox(hDlg, "Unable to create game.", MB_OK | MB_ICONERROR);
          }
          return TRUE;
        }
        case IDC_BACK:
          m_hrDialog = NETRESULT_BACK;
          EndDialog(hDlg, 0);
          return TRUE;
        case IDCANCEL:
          m_hrDialog = NETRESULT_QUIT;
          EndDialog(hDlg, 0);
          return TRUE;
      }
      break;
    case WM_DESTROY:
      KillTimer(hDlg, TIMERID_HOSTLIST);
      KillTimer(hDlg, TIMERID_POLL);
      {
        // The search is marked off and the dialog forgotten, under the lock the search's
        // completion reads them under, before the search is cancelled: the completion, on
        // the network thread, then no longer sends to a dialog that is going.
        BOOL searching;
        DPNHANDLE hEnum;
        {
          HostListLock lock(&m_csHostList);
          searching = m_bSearching;
          hEnum = m_hEnumAsyncOp;
          m_bSearching = FALSE;
          m_hGamesDlg = nullptr;
        }
        // A search already toggled off was cancelled at that point, so only one still running is
        // cancelled here.
        if (searching && hEnum) m_pPeer->CancelAsyncOperation(hEnum, 0);
      }
      break;
  }
  return FALSE;
}

void CNetConnect::SessionsDlgShowPlaceholder(HWND hDlg) {
  HWND list = GetDlgItem(hDlg, IDC_GAMES_LIST);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  // Searching takes the host-list lock again when SessionsDlgDisplayEnumList calls this with the
  // lock held; that works because a critical section may be re-entered by the thread that owns it.
  const char* text = Searching() ? "Looking for games..."
                                  : "Click Start Search to see a list of games.  Click Create to start a new game.";
  LRESULT index = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  // Item data of 0 marks the line as no game: SelectedNode then yields null, so a double click on
  // the placeholder, which works even with Join disabled, finds nothing to join.
  if (index >= 0) SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(index), 0);
  SendMessageA(list, LB_SETCURSEL, 0, 0);
  EnableWindow(GetDlgItem(hDlg, IDC_JOIN), FALSE);
}

HRESULT CNetConnect::SessionsDlgEnumHosts(HWND) {
  {
    HostListLock lock(&m_csHostList);
    // Forces a redraw on the first 250 ms tick, which replaces the "Click Start Search" line with
    // "Looking for games..." even if nobody has answered yet.
    m_bHostListChanged = TRUE;
  }
  DPN_APPLICATION_DESC desc{};
  desc.dwSize = DPN_APPLICATION_DESC_SIZE32;
  desc.guidApplication = m_guidApp;
  DPNHANDLE hEnum = 0;
  // The search runs without end: both the number of queries and the timeout are 0xFFFFFFFF
  // (infinite), and the interval of 0 leaves the pace to DirectPlay. The call returns at once, and
  // answers arrive as messages on the network thread.
  HRESULT hr = m_pPeer->EnumHosts(&desc, m_pHostAddress, m_pDeviceAddress, nullptr, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF,
                                  nullptr, &hEnum, DPNENUMHOSTS_OKTOQUERYFORADDRESSING);
  {
    HostListLock lock(&m_csHostList);
    m_hEnumAsyncOp = hEnum;
  }
  if (FAILED(hr)) return ReportFailure(__LINE__, hr, "EnumHosts");
  return hr;
}

HRESULT CNetConnect::SessionsDlgRecordHostResponse(DPNMSG_ENUM_HOSTS_RESPONSE* pResponse) {
  // The answer comes from the network: take nothing in it for granted.
  if (!pResponse || !pResponse->pAddressSender || !pResponse->pAddressDevice) return E_INVALIDARG;
  const DPN_APPLICATION_DESC* desc = pResponse->pApplicationDescription;
  // Both layouts' sizes are accepted, the native one and the 32-bit one; any other size is refused
  // before further fields are read.
  if (!desc || (desc->dwSize != sizeof(DPN_APPLICATION_DESC) && desc->dwSize != DPN_APPLICATION_DESC_SIZE32))
    return E_INVALIDARG;

  EnterCriticalSection(&m_csHostList);
  HostNode* node = nullptr;
  // The instance GUID identifies a game, not its name, so two games with the same name get two
  // lines. Expired nodes match too, since they keep their description: a game that falls silent
  // and answers again gets its old node back.
  for (HostNode* n = m_HostList.m_pNext; n != &m_HostList && !node; n = n->m_pNext)
    if (n->m_pAppDesc && n->m_pAppDesc->guidInstance == desc->guidInstance) node = n;
  if (!node) {
    // A game not yet known takes over an expired node if there is one, and only otherwise is a
    // node allocated. With 64 nodes of which one has expired, the new game takes that one; with 64
    // live nodes the answer is dropped with S_FALSE.
    m_bHostListChanged = TRUE;
    for (HostNode* n = m_HostList.m_pNext; n != &m_HostList && !node; n = n->m_pNext)
      if (!n->m_bValid) node = n;
    // However many games answer, the list holds a bounded number: an answer for one more
    // game is dropped until one of those listed has expired.
    size_t nodes = 0;
    for (HostNode* n = m_HostList.m_pNext; n != &m_HostList; n = n->m_pNext) ++nodes;
    if (!node && nodes >= kMaxListedGames) {
      LeaveCriticalSection(&m_csHostList);
      return S_FALSE;
    }
    if (!node) {
      node = new (std::nothrow) HostNode{};
      if (!node) {
        LeaveCriticalSection(&m_csHostList);
        return E_OUTOFMEMORY;
      }
      // Linked in right after the sentinel, so the newest node comes first and the ring stays
      // closed.
      node->m_pNext = m_HostList.m_pNext;
      m_HostList.m_pNext = node;
    }
  }

  char name[MAX_PATH];
  CopyWideToField(desc->pwszSessionName, name);
  // Every answer replaces the description and addresses completely, even for a known game. The
  // lock is held until the node is filled again or marked invalid, so no reader meets it half
  // empty.
  ClearNode(node);

  HRESULT hr = pResponse->pAddressSender->Duplicate(&node->m_pHostAddr);
  if (SUCCEEDED(hr)) hr = pResponse->pAddressDevice->Duplicate(&node->m_pDeviceAddr);
  auto* copy = SUCCEEDED(hr) ? new (std::nothrow) DPN_APPLICATION_DESC(*desc) : nullptr;
  if (!copy) {
    // Reached when an address could not be duplicated or memory ran out. A game that was on
    // display must vanish at the next redraw, and ClearNode releases whichever address had already
    // been duplicated.
    if (node->m_bValid) m_bHostListChanged = TRUE;
    node->m_bValid = FALSE;
    ClearNode(node);
    LeaveCriticalSection(&m_csHostList);
    // Reported outside the lock: the box must not hold up the main thread's list.
    return FAILED(hr) ? ReportFailure(__LINE__, hr, "Duplicate") : E_OUTOFMEMORY;
  }
  // The copy keeps the game's values; what pointed into the answer is not kept.
  copy->dwSize = sizeof(DPN_APPLICATION_DESC);
  // These pointers were copied along with the structure and refer to memory of the answer. They
  // are nulled, with their sizes, because the node outlives the message.
  copy->pwszPassword = nullptr;
  copy->pvReservedData = nullptr;
  copy->dwReservedDataSize = 0;
  copy->pvApplicationReservedData = nullptr;
  copy->dwApplicationReservedDataSize = 0;
  // At most 259 characters of the name are looked at, so an overlong or unterminated name cannot
  // run on.
  size_t length = desc->pwszSessionName ? wcsnlen(desc->pwszSessionName, MAX_PATH - 1) : 0;
  // Replaces the pointer into the answer in any case. If the allocation fails the name is null,
  // and the game is still listed, since the line's text uses the separate copy in name.
  copy->pwszSessionName = new (std::nothrow) WCHAR[length + 1];
  if (copy->pwszSessionName) {
    if (length) std::memcpy(copy->pwszSessionName, desc->pwszSessionName, length * sizeof(WCHAR));
    copy->pwszSessionName[length] = L'\0';
  }
  node->m_pAppDesc = copy;
  node->m_dwLastSeenMs = timeGetTime();

  char text[MAX_PATH + 48];  // room for the name and the numbers; cut to the field below
  // A maximum of 0 means no limit, so only the current count is shown: "Arena (3) (45ms)" as
  // against "Arena (3/8) (45ms)".
  if (desc->dwMaxPlayers == 0)
    snprintf(text, sizeof(text), "%s (%d) (%dms)", name, Shown(desc->dwCurrentPlayers),
             Shown(pResponse->dwRoundTripLatencyMS));
  else
    snprintf(text, sizeof(text), "%s (%d/%d) (%dms)", name, Shown(desc->dwCurrentPlayers), Shown(desc->dwMaxPlayers),
             Shown(pResponse->dwRoundTripLatencyMS));
  // The node's field holds 260 characters, so the text is ended at index 259 at the latest; the
  // copy of the whole field below then always carries a terminator.
  text[MAX_PATH - 1] = '\0';
  // The latency is part of the text, so a change from 45 to 46 ms alone causes a redraw, while an
  // identical answer leaves the list box alone.
  if (!node->m_bValid || strcmp(node->m_szListText, text) != 0) m_bHostListChanged = TRUE;
  memcpy(node->m_szListText, text, MAX_PATH);
  node->m_bValid = TRUE;
  LeaveCriticalSection(&m_csHostList);
  return S_OK;
}

void CNetConnect::SessionsDlgDropStaleHosts() {
  DWORD now = timeGetTime();
  EnterCriticalSection(&m_csHostList);
  for (HostNode* n = m_HostList.m_pNext; n != &m_HostList; n = n->m_pNext)
    // Measured as an age, so that neither the clock's start nor its wrap expires a game early.
    if (n->m_bValid && now - n->m_dwLastSeenMs > m_dwEnumExpireMs) {
      // The node is only marked: it stays linked and keeps its description and addresses until it
      // is reused or the whole list is freed, so list-box lines that still point to it remain
      // valid pointers.
      n->m_bValid = FALSE;
      m_bHostListChanged = TRUE;
    }
  LeaveCriticalSection(&m_csHostList);
}

HRESULT CNetConnect::SessionsDlgDisplayEnumList(HWND hDlg) {
  EnterCriticalSection(&m_csHostList);
  if (!m_bHostListChanged) {
    LeaveCriticalSection(&m_csHostList);
    return S_OK;
  }
  // Cleared under the same lock as the nodes are read, so an answer recorded after this redraw
  // sets it again and is shown on the next tick.
  m_bHostListChanged = FALSE;
  GUID remembered{};
  bool haveRemembered = false;
  // Rebuilding the list box loses the selection, so the chosen game is remembered by its instance
  // GUID and looked up again afterwards; line numbers may shift as games come and go.
  HostNode* selected = SelectedNode(hDlg);
  if (SessionsDlgIsLiveNode(selected)) {
    remembered = selected->m_pAppDesc->guidInstance;
    haveRemembered = true;
  }

  HWND list = GetDlgItem(hDlg, IDC_GAMES_LIST);
  // Painting is held back during the rebuild to avoid flicker. Nothing is painted for those
  // changes, which is why the list is invalidated as a whole at the end.
  SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  bool any = false;
  for (HostNode* n = m_HostList.m_pNext; n != &m_HostList; n = n->m_pNext) any |= n->m_bValid != FALSE;
  if (!any) {
    SessionsDlgShowPlaceholder(hDlg);
  } else {
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    // While a join is pending the button stays disabled, so a redraw cannot offer a second join.
    if (!m_bConnecting) EnableWindow(GetDlgItem(hDlg, IDC_JOIN), TRUE);
    for (HostNode* n = m_HostList.m_pNext; n != &m_HostList; n = n->m_pNext) {
      if (!n->m_bValid) continue;
      LRESULT index = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n->m_szListText));
      // The data goes to the index LB_ADDSTRING returned, since a sorted list box may place the
      // line anywhere.
      if (index >= 0) SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(n));
    }
    // The first line is selected when nothing was chosen before or the chosen game is gone.
    LRESULT pick = 0;
    if (haveRemembered) {
      LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
      for (LRESULT i = 0; i < count; ++i) {
        auto* n = reinterpret_cast<HostNode*>(SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
        if (n && n->m_pAppDesc && n->m_pAppDesc->guidInstance == remembered) pick = i;
      }
    }
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(pick), 0);
  }
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
  LeaveCriticalSection(&m_csHostList);
  return S_OK;
}

HRESULT CNetConnect::SessionsDlgJoinGame(HWND hDlg) {
  m_bHosting = FALSE;
  EnterCriticalSection(&m_csHostList);
  // The list's line may outlive its game (expired or emptied since the last redraw).
  HostNode* node = SelectedNode(hDlg);
  if (!SessionsDlgIsLiveNode(node)) {
    LeaveCriticalSection(&m_csHostList);
    ShowBox(hDlg, "There are no games to join.", MB_OK);
    return S_OK;
  }
  m_bConnecting = TRUE;
  HRESULT hr = SetPeerPlayerName();
  if (FAILED(hr)) {
    LeaveCriticalSection(&m_csHostList);
    return hr;
  }
  // Reset before the call, so that a completion left from an earlier attempt does not end this
  // one, and a completion that arrives during Connect is not wiped out.
  ResetEvent(m_hConnectCompleteEvent);
  // The lock is still held because the description and addresses belong to the node, which the
  // network thread could otherwise refill or free during the call.
  hr = m_pPeer->Connect(node->m_pAppDesc, node->m_pHostAddr, node->m_pDeviceAddr, nullptr, nullptr, nullptr, 0,
                        nullptr, nullptr, &m_hConnectAsyncOp, DPNCONNECT_OKTOQUERYFORADDRESSING);
  LeaveCriticalSection(&m_csHostList);
  // E_PENDING counts as started. The outcome comes as DPN_MSGID_CONNECT_COMPLETE, and the 100 ms
  // timer picks it up.
  if (FAILED(hr) && hr != E_PENDING) return ReportFailure(__LINE__, hr, "Connect");
  SetTimer(hDlg, TIMERID_POLL, 100, nullptr);
  EnableWindow(GetDlgItem(hDlg, IDC_JOIN), FALSE);
  EnableWindow(GetDlgItem(hDlg, IDC_CREATE), FALSE);
  return S_OK;
}

void CNetConnect::SessionsDlgFreeHostList() {
  EnterCriticalSection(&m_csHostList);
  HostNode* n = m_HostList.m_pNext;
  while (n != &m_HostList) {
    // Read before the node is deleted, as the link goes with it.
    HostNode* next = n->m_pNext;
    ClearNode(n);
    delete n;
    n = next;
  }
  // The sentinel pointing to itself is the empty list, the state at which all the loops over the
  // list stop at once.
  m_HostList.m_pNext = &m_HostList;
  LeaveCriticalSection(&m_csHostList);
}

HRESULT CNetConnect::HandleNetMessage(DWORD dwMessageType, void* pMessage) {
  if (!pMessage) return S_OK;
  switch (dwMessageType) {
    case DPN_MSGID_ASYNC_OP_COMPLETE: {
      auto* m = static_cast<DPNMSG_ASYNC_OP_COMPLETE*>(pMessage);
      HWND hStop = nullptr;
      {
        HostListLock lock(&m_csHostList);
        // Other asynchronous operations complete through this message too; only the search's own
        // handle, and never 0, goes further.
        if (!m_hEnumAsyncOp || m->hAsyncOp != m_hEnumAsyncOp) break;
        if (m_bSearching) hStop = m_hGamesDlg;
      }
      // Lines in the list box may still point to the deleted nodes until the next redraw, which is
      // why the main thread checks a selection with SessionsDlgIsLiveNode first.
      SessionsDlgFreeHostList();
      // The search ended by itself: the dialog turns its toggle off (on its own thread),
      // sent without the lock, which the dialog's thread takes.
      if (hStop) SessionsDlgStopSearch(hStop);
      HostListLock lock(&m_csHostList);
      m_hEnumAsyncOp = 0;
      m_bSearching = FALSE;
      break;
    }
    case DPN_MSGID_CONNECT_COMPLETE:
      // The result is stored before the event is set: the dialog reads it only once it has seen
      // the event.
      m_hrConnectComplete = static_cast<DPNMSG_CONNECT_COMPLETE*>(pMessage)->hResultCode;
      SetEvent(m_hConnectCompleteEvent);
      break;
    case DPN_MSGID_ENUM_HOSTS_RESPONSE:
      // The result is not passed on: an answer that is refused or dropped just leaves its game
      // out, and the peer is told S_OK.
      SessionsDlgRecordHostResponse(static_cast<DPNMSG_ENUM_HOSTS_RESPONSE*>(pMessage));
      break;
    default:
      break;
  }
  return S_OK;
}
