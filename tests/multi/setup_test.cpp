// The session set-up through the real connect wizard and staging dialogs, driven by a
// script on a thread timer, with a guest peer on 127.0.0.1; and a lobby launch, which
// connects without any dialog.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "../netconnect/wizard_fixture.h"
#include "../support/wait_until.h"
#include "NetStage.h"
#include "lobby_wire.h"
#include "multi_fixture.h"

using namespace dplay8_test;
using namespace multitest;
using netconnect_test::Caption;
using netconnect_test::Post;
using netconnect_test::Script;

namespace {

constexpr char kConnect[] = "Multiplayer Connect";
constexpr char kGames[] = "Multiplayer Games";
constexpr char kStage[] = "Multiplayer Stage";

std::string DlgText(HWND dlg, int id) {
  char text[MAX_PATH] = {};
  GetDlgItemTextA(dlg, id, text, sizeof text);
  return text;
}

class SessionSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterNetConnectDialogs();
    RegisterStageDialog();
    DPlay8SetEnumPortForTests(FreePort());
    DPlay8SetTimeoutForTests(1000);
    DPlay8SetAddressQuery([](std::string& host) {
      host = "127.0.0.1";
      return true;
    });
    user_hooks::RecordMessageBoxes(true);
    g_GameApp.m_bWindowedMode = TRUE;  // no display switch needed
    g_lPlayerCount = 0;
    TakeNotices();
  }
  void TearDown() override {
    CloseDirectPlay();  // also what a failed or cancelled set-up left
    EXPECT_EQ(g_pPeer, nullptr);
    EXPECT_EQ(g_pNetConnect, nullptr);
    EXPECT_EQ(g_pStage, nullptr);
    user_hooks::RecordMessageBoxes(false);
    user_hooks::Reset();
    DPlay8SetAddressQuery(nullptr);
    DPlay8SetTimeoutForTests(0);
    g_lPlayerCount = 0;
    g_bIsHost = 0;
  }
  static std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const auto& c : user_hooks::MessageBoxCalls()) out.push_back(c.text);
    return out;
  }
};

// A guest on its own peer: finds the game by enumeration, joins, ticks Ready once it has
// its slot, and waits for the start.
void RunGuest(std::atomic<bool>& started, std::atomic<bool>& stop);

void Guest(std::atomic<bool>& started, std::atomic<bool>& stop) {
  CoInitialize(nullptr);
  RunGuest(started, stop);
  CoUninitialize();
}

