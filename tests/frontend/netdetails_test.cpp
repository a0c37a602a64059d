// The match-details screen of a game on two computers, entered with a session already
// open (as after a match) and a recording peer in place of the network: who may change
// what, the start handshake on both sides, and the other player leaving.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "../netstage/fake_peer.h"
#include "frontend_harness.h"
#include "win32/kernel_hooks.h"
#include "match/match.h"
#include "match/matchinternal.h"
#include "multi.h"
#include "ui/screens.h"

using namespace frontend_test;
using netstage_test::FakePeer;

namespace {

constexpr int kPlayTo = 31, kOwnControl = 34, kStart = 200, kExit = 37, kPeerGone = 39;

// The set-up's provider dialog once it is up and in front, else null.
HWND ProviderDialog() {
  HWND dlg = GetActiveWindow();
  char caption[256] = {};
  if (!dlg || dlg == g_GameApp.m_hMainWnd || !GetWindowTextA(dlg, caption, sizeof caption)) return nullptr;
  return std::strstr(caption, "Multiplayer Connect") ? dlg : nullptr;
}

class NetDetails : public ::testing::Test {
 protected:
  void SetUp() override {
    g_pPeer = &peer;
    g_lPlayerCount = 2;
    g_bSessionActive = 1;
    g_bBackFromMatch = 1;  // the same session: no set-up dialogs
  }
  void TearDown() override {
    Leave();
    if (lockMade) DeleteCriticalSection(&g_csPlayers);
    g_pPeer = nullptr;
    g_lPlayerCount = 0;
    g_bSessionActive = 0;
    g_bBackFromMatch = 0;
    g_bIsHost = 0;
    SetScreen(SCREEN_STARTMENU);
    Pump();
  }
  void Enter(bool host) {
    g_bIsHost = host;
    // The session's two players as the layer makes them: this computer's (id 1) and the
    // other's (id 2, the sender of what Deliver hands on).
    Leave();
    // The players' lock, as a set-up makes it (the tests that run a set-up have their own).
    if (!lockMade) InitializeCriticalSection(&g_csPlayers);
    lockMade = true;
    peer.playerFlags = {{1, DPNPLAYER_LOCAL | (host ? DPNPLAYER_HOST : 0u)}, {2, host ? 0u : DPNPLAYER_HOST}};
    for (DPNID id : {1u, 2u}) {
      DPNMSG_CREATE_PLAYER create{sizeof(create), id, nullptr};
      HandlePeerMessage(nullptr, DPN_MSGID_CREATE_PLAYER, &create);
      players.push_back(create);
    }
    g_lPlayerCount = 2;
    SetScreen(SCREEN_NETMATCHDETAILS);
    Pump();
    ASSERT_EQ(g_nCurrentScreen, SCREEN_NETMATCHDETAILS);
  }
  void Leave() {
    for (DPNMSG_CREATE_PLAYER& p : players) {
      if (!p.pvPlayerContext) continue;
      DPNMSG_DESTROY_PLAYER destroy{sizeof(destroy), p.dpnidPlayer, p.pvPlayerContext, 0};
      HandlePeerMessage(nullptr, DPN_MSGID_DESTROY_PLAYER, &destroy);
    }
    players.clear();
    // The players' leaving notices belong to no screen of the test.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_GAMENOTIFY, WM_GAMENOTIFY, PM_REMOVE)) {
    }
  }
  std::vector<DPNMSG_CREATE_PLAYER> players;
  bool lockMade = false;
  // A record from the other computer, on the network thread's path.
  static void Deliver(const void* data, DWORD size) {
    DPNMSG_RECEIVE m{};
    m.dwSize = sizeof(m);
    m.dpnidSender = 2;
    m.pReceiveData = static_cast<BYTE*>(const_cast<void*>(data));
    m.dwReceiveDataSize = size;
    HandlePeerMessage(nullptr, DPN_MSGID_RECEIVE, &m);
  }
  std::vector<DWORD> SentTypes() const {
    std::vector<DWORD> types;
    for (const auto& m : peer.sent) types.push_back(m.Type());
    return types;
  }
  int SentPlayTo(size_t i) const {
    MatchMsgPlayTo m{};
    std::memcpy(&m, peer.sent.at(i).data.data(), sizeof(m));
    return m.m_nPlayTo;
  }

  FakePeer peer;
};

