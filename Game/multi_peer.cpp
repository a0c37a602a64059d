// The peer's message handler: the player records and count, and the in-match messages
// received from the other computer, which it passes on to the connect wizard and the
// staging area. The handler runs on the network layer's worker threads; notices for the
// main window are posted, never sent. The in-match records it checks are queued and the
// main thread applies them between frames, so that a frame never sees half a message and
// no element is rebuilt while it is drawn.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <dplay8.h>
#include <dxerr8.h>

#include "NetStage.h"
#include "multi.h"
#include "app/gameapp.h"
#include "match/matchinternal.h"
#include "netconnect.h"
#include "ui/elements.h"
#include "ui/screens.h"

CRITICAL_SECTION g_csPlayers;

namespace {

void PostNotice(DWORD code) { PostMessage(g_GameApp.m_hMainWnd, WM_GAMENOTIFY, code, 0); }

HRESULT CreatePlayer(DPNMSG_CREATE_PLAYER* message) {
  DWORD size = 0;
  HRESULT hr = g_pPeer ? g_pPeer->GetPeerInfo(message->dpnidPlayer, nullptr, &size, 0) : E_POINTER;
  if (FAILED(hr) && hr != DPNERR_BUFFERTOOSMALL) return DXTrace("Game/multi", __LINE__, hr, "GetPeerInfo", TRUE);
  // The size comes back from the layer; anything shorter than the record is refused.
  if (size < sizeof(DPN_PLAYER_INFO)) return DXTrace("Game/multi", __LINE__, E_FAIL, "GetPeerInfo", TRUE);
  std::vector<BYTE> buffer(size);
  auto* info = reinterpret_cast<DPN_PLAYER_INFO*>(buffer.data());
  info->dwSize = DPN_PLAYER_INFO_SIZE32;
  hr = g_pPeer->GetPeerInfo(message->dpnidPlayer, info, &size, 0);
  if (FAILED(hr)) return DXTrace("Game/multi", __LINE__, hr, "GetPeerInfo", TRUE);

  auto* player = new NetPlayerContext{};
  player->m_lRefs = 1;
  player->m_dpnid = message->dpnidPlayer;
  player->m_dwPlayerFlags = info->dwPlayerFlags;
  if (info->pwszName) {
    for (size_t i = 0; i < 13 && info->pwszName[i]; ++i) {
      const wchar_t c = info->pwszName[i];
      player->m_szPlayer[i] = (c > 0 && c < 0x80) ? static_cast<char>(c) : '?';
    }
  }
  message->pvPlayerContext = player;
  InterlockedIncrement(&g_lPlayerCount);
  return S_OK;
}

// The staging area holds a reference on the records made while it is attached and drops
// it when it handles the same destruction; this is the condition under which it does.
bool StageAttached() { return g_pStage && g_pStage->m_pPeer && g_pStage->m_bActive; }

void DestroyPlayer(DPNMSG_DESTROY_PLAYER* message) {
  auto* player = static_cast<NetPlayerContext*>(message->pvPlayerContext);
  // A player whose creation failed has no record and was never counted.
  if (player && player->m_dpnid == message->dpnidPlayer) {
    // While the staging area is attached it releases its own reference next; otherwise a
    // reference it took while it was attached is dropped here as well.
    if (!ReleasePlayerContext(player) && !StageAttached()) ReleasePlayerContext(player);
    InterlockedDecrement(&g_lPlayerCount);
  }
  PostNotice(GAMENOTIFY_PEER_LEFT);
}

void MoveObject(int index, float x, float z) {
  CSceneObject* object = MatchObject(index);
  if (!object) return;
  object->m_vPosition.x = x;
  object->m_vPosition.z = z;
  object->m_bWorldValid = 0;
}

// Every float of a record after its id, checked before anything is applied.
template <class Record>
bool FloatsFinite(const Record& record, size_t first, size_t count) {
  const auto* words = reinterpret_cast<const BYTE*>(&record);
  for (size_t i = 0; i < count; ++i) {
    float f;
    std::memcpy(&f, words + first + i * sizeof(float), sizeof(float));
    if (!std::isfinite(f)) return false;
  }
  return true;
}

template <class Record>
bool Take(const BYTE* data, DWORD size, Record& record) {
  if (size != sizeof(Record)) return false;
  std::memcpy(&record, data, sizeof(Record));
  return true;
}

// Records waiting for the main thread, oldest first. Should the main thread stop taking
// them (a lost device draws no frames) the oldest go: every later record carries newer
// state.
constexpr size_t kMaxQueuedRecords = 1024;
std::mutex g_queueLock;
std::deque<MatchRecord> g_receivedRecords;

// Copies a received buffer into a record when it is one of ours, at exactly its size, with
// sound values throughout.
bool CheckMatchRecord(const BYTE* data, DWORD size, MatchRecord& record) {
  if (!data || size < sizeof(DWORD)) return false;
  DWORD type;
  std::memcpy(&type, data, sizeof(type));
  const DWORD expected = MatchMessageSize(type);
  if (expected == 0 || size != expected) return false;  // not ours, short or oversized
  switch (type) {
    case MATCH_MSGID_SCORE: {
      MatchMsgScore& m = record.score;
      if (!Take(data, size, m) || !std::isfinite(m.m_fShotClock) || !std::isfinite(m.m_fGoalTimer)) return false;
      return m.m_nGoalEvent >= GOALEVENT_NONE && m.m_nGoalEvent <= GOALEVENT_GOLD;
    }
    case MATCH_MSGID_POSITIONS: return Take(data, size, record.positions) && FloatsFinite(record.positions, sizeof(DWORD), 6);
    case MATCH_MSGID_OBJECTPOS: return Take(data, size, record.object) && FloatsFinite(record.object, 2 * sizeof(DWORD), 2);
    case MATCH_MSGID_PUCK: return Take(data, size, record.puck) && FloatsFinite(record.puck, sizeof(DWORD), 5);
    case MATCH_MSGID_PLAYTO:
      return Take(data, size, record.playTo) && record.playTo.m_nPlayTo >= 1 && record.playTo.m_nPlayTo <= 21;
    default: record.type = type; return true;  // READY and HIT carry nothing
  }
}

void ReceiveMatchMessage(const BYTE* data, DWORD size) {
  MatchRecord record{};
  if (!CheckMatchRecord(data, size, record)) return;
  // The two notices go at once; the details screen's hook applies what came before them.
  if (record.type == MATCH_MSGID_READY || record.type == MATCH_MSGID_HIT) {
    PostNotice(record.type == MATCH_MSGID_READY ? GAMENOTIFY_PEER_READY : GAMENOTIFY_PEER_HIT);
    return;
  }
  std::lock_guard<std::mutex> hold(g_queueLock);
  if (g_receivedRecords.size() >= kMaxQueuedRecords) g_receivedRecords.pop_front();
  g_receivedRecords.push_back(record);
}

// Main thread.
void ApplyMatchRecord(const MatchRecord& record) {
  switch (record.type) {
    case MATCH_MSGID_SCORE: {
      const MatchMsgScore& m = record.score;
      const bool pausing = g_nGoalEvent != GOALEVENT_NONE;
      g_nScore[0] = m.m_nScore[0];
      g_nScore[1] = m.m_nScore[1];
      g_fShotClock = m.m_fShotClock;
      g_fGoalTimer = m.m_fGoalTimer;
      g_nGoalEvent = m.m_nGoalEvent;
      char text[64];
      std::snprintf(text, sizeof(text), "%d", g_nScore[0]);
      SpriteSetText(ELEMENT_SILVER_SCORE, text);
      std::snprintf(text, sizeof(text), "%d", g_nScore[1]);
      SpriteSetText(ELEMENT_GOLD_SCORE, text);
      std::snprintf(text, sizeof(text), "SHOT CLOCK: %.2f", g_fShotClock);
      SpriteSetText(ELEMENT_SHOT_CLOCK, text);
      SpriteShowStatic(ELEMENT_SHOT_CLOCK);
      // The host sends its score as it faces off. A guest still in its own pause after the
      // goal (or one whose match has been decided without it) would otherwise lose its
      // pending goal to the record and never face off: its point would not restart, and a
      // finished match would go on alone. It faces off here too, which ends the match when
      // a score has reached the target.
      if (!g_bIsHost && g_nCurrentScreen == SCREEN_MATCH && m.m_nGoalEvent == GOALEVENT_NONE &&
          (pausing || g_nScore[0] >= g_nPlayTo || g_nScore[1] >= g_nPlayTo))
        FaceOff();
      break;
    }
    case MATCH_MSGID_POSITIONS: {
      const MatchMsgPositions& m = record.positions;
      MoveObject(g_nMalletObject[0], m.m_fMallet0X, m.m_fMallet0Z);
      MoveObject(g_nMalletObject[1], m.m_fMallet1X, m.m_fMallet1Z);
      MoveObject(g_nPuckObject, m.m_fPuckX, m.m_fPuckZ);
      break;
    }
    case MATCH_MSGID_OBJECTPOS: {
      const MatchMsgObjectPos& m = record.object;
      const int index = m.m_nObject == 0 ? g_nMalletObject[0] : m.m_nObject == 1 ? g_nMalletObject[1] : g_nPuckObject;
      MoveObject(index, m.m_fX, m.m_fZ);
      break;
    }
    case MATCH_MSGID_PUCK: {
      const MatchMsgPuck& m = record.puck;
      MoveObject(g_nPuckObject, m.m_fX, m.m_fZ);
      g_fPuckSpeed = m.m_fSpeed;
      g_vPuckDir.x = m.m_fDirX;
      g_vPuckDir.z = m.m_fDirZ;
      break;
    }
    case MATCH_MSGID_PLAYTO:
      g_nPlayTo = record.playTo.m_nPlayTo;
      RefreshNetMatchDetails();
      break;
    default: break;
  }
}

}  // namespace