void RunGuest(std::atomic<bool>& started, std::atomic<bool>& stop) {
  TestPeer guest;
  guest.Create(L"Gold Guest");
  DPN_APPLICATION_DESC find = Desc(nullptr, 0);
  Event response;
  while (!stop) {
    IDirectPlay8Address* to = NewAddress(L"127.0.0.1", 0);
    DPNHANDLE h = 0;
    guest.peer->EnumHosts(&find, to, nullptr, nullptr, 0, 2, 100, 200, nullptr, &h, 0);
    to->Release();
    if (guest.rec.WaitType(DPN_MSGID_ENUM_HOSTS_RESPONSE, &response, 400)) break;
  }
  if (stop) return;
  IDirectPlay8Address* host = NewAddress(L"127.0.0.1", response.port);
  IDirectPlay8Address* local = NewAddress(nullptr, 0);
  DPN_APPLICATION_DESC join = Desc(nullptr, 0);
  DPNHANDLE h = 0;
  guest.peer->Connect(&join, host, local, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &h, 0);
  host->Release();
  local->Release();
  Event slot;
  auto isType = [](const Event& e, DWORD type) {
    DWORD t = 0;
    if (e.type == DPN_MSGID_RECEIVE && e.data.size() >= 4) std::memcpy(&t, e.data.data(), 4);
    return t == type;
  };
  if (!guest.rec.WaitFor([&](const Event& e) { return isType(e, STAGE_MSGID_SETSLOTID); }, &slot, 8000)) return;
  StageSlotMsg given{};
  std::memcpy(&given, slot.data.data(), sizeof(given));
  StageSlotMsg ready{STAGE_MSGID_SETREADY, given.m_lSlot};
  std::vector<uint8_t> bytes(sizeof(ready));
  std::memcpy(bytes.data(), &ready, sizeof(ready));
  guest.Send(slot.id, bytes, DPNSEND_GUARANTEED);
  started = guest.rec.WaitFor([&](const Event& e) { return isType(e, STAGE_MSGID_STARTGAME); }, nullptr, 8000);
  while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The host's way through every dialog to a started game, with one step back from the
// staging area, which leads to the games dialog with a fresh peer; then a second set-up,
// which shows the defaults again, not the first one's choices, and ends when cancelled.
TEST_F(SessionSetup, HostThroughTheDialogsThenASecondSetUpStartsFromTheDefaults) {
  std::atomic<bool> started{false}, stop{false};
  std::thread guest;
  HRESULT hostingAfterBack = S_OK;
  auto stageShown = [](HWND dlg) { return IsWindowVisible(dlg) && IsWindowEnabled(GetDlgItem(dlg, IDC_STAGE_READY)); };
  auto create = [](HWND dlg) {
    SetDlgItemTextA(dlg, IDC_EDIT_SESSION_NAME, "Night Table");
    Post(dlg, IDOK);
  };
  std::vector<std::string> seen;
  std::string stageName;  // the host's own slot, as the staging dialog shows it
  {
    Script script(
        {
            Script::On(kConnect,
                       [](HWND dlg) {
                         SetDlgItemTextA(dlg, IDC_PLAYER_NAME_EDIT, "Silver Host");
                         Post(dlg, IDOK);
                       }),
            Script::On(kGames, [](HWND dlg) { Post(dlg, IDC_CREATE); }),
            Script::On("Create Game", create),
            Script::On(
                kStage,
                [&](HWND dlg) {
                  stageName = DlgText(dlg, IDC_STAGE_NAME + 0);
                  Post(dlg, IDC_STAGE_CANCEL);
                },
                stageShown),
            Script::On(
                kGames,
                [&](HWND dlg) {
                  DWORD size = 0;  // the peer that hosted is gone; this one hosts nothing yet
                  hostingAfterBack = g_pPeer->GetApplicationDesc(nullptr, &size, 0);
                  Post(dlg, IDC_CREATE);
                },
                [](HWND dlg) { return IsWindowEnabled(dlg) != FALSE; }),
            Script::On("Create Game", create),
            Script::On(
                kStage,
                [&](HWND dlg) {
                  guest = std::thread([&] { Guest(started, stop); });
                  Post(dlg, IDC_STAGE_READY + 0);
                },
                stageShown),
            Script::On(
                kStage, [](HWND dlg) { Post(dlg, IDC_STAGE_STARTGAME); },
                [](HWND dlg) { return IsWindowEnabled(GetDlgItem(dlg, IDC_STAGE_STARTGAME)) != FALSE; }),
        },
        30);
    EXPECT_TRUE(SetupNetworkSession());
    EXPECT_TRUE(script.Finished()) << script.Left() << " steps left";
    seen = script.seen;
  }
  EXPECT_TRUE(WaitUntil([&] { return started.load(); }));
  stop = true;
  if (guest.joinable()) guest.join();
  EXPECT_EQ(hostingAfterBack, DPNERR_NOCONNECTION);
  // After the staging area the wizard came back at its games dialog.
  std::vector<std::string> order;
  for (const std::string& caption : seen)
    for (const char* name : {kConnect, kGames, "Create Game", kStage})
      if (netconnect_test::EndsWith(caption, name) && (order.empty() || order.back() != name)) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{kConnect, kGames, "Create Game", kStage, kGames, "Create Game", kStage}));
  EXPECT_TRUE(started);
  EXPECT_TRUE(g_bIsHost);
  EXPECT_STREQ(g_szPlayerName, "Silver Host");
  EXPECT_EQ(stageName, "Silver Host");
  EXPECT_STREQ(g_szSessionName, "Night Table");
  EXPECT_NE(std::string(g_szProviderName).find("TCP/IP"), std::string::npos);
  EXPECT_EQ(g_bDisplaySwitched, 0);
  for (WPARAM code : TakeNotices()) EXPECT_NE(code, GAMENOTIFY_RESTORE_DISPLAY) << "a windowed program";
  EXPECT_TRUE(Boxes().empty());
  g_bSessionActive = 1;

  // The session closes and the next set-up starts over.
  CloseDirectPlay();
  std::string name, provider, session;
  {
    Script script({
        Script::On(kConnect,
                   [&](HWND dlg) {
                     name = DlgText(dlg, IDC_PLAYER_NAME_EDIT);
                     provider = netconnect_test::SelectedText(dlg, IDC_CONNECTION_LIST);
                     Post(dlg, IDOK);
                   }),
        Script::On(kGames, [](HWND dlg) { Post(dlg, IDC_CREATE); }),
        Script::On("Create Game",
                   [&](HWND dlg) {
                     session = DlgText(dlg, IDC_EDIT_SESSION_NAME);
                     Post(dlg, IDCANCEL);
                   }),
        Script::On(
            kGames, [](HWND dlg) { Post(dlg, IDCANCEL); },
            [](HWND dlg) { return IsWindowEnabled(dlg) != FALSE; }),
    });
    EXPECT_FALSE(SetupNetworkSession());
    EXPECT_TRUE(script.Finished()) << script.Left() << " steps left";
  }
  EXPECT_EQ(name, "Player");
  EXPECT_EQ(session, "Brisk Harbor Evening");
  EXPECT_NE(provider.find("TCP/IP"), std::string::npos);
  EXPECT_TRUE(Boxes().empty()) << "a cancel is no failure";
}