TEST_F(NetDetails, OnlyTheHostStepsPlayToAndEachSideOnlyItsOwnControl) {
  g_nPlayTo = 21;
  g_nControl[0] = CONTROL_KEYBOARD;
  g_nControl[1] = CONTROL_MOUSE;
  Enter(true);
  EXPECT_EQ(Text(kPlayTo), "21");
  EXPECT_EQ(Text(kOwnControl), "Keyboard");
  EXPECT_EQ(g_nNumPlayers, 2);
  EXPECT_EQ(g_nDifficulty, 1);
  ClickElement(kPlayTo);
  EXPECT_EQ(g_nPlayTo, 1);  // 21 wraps to 1
  EXPECT_EQ(Text(kPlayTo), "1");
  ASSERT_EQ(SentTypes(), std::vector<DWORD>{MATCH_MSGID_PLAYTO});
  EXPECT_EQ(SentPlayTo(0), 1);
  // The host's mallet takes the mouse, so the guest's side (here) falls back to keys.
  ClickElement(kOwnControl);
  EXPECT_EQ(g_nControl[0], CONTROL_MOUSE);
  EXPECT_EQ(g_nControl[1], CONTROL_KEYBOARD);
  EXPECT_EQ(Text(kOwnControl), "Mouse");
  EXPECT_EQ(peer.sent.size(), 1u);  // control choices never travel

  peer.sent.clear();
  g_nPlayTo = 5;
  Enter(false);
  EXPECT_EQ(g_nControl[0], CONTROL_KEYBOARD);  // a guest starts as keyboard host, mouse guest
  EXPECT_EQ(g_nControl[1], CONTROL_MOUSE);
  EXPECT_EQ(Text(kOwnControl), "Mouse");
  ClickElement(kPlayTo);
  EXPECT_EQ(g_nPlayTo, 5);
  EXPECT_EQ(Text(kPlayTo), "5");
  ClickElement(kOwnControl);
  EXPECT_EQ(g_nControl[1], CONTROL_KEYBOARD);
  EXPECT_EQ(Text(kOwnControl), "Keyboard");
  ClickElement(kOwnControl);
  EXPECT_EQ(g_nControl[1], CONTROL_MOUSE);
  EXPECT_EQ(g_nControl[0], CONTROL_KEYBOARD);
  EXPECT_TRUE(peer.sent.empty());
}

// The highlight follows the mouse over the elements that react, and the last one stays
// remembered over labels and empty space.
TEST_F(NetDetails, HoverRemembersTheLastReactingElement) {
  Enter(false);
  for (int id : {kPlayTo, kExit, kStart, kOwnControl}) {
    const POINT p = Centre(id);
    MoveMouse(p.x, p.y);
    EXPECT_EQ(g_nNetHoverElement, id);
  }
  const POINT label = Centre(25);
  MoveMouse(label.x, label.y);
  MoveMouse(5, 595);
  EXPECT_EQ(g_nNetHoverElement, kOwnControl);
}

// The guest asks first; the host can start only then, enters its match and sends the
// score to play to and its own READY, on which the guest enters with that score.
TEST_F(NetDetails, StartHandshakeRunsGuestFirstOnBothSides) {
  Enter(true);
  EXPECT_EQ(Text(kStart), "AWAITING OTHER PLAYER");
  EXPECT_FALSE(Clickable(kStart));
  ClickElement(kStart);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_NETMATCHDETAILS);
  const DWORD ready = MATCH_MSGID_READY;
  Deliver(&ready, sizeof(ready));
  Pump();
  EXPECT_EQ(Text(kStart), "START MATCH");
  EXPECT_TRUE(Clickable(kStart));
  g_nPlayTo = 13;
  ClickElement(kStart);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_MATCH);
  const std::vector<DWORD> sent = SentTypes();
  ASSERT_GE(sent.size(), 2u);
  // The match's first face-off goes out before the play-to score and READY.
  EXPECT_EQ(sent.front(), static_cast<DWORD>(MATCH_MSGID_PUCK));
  EXPECT_EQ(sent[sent.size() - 2], static_cast<DWORD>(MATCH_MSGID_PLAYTO));
  EXPECT_EQ(SentPlayTo(sent.size() - 2), 13);
  EXPECT_EQ(sent.back(), static_cast<DWORD>(MATCH_MSGID_READY));

  // The other side, fed what the host sent.
  const std::vector<netstage_test::SentMessage> fromHost = peer.sent;
  peer.sent.clear();
  g_nPlayTo = 7;
  Enter(false);
  EXPECT_EQ(Text(kStart), "START MATCH");
  ClickElement(kStart);
  EXPECT_EQ(Text(kStart), "AWAITING OTHER PLAYER");
  EXPECT_FALSE(Clickable(kStart));
  EXPECT_EQ(SentTypes(), std::vector<DWORD>{MATCH_MSGID_READY});
  // The host's face-off arrives while this screen still shows: its score is taken, but
  // the score texts are the match screen's, and this screen's elements of those ids stay.
  for (size_t i = 0; i + 2 < fromHost.size(); ++i)
    Deliver(fromHost[i].data.data(), static_cast<DWORD>(fromHost[i].data.size()));
  Frames(1);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_NETMATCHDETAILS);
  EXPECT_EQ(Text(21), "Play To:");
  // Play-to and READY come together; the notice must not overtake the score.
  for (size_t i = fromHost.size() - 2; i < fromHost.size(); ++i)
    Deliver(fromHost[i].data.data(), static_cast<DWORD>(fromHost[i].data.size()));
  Pump();
  EXPECT_EQ(g_nCurrentScreen, SCREEN_MATCH);
  EXPECT_EQ(g_nPlayTo, 13);
}

