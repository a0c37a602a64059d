// The staging area's slot protocol: slot assignment on the host, the slot table sent to
// every player, the guests' handling of it, Ready flags, start, cancel and chat.
#include "NetStage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dxerr8.h"
#include "utils.h"

namespace {

// The size each staging message has on the wire; 0 for ids that are not staging messages.
DWORD StageMessageSize(DWORD dwType) {
  switch (dwType) {
    case STAGE_MSGID_SETSLOTID:
    case STAGE_MSGID_SETREADY:
    case STAGE_MSGID_CLEARREADY:
      return sizeof(StageSlotMsg);
    case STAGE_MSGID_SETSTAGEDATA:
      return sizeof(StageDataMsg);
    case STAGE_MSGID_DROPPLAYER:
    case STAGE_MSGID_STARTGAME:
    case STAGE_MSGID_GAMECANCELED:
      return sizeof(DWORD);
    case STAGE_MSGID_CHATTEXT:
      return sizeof(StageChatMsg);
    default:
      return 0;
  }
}

}  // namespace

// Hands hr back unchanged, so a caller can report and return in one statement through
// STAGE_REPORT, which supplies the line number.
HRESULT StageReport(DWORD dwLine, HRESULT hr, const char* strCall) {
  DXTrace("Game/NetStage", dwLine, hr, strCall, TRUE);
  return hr;
}

CMultiplayerStage* CMultiplayerStage::s_pStage = nullptr;

CMultiplayerStage::CMultiplayerStage(HINSTANCE hInst, const char* strAppTitle)
    : m_pPeer(nullptr),
      m_hInst(hInst),
      m_hrResult(S_OK),
      m_hDlg(nullptr),
      m_bActive(FALSE),
      m_bHost(FALSE),
      m_bSlotKnown(FALSE),
      m_bDialogReady(FALSE),
      m_lLocalSlotNumber(-1),
      m_bLocalReady(FALSE),
      m_lNumPlayers(0),
      m_szAppTitle{},
      m_szLocalName{},
      m_pStageDataMsg(nullptr),
      m_csStage{},
      m_aSlots{},
      m_lMaxPlayers(0),
      m_dpnidHost(0),
      m_bEnded(FALSE),
      m_lChatWaiting(0),
      m_lChatDropped(0) {
  s_pStage = this;
  InitializeCriticalSection(&m_csStage);
  if (strAppTitle) snprintf(m_szAppTitle, sizeof(m_szAppTitle), "%s", strAppTitle);
  for (StageSlot& slot : m_aSlots) slot.m_dpnid = STAGE_NO_PLAYER;
}

CMultiplayerStage::~CMultiplayerStage() {
  DeleteCriticalSection(&m_csStage);
  if (s_pStage == this) s_pStage = nullptr;
}

HRESULT CMultiplayerStage::AttachPeer(IDirectPlay8Peer* pPeer) {
  if (!pPeer) return CO_E_NOTINITIALIZED;
  StageLock lock(&m_csStage);
  m_pPeer = pPeer;
  m_bActive = TRUE;
  m_bHost = FALSE;
  // A new run of the wizard: no ending yet, and no dialog to post it to.
  m_bEnded = FALSE;
  m_hrResult = S_OK;
  m_hDlg = nullptr;
  return S_OK;
}

BOOL CMultiplayerStage::IsAttached() {
  StageLock lock(&m_csStage);
  return m_pPeer && m_bActive;
}

void CMultiplayerStage::EndStage(HRESULT hr) {
  StageLock lock(&m_csStage);
  if (m_bEnded) return;
  m_bEnded = TRUE;
  m_hrResult = hr;
  if (m_hDlg) PostMessageA(m_hDlg, WM_QUIT, 0, 0);
}