bool ReleasePlayerContext(NetPlayerContext* player) {
  EnterCriticalSection(&g_csPlayers);
  const bool gone = --player->m_lRefs < 1;
  LeaveCriticalSection(&g_csPlayers);
  if (gone) delete player;
  return gone;
}

void ApplyReceivedMatchMessages() {
  std::vector<MatchRecord> records;  // nothing allocated on the many frames without any
  {
    std::lock_guard<std::mutex> hold(g_queueLock);
    records.assign(g_receivedRecords.begin(), g_receivedRecords.end());
    g_receivedRecords.clear();
  }
  // Records that were still waiting when the session closed belong to no match.
  if (!g_pPeer) return;
  for (const MatchRecord& record : records) ApplyMatchRecord(record);
}

HRESULT WINAPI HandlePeerMessage(PVOID, DWORD messageType, PVOID message) {
  if (!message) return S_OK;
  switch (messageType) {
    case DPN_MSGID_CREATE_PLAYER: {
      const HRESULT hr = CreatePlayer(static_cast<DPNMSG_CREATE_PLAYER*>(message));
      if (FAILED(hr)) return hr;  // no record, and nobody else hears of the player
      break;
    }
    case DPN_MSGID_DESTROY_PLAYER: DestroyPlayer(static_cast<DPNMSG_DESTROY_PLAYER*>(message)); break;
    case DPN_MSGID_RECEIVE: {
      auto* m = static_cast<DPNMSG_RECEIVE*>(message);
      ReceiveMatchMessage(m->pReceiveData, m->dwReceiveDataSize);
      break;
    }
    default: break;
  }
  // The wizard and the staging area take their part; the staging area may keep the
  // receive buffer, which the layer then leaves to it.
  if (g_pNetConnect) g_pNetConnect->HandleNetMessage(messageType, message);
  if (g_pStage && g_pStage->HandleNetMessage(messageType, message) == DPNSUCCESS_PENDING) return DPNSUCCESS_PENDING;
  return S_OK;
}