// The host plays in its match before the guest has entered its own: what it sends after
// its READY (here a strike of the puck) waits for the guest's match and is not undone by
// the guest's first face-off.
TEST_F(NetDetails, WhatTheHostSendsAfterItsStartReachesTheGuestsMatch) {
  Enter(false);
  ClickElement(kStart);
  const MatchMsgPlayTo playTo{MATCH_MSGID_PLAYTO, 9};
  const DWORD ready = MATCH_MSGID_READY;
  const MatchMsgPuck struck{MATCH_MSGID_PUCK, 0.0f, 0.0f, 300.0f, 0.0f, 1.0f};
  Deliver(&playTo, sizeof(playTo));
  Deliver(&ready, sizeof(ready));
  Deliver(&struck, sizeof(struck));
  Pump();
  ASSERT_EQ(g_nCurrentScreen, SCREEN_MATCH);
  EXPECT_EQ(g_nPlayTo, 9);
  Frames(1);
  EXPECT_GT(g_fPuckSpeed, 250.0f);
  // The guest told the host where its own mallet starts.
  bool told = false;
  for (const auto& m : peer.sent) {
    if (m.Type() != MATCH_MSGID_OBJECTPOS) continue;
    MatchMsgObjectPos sent{};
    std::memcpy(&sent, m.data.data(), sizeof(sent));
    told |= sent.m_nObject == 1;
  }
  EXPECT_TRUE(told);
}

TEST_F(NetDetails, AnotherPlayerLeavingClosesTheSessionAndLeavesOnlyExit) {
  Enter(false);
  EXPECT_FALSE(Visible(kPeerGone));
  PostMessage(g_GameApp.m_hMainWnd, WM_GAMENOTIFY, GAMENOTIFY_PEER_LEFT, 0);
  Pump();
  EXPECT_TRUE(Visible(kPeerGone));
  EXPECT_FALSE(Clickable(kPeerGone));
  EXPECT_EQ(Text(kPeerGone), "OTHER PLAYER IS NO LONGER CONNECTED");
  EXPECT_FALSE(Visible(kStart));
  EXPECT_EQ(g_bSessionActive, 0);
  EXPECT_EQ(g_pPeer, nullptr);
  Frames(2);
  EXPECT_TRUE(Visible(kPeerGone));
  ClickElement(kExit);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_STARTMENU);
  EXPECT_EQ(g_bBackFromMatch, 0);
}

// The staging area's request to go back to full screen is acted on only when the set-up
// left it.
TEST_F(NetDetails, RestoreDisplayReturnsToFullScreenOnlyWhenTheSetUpLeftIt) {
  Enter(true);
  g_bDisplaySwitched = 0;
  RequestDisplayRestore();
  PostMessage(g_GameApp.m_hMainWnd, WM_GAMENOTIFY, GAMENOTIFY_RESTORE_DISPLAY, 0);
  Pump();
  EXPECT_TRUE(g_GameApp.m_bWindowedMode);

  g_bDisplaySwitched = 1;
  RequestDisplayRestore();
  Pump();
  EXPECT_FALSE(g_GameApp.m_bWindowedMode);
  EXPECT_EQ(g_bDisplaySwitched, 0);
  EXPECT_EQ(g_bRedrawSprites, 1);
  Frames(1);
  ASSERT_TRUE(SUCCEEDED(g_GameApp.SwitchWindowedFullscreen()));
  EXPECT_TRUE(g_GameApp.m_bWindowedMode);
}