// Sends one buffer asynchronously. The callers pass messages from their own stack, which works
// because DirectPlay copies the data unless DPNSEND_NOCOPY is given; adding that flag would
// require the buffers to outlive the call.
HRESULT CMultiplayerStage::Send(DPNID dpnidTarget, const void* pData, DWORD dwSize, DWORD dwFlags) {
  if (!m_pPeer) return CO_E_NOTINITIALIZED;
  DPN_BUFFER_DESC desc{dwSize, static_cast<BYTE*>(const_cast<void*>(pData))};
  DPNHANDLE hAsync = 0;
  return m_pPeer->SendTo(dpnidTarget, &desc, 1, 0, nullptr, &hAsync, dwFlags);
}

HRESULT CMultiplayerStage::SendId(DPNID dpnidTarget, DWORD dwType, DWORD dwFlags) {
  return Send(dpnidTarget, &dwType, sizeof(dwType), dwFlags);
}

HRESULT CMultiplayerStage::SendSlotMsg(DPNID dpnidTarget, DWORD dwType, LONG lSlot) {
  StageSlotMsg msg{dwType, lSlot};
  return Send(dpnidTarget, &msg, sizeof(msg), 0);
}

HRESULT CMultiplayerStage::HandleNetMessage(DWORD dwMessageType, void* pMessage) {
  // The whole handling runs under m_csStage, where the dialog's end detaches: once the end
  // holds the lock no handler is using the peer, and every later one finds the stage
  // detached. The reference of a leaving player is dropped after the lock is left, so that
  // the two locks are never held together.
  NetPlayerContext* pLeaving = nullptr;
  HRESULT hr = S_OK;
  const char* strFailed = nullptr;  // reported once the lock is left
  {
    StageLock lock(&m_csStage);
    if (!m_pPeer) return CO_E_NOTINITIALIZED;
    if (!m_bActive || !pMessage) return S_OK;
    switch (dwMessageType) {
      case DPN_MSGID_CREATE_PLAYER: {
        auto* msg = static_cast<DPNMSG_CREATE_PLAYER*>(pMessage);
        auto* player = static_cast<NetPlayerContext*>(msg->pvPlayerContext);
        if (!player) return S_OK;
        // Nobody else can reach the new record yet: no lock.
        player->m_lRefs++;
        if (player->m_dwPlayerFlags & DPNPLAYER_HOST) {
          m_dpnidHost = player->m_dpnid;
          TraceFormat("NetStage: Host ID query: Host set to %.8x\n", static_cast<unsigned>(m_dpnidHost));
        }
        if (m_bHost) {
          hr = AddPlayerToStage(m_hDlg, player);
          if (FAILED(hr)) strFailed = "AddPlayerToStage";
        }
        break;
      }
      case DPN_MSGID_DESTROY_PLAYER: {
        auto* msg = static_cast<DPNMSG_DESTROY_PLAYER*>(pMessage);
        auto* player = static_cast<NetPlayerContext*>(msg->pvPlayerContext);
        if (!player) return S_OK;
        pLeaving = player;
        if (m_bHost) {
          hr = RemovePlayerToStage(m_hDlg, player);
          if (FAILED(hr)) strFailed = "RemovePlayerToStage";
        }
        break;
      }
      case DPN_MSGID_RECEIVE: {
        auto* msg = static_cast<DPNMSG_RECEIVE*>(pMessage);
        return HandleStageMessage(m_hDlg, msg->pReceiveData, msg);
      }
      case DPN_MSGID_TERMINATE_SESSION:
        EndStage(DPNERR_CONNECTIONLOST);
        break;
      default:
        break;
    }
  }
  if (strFailed) return STAGE_REPORT(strFailed, hr);
  if (pLeaving) ReleasePlayerContext(pLeaving);
  return hr;
}

