// The peer's message handler: the player records and count, and the in-match messages
// received from the other computer, which it passes on to the connect wizard and the
// staging area. The handler runs on the network layer's worker threads; notices for the
// main window are posted, never sent. The in-match records it checks are queued and the
// main thread applies them between frames, so that a frame never sees half a message and
// no element is rebuilt while it is drawn.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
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

// Who may send what in the match. The host alone sends the score, Play To and the
// face-off; each side its own mallet; the puck comes from the side whose mallet struck it
// (or whose player asked for it to be sent). A record is taken only from the one other
// computer of the session: on a guest the host's player, on the host the first other
// player that joined. The ids come from the layer's own player records, never from a
// record's bytes.
std::atomic<DPNID> s_dpnidLocal{0};
std::atomic<bool> s_bLocalIsHost{false};
std::atomic<DPNID> s_dpnidOther{0};

void NoteRole(const NetPlayerContext& player) {
  if (player.m_dwPlayerFlags & DPNPLAYER_LOCAL) {
    // The layer makes this computer's player first in every session: a new session begins
    // and nobody of an earlier one counts.
    s_dpnidOther = 0;
    s_bLocalIsHost = (player.m_dwPlayerFlags & DPNPLAYER_HOST) != 0;
    s_dpnidLocal = player.m_dpnid;
    return;
  }
  // A guest hears from the host alone; the host from its first guest.
  if (!s_bLocalIsHost && !(player.m_dwPlayerFlags & DPNPLAYER_HOST)) return;
  DPNID none = 0;
  s_dpnidOther.compare_exchange_strong(none, player.m_dpnid);
}

void ForgetRole(DPNID id) {
  DPNID other = id;
  s_dpnidOther.compare_exchange_strong(other, 0);
  DPNID local = id;
  if (s_dpnidLocal.compare_exchange_strong(local, 0)) s_dpnidOther = 0;
}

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
  // The same conversion as the wizard's names, so that a name reads alike in the wizard,
  // the slots and the chat.
  if (info->pwszName) {
    const int length = static_cast<int>(wcsnlen(info->pwszName, 13));
    if (length > 0)
      WideCharToMultiByte(CP_ACP, 0, info->pwszName, length, player->m_szPlayer, 13, nullptr, nullptr);
  }
  NoteRole(*player);
  message->pvPlayerContext = player;
  InterlockedIncrement(&g_lPlayerCount);
  return S_OK;
}

// The staging area holds a reference on the records made while it is attached and drops
// it when it handles the same destruction; this is the condition under which it does.
bool StageAttached() { return g_pStage && g_pStage->IsAttached(); }

