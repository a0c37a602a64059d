// The peer's message handler: the player records and count, and the in-match messages
// received from the other computer. Everything here runs on the network layer's worker
// thread; notices for the main window are posted, never sent.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dplay8.h>
#include <dxerr8.h>

#include "multi.h"
#include "app/gameapp.h"
#include "match/matchinternal.h"
#include "ui/elements.h"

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

void DestroyPlayer(DPNMSG_DESTROY_PLAYER* message) {
  auto* player = static_cast<NetPlayerContext*>(message->pvPlayerContext);
  // A player whose creation failed has no record and was never counted.
  if (player && player->m_dpnid == message->dpnidPlayer) {
    // No staging area holds a reference here, so a second reference (taken while one was
    // attached) is dropped as well.
    if (!ReleasePlayerContext(player)) ReleasePlayerContext(player);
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

void ReceiveMatchMessage(const BYTE* data, DWORD size) {
  if (!data || size < sizeof(DWORD)) return;
  DWORD type;
  std::memcpy(&type, data, sizeof(type));
  const DWORD expected = MatchMessageSize(type);
  if (expected == 0 || size != expected) return;  // not ours, short or oversized
  switch (type) {
    case MATCH_MSGID_SCORE: {
      MatchMsgScore m;
      if (!Take(data, size, m) || !std::isfinite(m.m_fShotClock) || !std::isfinite(m.m_fGoalTimer)) return;
      if (m.m_nGoalEvent < GOALEVENT_NONE || m.m_nGoalEvent > GOALEVENT_GOLD) return;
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
      break;
    }
    case MATCH_MSGID_POSITIONS: {
      MatchMsgPositions m;
      if (!Take(data, size, m) || !FloatsFinite(m, sizeof(DWORD), 6)) return;
      MoveObject(g_nMalletObject[0], m.m_fMallet0X, m.m_fMallet0Z);
      MoveObject(g_nMalletObject[1], m.m_fMallet1X, m.m_fMallet1Z);
      MoveObject(g_nPuckObject, m.m_fPuckX, m.m_fPuckZ);
      break;
    }
    case MATCH_MSGID_OBJECTPOS: {
      MatchMsgObjectPos m;
      if (!Take(data, size, m) || !FloatsFinite(m, 2 * sizeof(DWORD), 2)) return;
      const int index = m.m_nObject == 0 ? g_nMalletObject[0] : m.m_nObject == 1 ? g_nMalletObject[1] : g_nPuckObject;
      MoveObject(index, m.m_fX, m.m_fZ);
      break;
    }
    case MATCH_MSGID_PUCK: {
      MatchMsgPuck m;
      if (!Take(data, size, m) || !FloatsFinite(m, sizeof(DWORD), 5)) return;
      MoveObject(g_nPuckObject, m.m_fX, m.m_fZ);
      g_fPuckSpeed = m.m_fSpeed;
      g_vPuckDir.x = m.m_fDirX;
      g_vPuckDir.z = m.m_fDirZ;
      break;
    }
    case MATCH_MSGID_PLAYTO: {
      MatchMsgPlayTo m;
      if (!Take(data, size, m) || m.m_nPlayTo < 1 || m.m_nPlayTo > 21) return;
      g_nPlayTo = m.m_nPlayTo;
      break;
    }
    case MATCH_MSGID_READY: PostNotice(GAMENOTIFY_PEER_READY); break;
    case MATCH_MSGID_HIT: PostNotice(GAMENOTIFY_PEER_HIT); break;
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

HRESULT WINAPI HandlePeerMessage(PVOID, DWORD messageType, PVOID message) {
  if (!message) return S_OK;
  switch (messageType) {
    case DPN_MSGID_CREATE_PLAYER: return CreatePlayer(static_cast<DPNMSG_CREATE_PLAYER*>(message));
    case DPN_MSGID_DESTROY_PLAYER: DestroyPlayer(static_cast<DPNMSG_DESTROY_PLAYER*>(message)); break;
    case DPN_MSGID_RECEIVE: {
      auto* m = static_cast<DPNMSG_RECEIVE*>(message);
      ReceiveMatchMessage(m->pReceiveData, m->dwReceiveDataSize);
      break;
    }
    default: break;
  }
  return S_OK;
}