HRESULT CMultiplayerStage::HandleStageMessage(HWND hDlg, void* pData, DPNMSG_RECEIVE* pReceive) {
  if (!pReceive || !pData || pReceive->dwReceiveDataSize < sizeof(DWORD)) return S_OK;
  DWORD dwType;
  memcpy(&dwType, pData, sizeof(dwType));
  // Unknown ids (the in-match protocol among them) and messages whose size does not
  // match their type are dropped.
  const DWORD dwSize = StageMessageSize(dwType);
  if (dwSize == 0 || pReceive->dwReceiveDataSize != dwSize) return S_OK;

  // Messages only the host sends are taken from the host's player alone; until the host's
  // player is known nothing can be told apart, and the check waits.
  const bool fromHost = m_dpnidHost == 0 || pReceive->dpnidSender == m_dpnidHost;

  switch (dwType) {
    case STAGE_MSGID_SETSLOTID: {
      if (m_bHost) return E_FAIL;
      StageSlotMsg msg;
      memcpy(&msg, pData, sizeof(msg));
      if (!fromHost || !ValidStageSlot(msg.m_lSlot)) return S_OK;
      StageLock lock(&m_csStage);
      m_lLocalSlotNumber = msg.m_lSlot;
      m_bSlotKnown = TRUE;
      TraceFormat("NetStage: got slot id = %d\n", static_cast<int>(msg.m_lSlot));
      PostMessageA(hDlg, WM_STAGE_REFRESH, 0, 0);
      return S_OK;
    }
    case STAGE_MSGID_SETSTAGEDATA: {
      if (!fromHost) return S_OK;
      auto* msg = static_cast<StageDataMsg*>(pData);
      TraceFormat("NetStage: got staged data\n");
      {
        StageLock lock(&m_csStage);
        // Once the dialog has ended and given back the kept table, nothing more is kept:
        // a later run must never hold a buffer of this peer.
        if (!m_bActive) return S_OK;
        if (m_pStageDataMsg && m_pPeer) m_pPeer->ReturnBuffer(m_pStageDataMsg->m_hBufferHandle, 0);
        m_pStageDataMsg = msg;
        msg->m_hBufferHandle = pReceive->hBufferHandle;
      }
      PostMessageA(hDlg, WM_STAGE_REFRESH, 0, 0);
      return DPNSUCCESS_PENDING;
    }
    case STAGE_MSGID_DROPPLAYER:
      if (m_bHost) return E_FAIL;
      if (!fromHost) return S_OK;
      EndStage(NETRESULT_DROPPED);
      return S_OK;
    case STAGE_MSGID_SETREADY:
    case STAGE_MSGID_CLEARREADY: {
      if (!m_bHost) return E_FAIL;
      StageSlotMsg msg;
      memcpy(&msg, pData, sizeof(msg));
      if (!ValidStageSlot(msg.m_lSlot)) return S_OK;
      {
        StageLock lock(&m_csStage);
        // A guest sets only the flag of the slot it holds.
        StageSlot& slot = m_aSlots[msg.m_lSlot];
        if ((slot.m_dwStatus & 0x0F) != STAGESLOT_TAKEN || slot.m_dpnid != pReceive->dpnidSender) return S_OK;
        if (dwType == STAGE_MSGID_SETREADY)
          slot.m_dwStatus |= STAGESLOT_READY;
        else
          slot.m_dwStatus &= ~STAGESLOT_READY;
      }
      HRESULT hr = SendSlotDataToPlayers(hDlg);
      if (FAILED(hr)) return STAGE_REPORT("SendSlotDataToPlayers", hr);
      return S_OK;
    }
    case STAGE_MSGID_STARTGAME:
      if (m_bHost) return E_FAIL;
      if (!fromHost) return S_OK;
      TraceFormat("NetStage: Got STAGE_MSGID_STARTGAME\n");
      EndStage(NETRESULT_FORWARD);
      RequestDisplayRestore();
      return S_OK;
    case STAGE_MSGID_GAMECANCELED:
      if (!fromHost) return S_OK;
      EndStage(NETRESULT_CANCELED);
      return S_OK;
    case STAGE_MSGID_CHATTEXT: {
      auto* sender = static_cast<NetPlayerContext*>(pReceive->pvPlayerContext);
      if (!sender) return S_OK;
      auto* msg = static_cast<StageChatMsg*>(pData);
      msg->m_hBufferHandle = pReceive->hBufferHandle;
      // The buffer is kept only when the dialog will see the line and give it back; posts
      // are made under the lock, so the dialog's end can collect every one still queued.
      StageLock lock(&m_csStage);
      if (!m_bDialogReady) return S_OK;
      // A dialog that cannot keep up is not handed more: the lines beyond the bound go
      // back to the peer at once, and are counted.
      if (m_lChatWaiting >= kMaxWaitingChat) {
        if (m_lChatDropped++ % 1000 == 0)
          TraceFormat("NetStage: chat line dropped, %ld waiting (%ld dropped)\n", static_cast<long>(m_lChatWaiting),
                      static_cast<long>(m_lChatDropped));
        return S_OK;
      }
      if (!PostMessageA(hDlg, WM_STAGE_CHAT, sender->m_dpnid, reinterpret_cast<LPARAM>(msg))) return S_OK;
      m_lChatWaiting++;
      return DPNSUCCESS_PENDING;
    }
    default:
      return S_OK;
  }
}