TEST_F(SessionSetup, CancelInTheProviderDialogEndsTheSetUpWithoutAReport) {
  Script script({Script::On(kConnect, [](HWND dlg) { Post(dlg, IDCANCEL); })});
  EXPECT_FALSE(SetupNetworkSession());
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(g_bDisplaySwitched, 0);
  EXPECT_TRUE(Boxes().empty());
  // The cancelled set-up closed what it made.
  EXPECT_EQ(g_pPeer, nullptr);
  EXPECT_EQ(g_pLobbyApp, nullptr);
  EXPECT_EQ(g_pNetConnect, nullptr);
  EXPECT_EQ(g_pStage, nullptr);
}

// A program started by a lobby with connection settings hosts at once: no dialog, no
// staging area, the lobby's player name.
TEST_F(SessionSetup, ALobbyLaunchConnectsWithoutDialogs) {
  char folder[] = "/tmp/multi-lobby-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  setenv("XDG_RUNTIME_DIR", folder, 1);
  const std::string path = dplay8::LobbyFolder() + "/launch.sock";
  const int listenFd = dplay8::ListenLobbySocket(path);
  ASSERT_GE(listenFd, 0);
  setenv(dplay8::kLobbySocketVariable, path.c_str(), 1);
  dplay8::LobbySettings settings;
  settings.host = true;
  settings.application = kAppGuid;
  settings.sessionName = L"Lobby Table";
  settings.maxPlayers = 2;
  settings.hasPlayerName = true;
  settings.playerName = L"Lobby Silver";
  std::thread client([&] {
    const int fd = dplay8::AcceptLobbyConnection(listenFd, 5000);
    if (fd >= 0) {
      dplay8::SendLobbySettings(fd, settings, 5000);
      close(fd);
    }
  });
  {
    Script watch({}, 10);  // no steps: any dialog that shows is cancelled by the deadline
    EXPECT_TRUE(SetupNetworkSession());
    EXPECT_TRUE(watch.seen.empty()) << watch.seen.front();
  }
  client.join();
  close(listenFd);
  unsetenv(dplay8::kLobbySocketVariable);
  EXPECT_TRUE(g_bLobbyLaunched);
  EXPECT_TRUE(g_bIsHost);
  EXPECT_STREQ(g_szPlayerName, "Lobby Silver");
  for (WPARAM code : TakeNotices()) EXPECT_NE(code, GAMENOTIFY_RESTORE_DISPLAY);
  EXPECT_TRUE(Boxes().empty());
  CloseDirectPlay();
  std::filesystem::remove_all(folder);
}

}  // namespace