// Entered without a session from full screen: the set-up leaves full screen for its
// dialogs, and its cancel brings full screen back and leads to the start menu.
TEST_F(NetDetails, ACancelledSetUpRestoresFullScreenAndReturnsToTheStartMenu) {
  g_pPeer = nullptr;
  g_bSessionActive = 0;
  g_bBackFromMatch = 0;
  ASSERT_TRUE(SUCCEEDED(g_GameApp.SwitchWindowedFullscreen()));
  ASSERT_FALSE(g_GameApp.m_bWindowedMode);
  // The provider dialog, once up, is cancelled from a thread timer.
  static bool windowedForTheDialog, cancelled;
  windowedForTheDialog = cancelled = false;
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND dlg = ProviderDialog();
    if (cancelled || !dlg) return;
    cancelled = true;
    windowedForTheDialog = g_GameApp.m_bWindowedMode != FALSE;
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  kernel_hooks::UseVirtualClock(false);  // the virtual clock stands still inside a dialog
  SetScreen(SCREEN_NETMATCHDETAILS);
  kernel_hooks::UseVirtualClock(true);
  KillTimer(nullptr, timer);
  EXPECT_TRUE(cancelled);
  Pump();
  EXPECT_TRUE(windowedForTheDialog);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_STARTMENU);
  EXPECT_EQ(g_bSessionActive, 0);
  EXPECT_EQ(g_bDisplaySwitched, 0);
  EXPECT_FALSE(g_GameApp.m_bWindowedMode);
  EXPECT_EQ(g_pNetConnect, nullptr);
  ASSERT_TRUE(SUCCEEDED(g_GameApp.SwitchWindowedFullscreen()));
}

// The main window closed (its close box) while the provider dialog is up, entered from
// full screen, directly or from a frame's step (as the loading screen does): the set-up
// ends without switching the display back on the closed device and without entering any
// screen, the frame draws nothing on the device that is gone, and the program's own loop
// ends on the quit with code 0. In a process of its own, since the window and the device
// do not come back.
TEST_F(NetDetails, ClosingTheMainWindowDuringTheSetUpEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  g_pPeer = nullptr;
  g_bSessionActive = 0;
  g_bBackFromMatch = 0;
  for (bool fromFrame : {false, true}) {
    SCOPED_TRACE(fromFrame ? "from a frame" : "directly");
    static bool s_fromFrame;
    s_fromFrame = fromFrame;
  EXPECT_EXIT(
      {
        if (FAILED(g_GameApp.SwitchWindowedFullscreen())) std::exit(1);
        static bool closed;
        closed = false;
        SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
          if (!ProviderDialog()) return;
          KillTimer(nullptr, id);
          closed = true;
          PostMessageA(g_GameApp.m_hMainWnd, WM_CLOSE, 0, 0);
        });
        kernel_hooks::UseVirtualClock(false);  // the virtual clock stands still inside a dialog
        if (s_fromFrame) {
          g_pfnFrameHook = [](float) {
            g_pfnFrameHook = DefaultFrameHook;
            SetScreen(SCREEN_NETMATCHDETAILS);
          };
          g_GameApp.m_bStepPending = TRUE;
          if (FAILED(g_GameApp.StepFrame())) std::exit(32);
        } else {
          SetScreen(SCREEN_NETMATCHDETAILS);
        }
        int faults = 0;
        if (!closed || IsWindow(g_GameApp.m_hMainWnd) || g_GameApp.m_pDevice) faults |= 2;
        if (g_pfnMessageHook != DefaultMessageHook) faults |= 4;  // neither this screen nor the start menu
        if (g_pNetConnect || g_pStage || g_pPeer || g_bSessionActive || g_bDisplaySwitched) faults |= 8;
        MSG msg{};
        BOOL got;
        while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) DispatchMessageA(&msg);
        if (got != 0 || msg.hwnd || msg.wParam != 0) faults |= 16;
        std::exit(faults);
      },
      ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