// Picks the lowest open slot: with slot 0 taken and slot 1 closed, the answer is 2. A full table
// gives S_FALSE, which SUCCEEDED accepts, so callers must compare with S_OK. The caller holds
// m_csStage if it means to take the slot.
HRESULT CMultiplayerStage::FindOpenSlot(long* plSlot) {
  if (!m_bHost) return E_FAIL;
  for (long i = 0; i < STAGE_SLOT_COUNT; i++) {
    if ((m_aSlots[i].m_dwStatus & 0x0F) == STAGESLOT_OPEN) {
      if (plSlot) *plSlot = i;
      return S_OK;
    }
  }
  return S_FALSE;
}

// Sends the whole table after each change instead of the difference, so a newcomer needs no
// earlier message. The outcome of the send is not passed on; the only failure returned is E_FAIL
// on a guest.
HRESULT CMultiplayerStage::SendSlotDataToPlayers(HWND) {
  if (!m_bHost) return E_FAIL;
  StageDataMsg msg{};
  msg.m_dwType = STAGE_MSGID_SETSTAGEDATA;
  {
    StageLock lock(&m_csStage);
    // The table is copied under the lock and sent outside it, so all players get one consistent
    // state.
    memcpy(msg.m_aSlots, m_aSlots, sizeof(m_aSlots));
  }
  TraceFormat("NetStage: sending STAGE_MSGID_SETSTAGEDATA to all players\n");
  Send(DPNID_ALL_PLAYERS_GROUP, &msg, sizeof(msg), 0);
  return S_OK;
}

HRESULT CMultiplayerStage::AddPlayerToStage(HWND hDlg, NetPlayerContext* pPlayer) {
  if (!m_bHost) return E_FAIL;
  if (!pPlayer) return E_INVALIDARG;
  long lSlot = -1;
  HRESULT hrFound;
  {
    StageLock lock(&m_csStage);
    // Searching and taking happen under one lock; otherwise two players joining on different
    // worker threads could be given the same slot.
    hrFound = FindOpenSlot(&lSlot);
    if (hrFound == S_OK) {
      StageSlot& slot = m_aSlots[lSlot];
      // Assigning the whole status also clears any Ready bit, so a newcomer starts as not ready.
      slot.m_dwStatus = STAGESLOT_TAKEN;
      memcpy(slot.m_szPlayer, pPlayer->m_szPlayer, sizeof(slot.m_szPlayer));
      // A name that fills the field loses its last byte: at most 15 characters are kept.
      slot.m_szPlayer[sizeof(slot.m_szPlayer) - 1] = '\0';
      slot.m_dpnid = pPlayer->m_dpnid;
      TraceFormat("NetStage: adding player (name=%s, dpid=%.8x, context=%.8x)\n", slot.m_szPlayer,
                  static_cast<unsigned>(pPlayer->m_dpnid),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(pPlayer)));
    }
  }
  if (hrFound != S_OK) {
    // With no open slot the player is told to leave. This still counts as success, because the
    // session goes on for the others.
    SendId(pPlayer->m_dpnid, STAGE_MSGID_DROPPLAYER);
    return S_OK;
  }
  pPlayer->m_lSlot = lSlot;
  TraceFormat("NetStage: sending new player (dpid=%.8x) a STAGE_MSGID_SETSLOTID message\n",
              static_cast<unsigned>(pPlayer->m_dpnid));
  SendSlotMsg(pPlayer->m_dpnid, STAGE_MSGID_SETSLOTID, lSlot);
  HRESULT hr = SendSlotDataToPlayers(hDlg);
  if (FAILED(hr)) return STAGE_REPORT("SendSlotDataToPlayers", hr);
  return S_OK;
}

