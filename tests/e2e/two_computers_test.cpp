// The real program twice side by side, a host and a guest, each a process of its own in a
// run directory of its own, joined over 127.0.0.1 by the real network layer: both go from
// the start menu's "Start Game - Two Computers" through loading and the session set-up
// (the connect wizard's dialogs and the staging dialog) to the network match details, play
// a match to one goal, which the host strikes and both see, come back to the details with
// the session kept, and the guest leaves, which the host is told of; both then quit
// through the popup. Each process runs its own script on the virtual clock, paced so that
// the virtual time never runs ahead of the real time in which the network layer sends its
// searches and notices a lost peer. Each side writes the steps it took to a log in a
// folder both share: the host waits in it for the guest to leave the match first, the
// guest for the host to come back from it, and a failing run shows where each stood.
// The dialogs' steps, the logs and the running of each side are the ones two_sides.h
// holds for every test that runs the program twice.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cmath>

#include "dplay8_hooks.h"
#include "match/matchinternal.h"
#include "two_sides.h"

using namespace e2e;

namespace {

constexpr const char* kPortVariable = "GAME_E2E_NET_PORT";
constexpr const char* kSession = "Brisk Harbor Evening";

// ---- the match -----------------------------------------------------------------------

D3DXVECTOR3 MalletAt(int side) {
  const CSceneObject* mallet = MatchObject(g_nMalletObject[side]);
  return mallet ? mallet->m_vPosition : D3DXVECTOR3(0, 0, 0);
}

// Where a mouse at p puts the host's mallet (SILVER, seen from its own end).
D3DXVECTOR3 HostMalletFor(POINT p) { return D3DXVECTOR3(p.x / 800.0f * 124.0f - 62.0f, 7.0f, p.y / 600.0f * -118.0f); }

constexpr POINT kHostMouse{200, 450};
constexpr POINT kGuestMouse{600, 100};  // GOLD's mallet to x 31, off the middle
constexpr POINT kHostBelowThePuck{400, 300};
constexpr POINT kHostStrike{400, 0};

// ---- the scripts ---------------------------------------------------------------------

// Both sides alike, from the match's start to the details screen after it.
void TheMatch(std::vector<Step>& s, const char* role, bool host) {
  const std::string prefix = std::string("net-") + role;
  // The host moves first; the guest moves once it has seen that, and the host strikes
  // the puck once it has seen the guest's move, so that each sees the other's mallet.
  s.push_back({"in the match", 10, [] { return OnScreen(SCREEN_MATCH); },
               [=] {
                 EXPECT_EQ(g_nPlayTo, 1);
                 EXPECT_EQ(g_nScore[0] + g_nScore[1], 0);
                 EXPECT_EQ(Text(11), "0");
                 EXPECT_EQ(Text(21), "0");
                 Shot(prefix + "-match");
                 if (host) MoveTo(kHostMouse);
               }});
  if (host) {
    s.push_back({"the guest's mallet seen", 1, [] { return std::fabs(MalletAt(1).x - 31.0f) < 0.01f; },
                 [] {
                   EXPECT_GT(MalletAt(1).z, 60.0f);
                   MoveTo(kHostBelowThePuck);
                 }});
    // Straight up the middle at the puck, which goes past GOLD's mallet into its goal.
    s.push_back({"strike", 2, nullptr, [] { MoveTo(kHostStrike); }});
    s.push_back({"the puck struck", 1, [] { return g_fPuckSpeed > 100.0f; }, [] { EXPECT_GT(g_vPuckDir.z, 0.99f); }});
  } else {
    s.push_back({"the host's mallet seen", 1,
                 [] {
                   const D3DXVECTOR3 want = HostMalletFor(kHostMouse);
                   return std::fabs(MalletAt(0).x - want.x) < 0.01f && std::fabs(MalletAt(0).z - want.z) < 0.01f;
                 },
                 [] { MoveTo(kGuestMouse); }});
  }
  // Well inside the shot clock: the goal of the struck puck, on both sides.
  s.push_back({"a goal", 1, [] { return OnScreen(SCREEN_MATCH) && g_nScore[0] + g_nScore[1] == 1; },
               [] {
                 EXPECT_EQ(g_nScore[0], 1);
                 EXPECT_LT(g_fShotClock, 5.0f);
                 EXPECT_EQ(Text(30), "SILVER WINS");
                 EXPECT_EQ(Text(11), "1");
                 EXPECT_EQ(Text(21), "0");
               },
               300});
  s.push_back({"the winner's text", 5, nullptr, [=] { Shot(prefix + "-winner"); }});
  if (!host) {
    // The guest's clock stands still in its pause after the goal until the host has faced
    // off and left the match: the host's last face-off then arrives while the guest still
    // waits out its pause, and must end the guest's match as well.
    s.push_back({"the host left the match first", 1, nullptr, [] {
                   const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                   while (!OtherSideTook("host", "back on the details screen") &&
                          std::chrono::steady_clock::now() < end)
                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                   EXPECT_TRUE(OtherSideTook("host", "back on the details screen"));
                 }});
  }
  s.push_back({"back on the details screen", 1, [] { return OnScreen(SCREEN_NETMATCHDETAILS); },
               [=] {
                 EXPECT_TRUE(g_bSessionActive);
                 EXPECT_EQ(g_lPlayerCount, 2);
                 EXPECT_EQ(g_nScore[0], 1);
                 EXPECT_EQ(g_nScore[1], 0);
                 EXPECT_EQ(Text(200), host ? "AWAITING OTHER PLAYER" : "START MATCH");
                 // The host's last face-off reaches the guest here too: it takes the score
                 // but leaves this screen's elements 21 and 31 as they are.
                 EXPECT_EQ(Text(21), "Play To:");
                 EXPECT_EQ(Text(31), "1");
                 EXPECT_FALSE(g_GameApp.m_apSprites[39]->m_bVisible);
               },
               400});
}

std::vector<Step> HostScript() {
  std::vector<Step> s = ToTheSetup("Silver Host");
  CreateTheGame(s, kSession);
  s.push_back(OnDialog(
      "staging area", "Multiplayer Stage", [](HWND dlg) { return StageShown(dlg, 0); },
      [](HWND dlg) { Post(dlg, IDC_STAGE_READY + 0); }));
  s.push_back(OnDialog(
      "start game", "Multiplayer Stage", [](HWND dlg) { return Enabled(dlg, IDC_STAGE_STARTGAME); },
      [](HWND dlg) {
        EXPECT_EQ(ControlText(dlg, IDC_STAGE_SLOT + 1), "Gold Guest");
        EXPECT_EQ(ControlText(dlg, IDC_STAGE_STATUS), "All are ready! Waiting for you to start the game.");
        Post(dlg, IDC_STAGE_STARTGAME);
      },
      1500));
  s.push_back({"details screen", 2, [] { return OnScreen(SCREEN_NETMATCHDETAILS); },
               [] {
                 EXPECT_TRUE(g_bIsHost);
                 EXPECT_EQ(g_lPlayerCount, 2);
                 EXPECT_STREQ(g_szPlayerName, "Silver Host");
                 EXPECT_EQ(Text(20), "SET MATCH DETAILS");
                 EXPECT_EQ(Text(31), "11");
                 EXPECT_EQ(Text(34), "Mouse");
                 EXPECT_EQ(Text(200), "AWAITING OTHER PLAYER");
                 for (int i = 0; i < 11; ++i) ClickElement(31);  // 12 ... 21, then 1
               }});
  s.push_back({"play to one", 2, nullptr, [] {
                 EXPECT_EQ(g_nPlayTo, 1);
                 EXPECT_EQ(Text(31), "1");
                 Shot("net-host-details");
               }});
  s.push_back({"the guest is ready", 1, [] { return Text(200) == "START MATCH"; }, [] {}, 1000});
  // The start text was centred anew; the click waits for a frame that placed it.
  s.push_back({"start match", 3, nullptr, [] { ClickElement(200); }});
  TheMatch(s, "host", true);
  s.push_back({"the guest has gone", 1, [] { return g_GameApp.m_apSprites[39]->m_bVisible != 0; },
               [] {
                 EXPECT_EQ(Text(39), "OTHER PLAYER IS NO LONGER CONNECTED");
                 EXPECT_FALSE(g_GameApp.m_apSprites[200]->m_bVisible);
                 EXPECT_FALSE(g_bSessionActive);
               },
               1000});
  s.push_back({"shown", 3, nullptr, [] {
                 Shot("net-host-guest-gone");
                 ClickElement(37);
               }});
  QuitFromTheStartMenu(s);
  return s;
}

std::vector<Step> GuestScript() {
  std::vector<Step> s = ToTheSetup("Gold Guest");
  SearchAndJoin(s, kSession, 1500);
  s.push_back(OnDialog(
      "staging area", "Multiplayer Stage", [](HWND dlg) { return StageShown(dlg, 1); },
      [](HWND dlg) {
        EXPECT_EQ(ControlText(dlg, IDC_STAGE_NAME + 1), "Gold Guest");
        Post(dlg, IDC_STAGE_READY + 1);
      }));
  s.push_back({"details screen", 2, [] { return OnScreen(SCREEN_NETMATCHDETAILS); },
               [] {
                 EXPECT_FALSE(g_bIsHost);
                 EXPECT_EQ(g_lPlayerCount, 2);
                 EXPECT_STREQ(g_szPlayerName, "Gold Guest");
                 EXPECT_EQ(Text(34), "Mouse");
                 EXPECT_EQ(Text(200), "START MATCH");
               },
               1000});
  s.push_back({"the host's play to", 1, [] { return Text(31) == "1"; },
               [] {
                 EXPECT_EQ(g_nPlayTo, 1);
                 Shot("net-guest-details");
                 ClickElement(200);
               }});
  s.push_back({"awaiting the host", 2, nullptr, [] { EXPECT_EQ(Text(200), "AWAITING OTHER PLAYER"); }});
  TheMatch(s, "guest", false);
  s.push_back({"the host is back", 1, [] { return OtherSideTook("host", "back on the details screen"); },
               [] { ClickElement(37); }, 1000});
  QuitFromTheStartMenu(s);
  return s;
}

// A UDP port for both sides' host search, free now and below the range the system hands
// out to sockets bound to port 0: the other tests running beside this one take their
// ports from that range, so none of them can come to listen on this one while the two
// programs start.
WORD FreeUdpPort() {
  for (int i = 0; i < 8000; ++i) {
    const int port = 20000 + (static_cast<int>(getpid()) + i * 7919) % 8000;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (free) return static_cast<WORD>(port);
  }
  return 0;
}

}  // namespace

// One side of the game; only a process started by the test below runs it.
TEST(TwoComputersRun, Side) {
  const char* role = std::getenv(kSideRoleVariable);
  if (!role) GTEST_SKIP() << "started by TwoComputers.HostAndGuest";
  const bool host = std::string(role) == "host";
  DPlay8SetEnumPortForTests(static_cast<WORD>(std::atoi(std::getenv(kPortVariable))));
  // The search asks where to look; the host is on this computer.
  DPlay8SetAddressQuery([](std::string& where) {
    where = "127.0.0.1";
    return true;
  });
  RunSide(role, host ? HostScript() : GuestScript());
}

TEST(TwoComputers, HostAndGuestSetUpPlayToOneGoalAndTheGuestLeaves) {
  const WORD searchPort = FreeUdpPort();
  ASSERT_NE(searchPort, 0);
  const std::map<std::string, std::string> port{{kPortVariable, std::to_string(searchPort)}};
  // Both must end by themselves in time; once one has ended the other gets a short while.
  RunSides("TwoComputersRun.Side", {{"host", port, ""}, {"guest", port, ""}}, std::chrono::seconds(240),
           std::chrono::seconds(30));
}
