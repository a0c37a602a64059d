// A peer that has joined the session as a real player through the network layer and
// speaks the in-match protocol with values it may not send: records only the other side
// sends, positions off the table, scores and Play To out of range, and floods of each. The
// game's own side runs its frames meanwhile (received records applied, then the match
// step) and must keep what its own play makes, and its frame rate. Once as the host with a
// forging guest, once as a guest with a forging host.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "../support/loopback_session.h"
#include "../support/wait_until.h"
#include "match/matchinternal.h"
#include "multi_fixture.h"
#include "session_test.h"

using namespace dplay8_test;
using namespace multitest;

namespace {

using Clock = std::chrono::steady_clock;

template <class Record>
std::vector<uint8_t> Bytes(const Record& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return std::vector<uint8_t>(p, p + sizeof(r));
}

constexpr float kHuge = 1e30f;

// What only the host may send, and values nobody may send.
std::vector<std::vector<uint8_t>> HostOnlyAndUnsound() {
  return {
      Bytes(MatchMsgScore{MATCH_MSGID_SCORE, {0, 20}, 1.0f, 0.0f, GOALEVENT_NONE}),
      Bytes(MatchMsgScore{MATCH_MSGID_SCORE, {99, -5}, 1.0f, 0.0f, GOALEVENT_NONE}),
      Bytes(MatchMsgPlayTo{MATCH_MSGID_PLAYTO, 21}),
      Bytes(MatchMsgPlayTo{MATCH_MSGID_PLAYTO, 1000}),
      Bytes(MatchMsgPositions{MATCH_MSGID_POSITIONS, 0, -30, 0, 30, 0, -115}),
      Bytes(MatchMsgObjectPos{MATCH_MSGID_OBJECTPOS, 0, kHuge, 0}),
      Bytes(MatchMsgObjectPos{MATCH_MSGID_OBJECTPOS, 0, 10, -60}),
      Bytes(MatchMsgObjectPos{MATCH_MSGID_OBJECTPOS, 1, kHuge, 60}),
      Bytes(MatchMsgObjectPos{MATCH_MSGID_OBJECTPOS, 1, 0, -100}),  // GOLD's mallet in SILVER's half
      Bytes(MatchMsgObjectPos{MATCH_MSGID_OBJECTPOS, 2, 0, -117}),  // the puck at SILVER's goal
      Bytes(MatchMsgPuck{MATCH_MSGID_PUCK, 0, -110, 720, 0, -1}),
      Bytes(MatchMsgPuck{MATCH_MSGID_PUCK, 0, 30, 1e6f, 0, -1}),
      Bytes(MatchMsgPuck{MATCH_MSGID_PUCK, 0, 30, 300, 0, -100}),
      Bytes(MatchMsgPuck{MATCH_MSGID_PUCK, kHuge, 30, 300, 0, -1}),
      Bytes(MATCH_MSGID_READY),
      Bytes(MATCH_MSGID_HIT),
  };
}

// What only a guest may send: GOLD's mallet, the puck where only GOLD's mallet reaches.
std::vector<std::vector<uint8_t>> GuestOnly() {
  return {
      Bytes(MatchMsgObjectPos{MATCH_MSGID_OBJECTPOS, 1, 40, 90}),
      Bytes(MatchMsgObjectPos{MATCH_MSGID_OBJECTPOS, 2, 0, 117}),
      Bytes(MatchMsgPuck{MATCH_MSGID_PUCK, 0, 110, 720, 0, 1}),
      Bytes(MatchMsgPuck{MATCH_MSGID_PUCK, 10, 60, 400, 0.6f, 0.8f}),
  };
}

// The game's own computer: the handler on a real peer, a main window for its notices, and
// the match as the match screen sets it up, at its first face-off.
struct GameSide {
  HWND window = nullptr;