void DestroyPlayer(DPNMSG_DESTROY_PLAYER* message) {
  auto* player = static_cast<NetPlayerContext*>(message->pvPlayerContext);
  // A player whose creation failed has no record and was never counted.
  if (player && player->m_dpnid == message->dpnidPlayer) {
    // While the staging area is attached it releases its own reference next; otherwise a
    // reference it took while it was attached is dropped here as well.
    if (!ReleasePlayerContext(player) && !StageAttached()) ReleasePlayerContext(player);
    InterlockedDecrement(&g_lPlayerCount);
    ForgetRole(message->dpnidPlayer);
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

// The table's limits as the match keeps them: where a mallet of each side may stand, where
// the puck may be, and how near its own end a side's mallet can strike it.
constexpr float kMalletX = 57.0f, kMalletNearZ = 12.5f, kEndZ = 118.0f;
constexpr float kPuckX = 62.0f;
constexpr float kReach = 20.1f - kMalletNearZ;  // past the centre line into the other half
constexpr float kTopSpeed = 720.0f;
constexpr float kSlack = 0.01f;  // float rounding of the sender's own clamps
constexpr int kTopScore = 21;

bool Within(float v, float lo, float hi) { return v >= lo - kSlack && v <= hi + kSlack; }

// A mallet where its side may put it: SILVER (side 0) at z below 0, GOLD at z above.
bool MalletPlace(int side, float x, float z) {
  return Within(x, -kMalletX, kMalletX) && (side == 0 ? Within(z, -kEndZ, -kMalletNearZ) : Within(z, kMalletNearZ, kEndZ));
}

// A puck on the table and within reach of the sending side's mallet: that mallet stays
// at least 12.5 from the centre line and puts the puck it strikes 20.1 from itself.
bool PuckPlace(bool fromHost, float x, float z) {
  return Within(x, -kPuckX, kPuckX) && (fromHost ? Within(z, -kEndZ, kReach) : Within(z, -kReach, kEndZ));
}

// Copies a received buffer into a record when it is one of ours, at exactly its size, with
// sound values throughout, of a kind its sender may send: fromHost tells whether the
// sender is the host's computer.
bool CheckMatchRecord(bool fromHost, const BYTE* data, DWORD size, MatchRecord& record) {
  if (!data || size < sizeof(DWORD)) return false;
  DWORD type;
  std::memcpy(&type, data, sizeof(type));
  const DWORD expected = MatchMessageSize(type);
  if (expected == 0 || size != expected) return false;  // not ours, short or oversized
  switch (type) {
    case MATCH_MSGID_SCORE: {  // the host's alone
      MatchMsgScore& m = record.score;
      if (!fromHost || !Take(data, size, m) || !std::isfinite(m.m_fShotClock) || !std::isfinite(m.m_fGoalTimer))
        return false;
      return m.m_nScore[0] >= 0 && m.m_nScore[0] <= kTopScore && m.m_nScore[1] >= 0 && m.m_nScore[1] <= kTopScore &&
             Within(m.m_fShotClock, 0.0f, 10.0f) && Within(m.m_fGoalTimer, 0.0f, 10.0f) &&
             m.m_nGoalEvent >= GOALEVENT_NONE && m.m_nGoalEvent <= GOALEVENT_GOLD;
    }
    case MATCH_MSGID_POSITIONS: {  // the host's face-off; GOLD's mallet stays the guest's own
      MatchMsgPositions& m = record.positions;
      return fromHost && Take(data, size, m) && FloatsFinite(m, sizeof(DWORD), 6) &&
             MalletPlace(0, m.m_fMallet0X, m.m_fMallet0Z) && PuckPlace(true, m.m_fPuckX, m.m_fPuckZ);
    }
    case MATCH_MSGID_OBJECTPOS: {  // a side's own mallet, or the puck
      MatchMsgObjectPos& m = record.object;
      if (!Take(data, size, m) || !FloatsFinite(m, 2 * sizeof(DWORD), 2)) return false;
      if (m.m_nObject == 0 || m.m_nObject == 1) return m.m_nObject == (fromHost ? 0 : 1) && MalletPlace(m.m_nObject, m.m_fX, m.m_fZ);
      return PuckPlace(fromHost, m.m_fX, m.m_fZ);
    }
    case MATCH_MSGID_PUCK: {  // a strike by the sender's mallet
      MatchMsgPuck& m = record.puck;
      if (!Take(data, size, m) || !FloatsFinite(m, sizeof(DWORD), 5)) return false;
      const float length = m.m_fDirX * m.m_fDirX + m.m_fDirZ * m.m_fDirZ;
      return PuckPlace(fromHost, m.m_fX, m.m_fZ) && Within(m.m_fSpeed, 0.0f, kTopSpeed) &&
             (length == 0.0f || Within(length, 0.98f, 1.02f));
    }
    case MATCH_MSGID_PLAYTO:  // the host's alone
      return fromHost && Take(data, size, record.playTo) && record.playTo.m_nPlayTo >= 1 &&
             record.playTo.m_nPlayTo <= kTopScore;
    default: record.type = type; return true;  // READY and HIT carry nothing
  }
}

// A notice of one kind goes to the main window only when none of its kind has been posted
// since the main thread last took the received records (every frame, and every notice on
// the details screen): a peer that floods READY or HIT cannot fill the main thread's queue.
std::atomic<bool> s_bNoticePosted[2] = {{false}, {false}};

void PostGatedNotice(int kind, DWORD code) {
  if (!s_bNoticePosted[kind].exchange(true)) PostNotice(code);
}

void ReceiveMatchMessage(DPNID sender, const BYTE* data, DWORD size) {
  // Only the other computer of the session takes part in the match.
  if (sender == 0 || sender != s_dpnidOther.load() || s_dpnidLocal.load() == 0) return;
  const bool fromHost = !s_bLocalIsHost.load();
  MatchRecord record{};
  if (!CheckMatchRecord(fromHost, data, size, record)) return;
  // The two notices go at once. READY also stays in the queue as a mark: the details
  // screen applies what came before it and leaves what came after (the host's first moves
  // in its match) to the match the notice starts.
  if (record.type == MATCH_MSGID_HIT) {
    PostGatedNotice(1, GAMENOTIFY_PEER_HIT);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(g_queueLock);
    if (g_receivedRecords.size() >= kMaxQueuedRecords) g_receivedRecords.pop_front();
    g_receivedRecords.push_back(record);
  }
  if (record.type == MATCH_MSGID_READY) PostGatedNotice(0, GAMENOTIFY_PEER_READY);
}

// Takes the waiting records, all of them or those up to and including the first READY mark.
std::vector<MatchRecord> TakeReceivedRecords(bool untilReady) {
  std::vector<MatchRecord> records;  // nothing allocated on the many frames without any
  std::lock_guard<std::mutex> hold(g_queueLock);
  auto end = g_receivedRecords.end();
  if (untilReady) {
    end = std::find_if(g_receivedRecords.begin(), g_receivedRecords.end(),
                       [](const MatchRecord& r) { return r.type == MATCH_MSGID_READY; });
    if (end != g_receivedRecords.end()) ++end;
  }
  records.assign(g_receivedRecords.begin(), end);
  g_receivedRecords.erase(g_receivedRecords.begin(), end);
  return records;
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
      // The texts are the match screen's; another screen's elements of these ids stay.
      if (g_nCurrentScreen == SCREEN_MATCH) {
        char text[64];
        std::snprintf(text, sizeof(text), "%d", g_nScore[0]);
        SpriteSetText(ELEMENT_SILVER_SCORE, text);
        std::snprintf(text, sizeof(text), "%d", g_nScore[1]);
        SpriteSetText(ELEMENT_GOLD_SCORE, text);
        std::snprintf(text, sizeof(text), "SHOT CLOCK: %.2f", g_fShotClock);
        SpriteSetText(ELEMENT_SHOT_CLOCK, text);
        SpriteShowStatic(ELEMENT_SHOT_CLOCK);
      }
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
      // Only the host sends it; the guest's own mallet is its own to place.
      MoveObject(g_nMalletObject[0], m.m_fMallet0X, m.m_fMallet0Z);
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

namespace {

void ApplyTaken(bool untilReady) {
  for (std::atomic<bool>& posted : s_bNoticePosted) posted = false;
  const std::vector<MatchRecord> records = TakeReceivedRecords(untilReady);
  // Records that were still waiting when the session closed belong to no match.
  if (!g_pPeer) return;
  for (const MatchRecord& record : records) ApplyMatchRecord(record);
}

}  // namespace

void ApplyReceivedMatchMessages() { ApplyTaken(false); }

void ApplyMatchMessagesBeforeReady() { ApplyTaken(true); }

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
      ReceiveMatchMessage(m->dpnidSender, m->pReceiveData, m->dwReceiveDataSize);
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
