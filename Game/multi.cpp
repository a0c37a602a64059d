// Network play: the session flags and the in-match sends. The match's own tests build this
// file without the network layer's library, so it needs only the peer's declaration.
#include "multi.h"

#include "../platform/dplay8/include/dplay8.h"
#include "match/matchinternal.h"

BYTE g_bSessionActive = 0;
BOOL g_bIsHost = 0;
LONG g_lPlayerCount = 0;
BYTE g_bTwoComputers = 0;
BYTE g_bBackFromMatch = 0;
IDirectPlay8Peer* g_pPeer = nullptr;

DWORD MatchMessageSize(DWORD type) {
  switch (type) {
    case MATCH_MSGID_SCORE: return sizeof(MatchMsgScore);
    case MATCH_MSGID_POSITIONS: return sizeof(MatchMsgPositions);
    case MATCH_MSGID_OBJECTPOS: return sizeof(MatchMsgObjectPos);
    case MATCH_MSGID_PUCK: return sizeof(MatchMsgPuck);
    case MATCH_MSGID_PLAYTO: return sizeof(MatchMsgPlayTo);
    case MATCH_MSGID_READY:
    case MATCH_MSGID_HIT: return sizeof(DWORD);
    default: return 0;
  }
}

namespace {

// The table position of a match object; zero for an object that could not be made.
void ObjectXZ(int index, FLOAT& x, FLOAT& z) {
  const CSceneObject* object = MatchObject(index);
  x = object ? object->m_vPosition.x : 0.0f;
  z = object ? object->m_vPosition.z : 0.0f;
}

}  // namespace

void SendMatchMessage(int request) {
  // Alone in the session, or no session: nothing to send.
  if (!g_pPeer || g_lPlayerCount == 1) return;
  MatchRecord record{};
  DWORD type = static_cast<DWORD>(request);
  switch (request) {
    case MATCH_MSGID_SCORE:
      record.score.m_nScore[0] = g_nScore[0];
      record.score.m_nScore[1] = g_nScore[1];
      record.score.m_fShotClock = g_fShotClock;
      record.score.m_fGoalTimer = g_fGoalTimer;
      record.score.m_nGoalEvent = g_nGoalEvent;
      break;
    case MATCH_MSGID_POSITIONS:
      ObjectXZ(g_nMalletObject[0], record.positions.m_fMallet0X, record.positions.m_fMallet0Z);
      ObjectXZ(g_nMalletObject[1], record.positions.m_fMallet1X, record.positions.m_fMallet1Z);
      ObjectXZ(g_nPuckObject, record.positions.m_fPuckX, record.positions.m_fPuckZ);
      break;
    case MATCH_REQ_MALLET0POS:
    case MATCH_REQ_MALLET1POS:
    case MATCH_REQ_PUCKPOS: {
      static const int* const objects[3] = {&g_nMalletObject[0], &g_nMalletObject[1], &g_nPuckObject};
      type = MATCH_MSGID_OBJECTPOS;
      record.object.m_nObject = request - MATCH_REQ_MALLET0POS;
      ObjectXZ(*objects[record.object.m_nObject], record.object.m_fX, record.object.m_fZ);
      break;
    }
    case MATCH_MSGID_PUCK:
      ObjectXZ(g_nPuckObject, record.puck.m_fX, record.puck.m_fZ);
      record.puck.m_fSpeed = g_fPuckSpeed;
      record.puck.m_fDirX = g_vPuckDir.x;
      record.puck.m_fDirZ = g_vPuckDir.z;
      break;
    case MATCH_MSGID_PLAYTO: record.playTo.m_nPlayTo = g_nPlayTo; break;
    case MATCH_MSGID_READY:
    case MATCH_MSGID_HIT: break;
    default: return;  // MATCH_MSGID_OBJECTPOS itself and unknown requests send nothing
  }
  record.type = type;
  DPN_BUFFER_DESC buffer{MatchMessageSize(type), reinterpret_cast<BYTE*>(&record)};
  DPNHANDLE handle = 0;
  // Not guaranteed and never delivered back here; the result is not used.
  g_pPeer->SendTo(DPNID_ALL_PLAYERS_GROUP, &buffer, 1, 0, nullptr, &handle, DPNSEND_NOLOOPBACK);
}