  void Start(bool host) {
    CoInitialize(nullptr);
    DPlay8SetEnumPortForTests(FreePort());
    DPlay8SetTimeoutForTests(1000);
    InitializeCriticalSection(&g_csPlayers);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "HostilePeerMain";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "HostilePeerMain", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    g_GameApp.m_hMainWnd = window;
    g_lPlayerCount = 0;
    ResetMatchState();
    g_GameApp.m_aObjects[1].m_vPosition = D3DXVECTOR3(0, 7, -100);
    g_GameApp.m_aObjects[2].m_vPosition = D3DXVECTOR3(0, 7, 100);
    g_GameApp.m_aObjects[3].m_vPosition = D3DXVECTOR3(0, 7, 0);
    for (int& shadow : g_nShadowObject) shadow = 10000;
    g_nPlayTo = 11;
    g_nControl[0] = g_nControl[1] = CONTROL_KEYBOARD;
    g_bComputerPlayer[0] = g_bComputerPlayer[1] = 0;
    g_bIsHost = host;
    ASSERT_NO_FATAL_FAILURE(MakeGamePeer(host ? L"Silver" : L"Gold"));
  }

  // One frame of the game: what arrived, then the match step.
  void Frame() {
    ApplyReceivedMatchMessages();
    g_GameApp.m_fFrameDelta = 0.04f;
    StepMatch(0.04f);
  }

  // Frames at 25 a second for `seconds`; the frames it managed, and the longest one.
  struct Rate {
    double fps;
    double worstMs;
    int frames;
  };
  Rate RunFrames(double seconds) {
    const auto start = Clock::now();
    auto next = start;
    int frames = 0;
    double worst = 0;
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
      const auto t0 = Clock::now();
      Frame();
      ++frames;
      worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      next += std::chrono::milliseconds(40);
      std::this_thread::sleep_until(next);
    }
    return {frames / std::chrono::duration<double>(Clock::now() - start).count(), worst, frames};
  }

  int NoticesWaiting() {
    int n = 0;
    MSG msg;
    while (PeekMessageA(&msg, window, WM_GAMENOTIFY, WM_GAMENOTIFY, PM_REMOVE)) ++n;
    return n;
  }

  void Stop() {
    g_bSessionActive = 0;
    CloseDirectPlay();
    ApplyReceivedMatchMessages();
    DestroyWindow(window);
    g_GameApp.m_hMainWnd = nullptr;
    DeleteCriticalSection(&g_csPlayers);
    DPlay8SetTimeoutForTests(0);
    CoUninitialize();
    g_lPlayerCount = 0;
  }
};