HRESULT CMultiplayerStage::RemovePlayerToStage(HWND hDlg, NetPlayerContext* pPlayer) {
  if (!m_bHost) return E_FAIL;
  if (!pPlayer) return E_INVALIDARG;
  bool bFreed = false;
  {
    StageLock lock(&m_csStage);
    // Only the slot this very player holds is freed: a player that never got a slot
    // still names slot 0 (the host's), and a rejected player's slot may already belong
    // to a newcomer.
    if (ValidStageSlot(pPlayer->m_lSlot)) {
      StageSlot& slot = m_aSlots[pPlayer->m_lSlot];
      if ((slot.m_dwStatus & 0x0F) == STAGESLOT_TAKEN && slot.m_dpnid == pPlayer->m_dpnid) {
        TraceFormat("NetStage: removing player (name=%s, dpid=%.8x, context=%.8x)\n", slot.m_szPlayer,
                    static_cast<unsigned>(pPlayer->m_dpnid),
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(pPlayer)));
        slot.m_dwStatus = STAGESLOT_OPEN;
        memset(slot.m_szPlayer, 0, sizeof(slot.m_szPlayer));
        slot.m_dpnid = STAGE_NO_PLAYER;
        bFreed = true;
      }
    }
  }
  // The table is sent again only if a slot was really freed; for a player without one, nothing has
  // changed.
  if (bFreed) {
    HRESULT hr = SendSlotDataToPlayers(hDlg);
    if (FAILED(hr)) STAGE_REPORT("SendSlotDataToPlayers", hr);
  }
  return S_OK;
}

