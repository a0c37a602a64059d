// The game's handler and sends on a real peer, hosting on 127.0.0.1, with a recording
// guest joined to it through the network layer.
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "../support/loopback_session.h"
#include "../support/wait_until.h"
#include "multi_fixture.h"
#include "session_test.h"

using namespace dplay8_test;
using namespace multitest;

namespace {

// The network thread counts players with interlocked operations; the test reads the count
// the same way while that thread may still change it.
LONG PlayerCount() { return InterlockedCompareExchange(&g_lPlayerCount, 0, 0); }

TEST(MatchLoopback, TwoPeersExchangeMatchMessagesAndCountPlayers) {
  CoInitialize(nullptr);
  DPlay8SetEnumPortForTests(FreePort());
  DPlay8SetTimeoutForTests(1000);
  InitializeCriticalSection(&g_csPlayers);
  ResetMatchState();
  g_lPlayerCount = 0;
  const DWORD port = FreePort();

  ASSERT_NO_FATAL_FAILURE(MakeGamePeer(L"Silver"));
  ASSERT_EQ(S_OK, loopback::HostOn(g_pPeer, port));
  ASSERT_TRUE(WaitUntil([] { return PlayerCount() == 1; }));
  // Alone in the session: nothing goes out.
  SendMatchMessage(MATCH_MSGID_READY);

  TestPeer guest;
  guest.Create(L"Gold");
  EXPECT_EQ(DPNSUCCESS_PENDING, loopback::JoinOn(guest.peer, port));
  Event done;
  ASSERT_TRUE(guest.rec.WaitType(DPN_MSGID_CONNECT_COMPLETE, &done));
  ASSERT_EQ(S_OK, done.hr);
  ASSERT_TRUE(WaitUntil([] { return PlayerCount() == 2; }));

  // Guest to host: the guest's mallet lands in the host's match state.
  const MatchMsgObjectPos mallet{MATCH_MSGID_OBJECTPOS, 1, 25.0f, 60.0f};
  std::vector<uint8_t> bytes(sizeof(mallet));
  std::memcpy(bytes.data(), &mallet, sizeof(mallet));
  ASSERT_TRUE(SUCCEEDED(guest.Send(DPNID_ALL_PLAYERS_GROUP, bytes, DPNSEND_NOLOOPBACK | DPNSEND_GUARANTEED)));
  EXPECT_TRUE(WaitUntil([] {
    ApplyReceivedMatchMessages();
    return Object(2).m_vPosition.x == 25.0f;
  }));
  EXPECT_EQ(Object(2).m_vPosition.z, 60.0f);

  // Host to guest: the puck record arrives as it was built.
  g_fPuckSpeed = 123.0f;
  SendMatchMessage(MATCH_MSGID_PUCK);
  Event received;
  ASSERT_TRUE(guest.rec.WaitType(DPN_MSGID_RECEIVE, &received));
  ASSERT_EQ(received.data.size(), sizeof(MatchMsgPuck));
  MatchMsgPuck puck;
  std::memcpy(&puck, received.data.data(), sizeof(puck));
  EXPECT_EQ(puck.m_dwType, static_cast<DWORD>(MATCH_MSGID_PUCK));
  EXPECT_EQ(puck.m_fSpeed, 123.0f);
  EXPECT_EQ(puck.m_fX, Object(3).m_vPosition.x);
  // The READY sent while alone never arrived.
  for (const Event& e : guest.rec.Events()) {
    if (e.type == DPN_MSGID_RECEIVE) {
      EXPECT_EQ(e.data.size(), sizeof(MatchMsgPuck));
    }
  }

  // The guest leaves: its record goes and the count drops.
  guest.Destroy();
  EXPECT_TRUE(WaitUntil([] { return PlayerCount() == 1; }));

  CloseDirectPlay();
  EXPECT_EQ(g_pPeer, nullptr);
  DeleteCriticalSection(&g_csPlayers);
  DPlay8SetTimeoutForTests(0);
  CoUninitialize();
  g_lPlayerCount = 0;
}

}  // namespace