// Sends the records round and round, as fast as the layer takes them, until told to stop.
struct Flood {
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::thread thread;
  void Start(TestPeer& peer, std::vector<std::vector<uint8_t>> records) {
    thread = std::thread([this, &peer, records = std::move(records)] {
      for (size_t i = 0; !stop; ++i) {
        peer.Send(DPNID_ALL_PLAYERS_GROUP, records[i % records.size()], DPNSEND_NOLOOPBACK);
        ++sent;
        if (i % 64 == 63) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void End() {
    stop = true;
    thread.join();
  }
};

D3DXVECTOR3 At(int index) { return Object(index).m_vPosition; }

TEST(HostilePeer, AJoinedGuestCannotBendTheHostsMatch) {
  GameSide game;
  ASSERT_NO_FATAL_FAILURE(game.Start(true));
  const DWORD port = FreePort();
  ASSERT_EQ(S_OK, loopback::HostOn(g_pPeer, port));
  ASSERT_TRUE(WaitUntil([] { return InterlockedCompareExchange(&g_lPlayerCount, 0, 0) == 1; }));

  TestPeer guest;
  guest.Create(L"Mallory");
  loopback::JoinOn(guest.peer, port);
  Event done;
  ASSERT_TRUE(guest.rec.WaitType(DPN_MSGID_CONNECT_COMPLETE, &done));
  ASSERT_EQ(S_OK, done.hr);
  ASSERT_TRUE(WaitUntil([] { return InterlockedCompareExchange(&g_lPlayerCount, 0, 0) == 2; }));
  g_bSessionActive = 1;

  const GameSide::Rate before = game.RunFrames(1.0);
  game.NoticesWaiting();
  Flood flood;
  flood.Start(guest, HostOnlyAndUnsound());
  const GameSide::Rate during = game.RunFrames(3.0);
  flood.End();
  const GameSide::Rate after = game.RunFrames(0.3);
  const int notices = game.NoticesWaiting();
  std::printf("hostile guest: %ld records in 3 s; host %.1f frames/s before (longest %.2f ms), %.1f during "
              "(longest %.2f ms); %d notices posted\n",
              flood.sent.load(), before.fps, before.worstMs, during.fps, during.worstMs, notices);

  EXPECT_EQ(g_nScore[0], 0);
  EXPECT_EQ(g_nScore[1], 0);
  EXPECT_EQ(g_nPlayTo, 11);
  EXPECT_EQ(g_nGoalEvent, GOALEVENT_NONE);
  EXPECT_EQ(At(1), D3DXVECTOR3(0, 7, -100));
  EXPECT_EQ(At(2), D3DXVECTOR3(0, 7, 100));
  EXPECT_EQ(At(3), D3DXVECTOR3(0, 7, 0));
  EXPECT_EQ(g_fPuckSpeed, 0.0f);
  EXPECT_GT(during.fps, 0.9 * before.fps);
  // Each kind of notice (READY, HIT) at most once until the next frame takes the records.
  EXPECT_LE(notices, 2 * (during.frames + after.frames + 1));

  // What a guest may send still counts: its own mallet.
  guest.Send(DPNID_ALL_PLAYERS_GROUP, Bytes(MatchMsgObjectPos{MATCH_MSGID_OBJECTPOS, 1, 30, 80}),
             DPNSEND_NOLOOPBACK | DPNSEND_GUARANTEED);
  EXPECT_TRUE(WaitUntil([] {
    ApplyReceivedMatchMessages();
    return At(2).x == 30.0f;
  }));
  EXPECT_EQ(At(2).z, 80.0f);

  guest.Destroy();
  game.Stop();
}

TEST(HostilePeer, AHostCannotMoveTheGuestsOwnMalletOrStrikeForIt) {
  GameSide game;
  ASSERT_NO_FATAL_FAILURE(game.Start(false));
  const DWORD port = FreePort();
  TestPeer host;
  host.Create(L"Mallory");
  ASSERT_EQ(S_OK, loopback::HostOn(host.peer, port));
  loopback::JoinOn(g_pPeer, port);
  ASSERT_TRUE(WaitUntil([] { return InterlockedCompareExchange(&g_lPlayerCount, 0, 0) == 2; }));
  g_bSessionActive = 1;

  const GameSide::Rate before = game.RunFrames(1.0);
  Flood flood;
  flood.Start(host, GuestOnly());
  const GameSide::Rate during = game.RunFrames(2.0);
  flood.End();
  game.RunFrames(0.3);
  std::printf("hostile host: %ld records in 2 s; guest %.1f frames/s before, %.1f during (longest %.2f ms)\n",
              flood.sent.load(), before.fps, during.fps, during.worstMs);
  EXPECT_EQ(At(2), D3DXVECTOR3(0, 7, 100));
  EXPECT_EQ(At(3), D3DXVECTOR3(0, 7, 0));
  EXPECT_EQ(g_fPuckSpeed, 0.0f);
  EXPECT_GT(during.fps, 0.9 * before.fps);

  // What the host may send still counts: its own mallet and the score.
  host.Send(DPNID_ALL_PLAYERS_GROUP, Bytes(MatchMsgObjectPos{MATCH_MSGID_OBJECTPOS, 0, -30, -70}),
            DPNSEND_NOLOOPBACK | DPNSEND_GUARANTEED);
  host.Send(DPNID_ALL_PLAYERS_GROUP, Bytes(MatchMsgPlayTo{MATCH_MSGID_PLAYTO, 5}),
            DPNSEND_NOLOOPBACK | DPNSEND_GUARANTEED);
  EXPECT_TRUE(WaitUntil([] {
    ApplyReceivedMatchMessages();
    return At(1).x == -30.0f && g_nPlayTo == 5;
  }));
  EXPECT_EQ(At(1).z, -70.0f);

  host.Destroy();
  game.Stop();
}

}  // namespace