// Brings the session's player limit into line with m_lMaxPlayers by reading the whole description,
// changing that one field and writing it back.
HRESULT CMultiplayerStage::UpdateSessionDesc() {
  if (!m_bHost) return E_FAIL;
  if (!m_pPeer) return CO_E_NOTINITIALIZED;
  DWORD dwSize = 0;
  // The call without a buffer only asks for the size, so DPNERR_BUFFERTOOSMALL is the expected
  // answer here.
  HRESULT hr = m_pPeer->GetApplicationDesc(nullptr, &dwSize, 0);
  if (hr != DPNERR_BUFFERTOOSMALL) return STAGE_REPORT("GetApplicationDesc", hr);
  // The block must hold at least the structure itself, as dwSize and dwMaxPlayers are written into
  // it directly.
  if (dwSize < sizeof(DPN_APPLICATION_DESC)) dwSize = sizeof(DPN_APPLICATION_DESC);
  auto* desc = static_cast<DPN_APPLICATION_DESC*>(calloc(1, dwSize));
  if (!desc) return E_OUTOFMEMORY;
  desc->dwSize = sizeof(DPN_APPLICATION_DESC);
  hr = m_pPeer->GetApplicationDesc(desc, &dwSize, 0);
  if (FAILED(hr)) {
    STAGE_REPORT("GetApplicationDesc", hr);
  } else {
    desc->dwMaxPlayers = static_cast<DWORD>(m_lMaxPlayers);
    hr = m_pPeer->SetApplicationDesc(desc, 0);
    if (FAILED(hr)) STAGE_REPORT("SetApplicationDesc", hr);
  }
  free(desc);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CMultiplayerStage::ChangePlayerReadyStatus(HWND hDlg, BOOL bReady) {
  m_bLocalReady = bReady;
  // A guest changes no slot of its own; it asks the host, and its box follows when the new table
  // arrives. The host edits its slot directly and sends the table.
  if (!m_bHost) {
    StageLock lock(&m_csStage);
    SendSlotMsg(m_dpnidHost, bReady ? STAGE_MSGID_SETREADY : STAGE_MSGID_CLEARREADY, m_lLocalSlotNumber);
    return S_OK;
  }
  {
    StageLock lock(&m_csStage);
    if (ValidStageSlot(m_lLocalSlotNumber)) {
      if (bReady)
        m_aSlots[m_lLocalSlotNumber].m_dwStatus |= STAGESLOT_READY;
      else
        m_aSlots[m_lLocalSlotNumber].m_dwStatus &= ~STAGESLOT_READY;
    }
  }
  HRESULT hr = SendSlotDataToPlayers(hDlg);
  if (FAILED(hr)) return STAGE_REPORT("SendSlotDataToPlayers", hr);
  return S_OK;
}

HRESULT CMultiplayerStage::ChangePlayerSlotStatus(HWND hDlg, long lSlot) {
  if (!m_bHost) return E_FAIL;
  if (!ValidStageSlot(lSlot)) return E_INVALIDARG;
  {
    // Held to the end, the question included: received staging messages wait meanwhile.
    StageLock lock(&m_csStage);
    StageSlot& slot = m_aSlots[lSlot];
    switch (slot.m_dwStatus & 0x0F) {
      case STAGESLOT_OPEN:
      case STAGESLOT_CLOSED: {
        const bool bClose = (slot.m_dwStatus & 0x0F) == STAGESLOT_OPEN;
        slot.m_dwStatus = bClose ? STAGESLOT_CLOSED : STAGESLOT_OPEN;
        // The limit follows the number of slots that are not closed: from 10, closing one gives 9
        // and reopening it gives 10.
        m_lMaxPlayers += bClose ? -1 : 1;
        HRESULT hr = UpdateSessionDesc();
        if (FAILED(hr)) return STAGE_REPORT("UpdateSessionDesc", hr);
        break;
      }
      case STAGESLOT_TAKEN: {
        char strQuestion[64];
        // The question needs at most 39 bytes with a 15-character name, well within the 64.
        snprintf(strQuestion, sizeof(strQuestion), "Do you want to reject %.15s?", slot.m_szPlayer);
        if (MessageBoxA(hDlg, strQuestion, "DirectPlay Multiplayer Stage", MB_YESNO) != IDYES) return S_OK;
        SendId(slot.m_dpnid, STAGE_MSGID_DROPPLAYER);
        // The limit stays as it is, since the place is free for someone else at once. When the
        // rejected player's departure arrives later, RemovePlayerToStage finds the slot no longer
        // taken by that player and leaves it alone.
        slot.m_dwStatus = STAGESLOT_OPEN;
        break;
      }
      default:
        break;
    }
  }
  HRESULT hr = SendSlotDataToPlayers(hDlg);
  if (FAILED(hr)) STAGE_REPORT("SendSlotDataToPlayers", hr);
  return hr;
}

HRESULT CMultiplayerStage::StartGame(HWND) {
  if (!m_bHost) return E_FAIL;
  m_lMaxPlayers = m_lNumPlayers;
  HRESULT hr = UpdateSessionDesc();
  if (FAILED(hr)) return hr;
  SendId(DPNID_ALL_PLAYERS_GROUP, STAGE_MSGID_STARTGAME);
  EndStage(NETRESULT_FORWARD);
  RequestDisplayRestore();
  return S_OK;
}

HRESULT CMultiplayerStage::CancelGame() {
  if (!m_bHost) return E_FAIL;
  // Without DPNSEND_NOLOOPBACK the host would receive its own message, and the handler, which has
  // no host check for this id, would replace the host's result with NETRESULT_CANCELED.
  SendId(DPNID_ALL_PLAYERS_GROUP, STAGE_MSGID_GAMECANCELED, DPNSEND_NOLOOPBACK);
  return S_OK;
}

// Must run while m_pPeer is still set, and after EndStageDialog has cleared m_bActive under the
// same lock; from then on no new table can be stored behind it. Without a kept table it does
// nothing, so a second call does no harm.
void CMultiplayerStage::ReleaseStageData() {
  StageLock lock(&m_csStage);
  if (m_pStageDataMsg && m_pPeer) m_pPeer->ReturnBuffer(m_pStageDataMsg->m_hBufferHandle, 0);
  m_pStageDataMsg = nullptr;
}
