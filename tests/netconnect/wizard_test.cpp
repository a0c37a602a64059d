// The connect wizard run as the user meets it: the provider dialog, the games dialog's
// search and join against a host over 127.0.0.1, creating a game, stepping back, and
// settings from a lobby client.
#include <thread>

#include "wizard_fixture.h"

using namespace netconnect_test;

namespace {

// The steps match on the end of a caption, but the comparisons with script.seen need it whole. The
// "Table Test" in front is the name SetUp gives the wizard, so the two must change together.
const char kConnect[] = "Table Test - Multiplayer Connect";
const char kGames[] = "Table Test - Multiplayer Games";
const char kTcpIp[] = "DirectPlay8 TCP/IP Service Provider";
const char kLobbyItem[] = "Wait for Lobby Connection";

// The provider dialog's step that picks "Wait for Lobby Connection".
Script::Step ChooseLobbyWait() {
  return Script::On(kConnect, [](HWND dlg) {
    // A start index of -1 searches the whole list from the top. Were the item missing, the result
    // would be LB_ERR (-1), and LB_SETCURSEL with -1 clears the selection, so OK would not choose
    // the lobby wait.
    LRESULT i = SendDlgItemMessageA(dlg, IDC_CONNECTION_LIST, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(kLobbyItem));
    SendDlgItemMessageA(dlg, IDC_CONNECTION_LIST, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
    Post(dlg, IDOK);
  });
}

// A failed count comes back as -1, which gives an empty vector just as an empty list does.
std::vector<std::string> Items(HWND dlg, int list) {
  std::vector<std::string> out;
  for (int i = 0; i < Count(dlg, list); ++i) out.push_back(ItemText(dlg, list, i));
  return out;
}

// One wizard runs once per case, and each run is ended by Cancel in the provider dialog. The step
// only copies what the dialog shows into locals; the checks follow once the wizard has returned.
TEST_F(WizardTest, ProviderListHoldsTheLobbyWaitInOrderAndSelectsThePreferredProvider) {
  struct Case {
    const char* preferred;
    const char* selected;
  } cases[] = {
      {kTcpIp, kTcpIp},
      {"directplay8 tcp/ip service provider", kTcpIp},  // the list's search ignores case
      {kLobbyItem, kLobbyItem},
      {"Serial Cable Provider", kTcpIp},  // not installed: the first item
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preferred);
    wizard->PutProviderName(c.preferred);
    std::vector<std::string> items;
    std::string selected, name;
    // The script has to exist before DoConnectWizard, which returns only when its dialogs are
    // over; the timer ticks inside their message loops. The locals it captures by reference are
    // declared before it, so they outlive it.
    Script script({Script::On(kConnect, [&](HWND dlg) {
      items = Items(dlg, IDC_CONNECTION_LIST);
      selected = SelectedText(dlg, IDC_CONNECTION_LIST);
      char text[MAX_PATH] = {};
      GetDlgItemTextA(dlg, IDC_PLAYER_NAME_EDIT, text, MAX_PATH);
      name = text;
      Post(dlg, IDCANCEL);
    })});
    EXPECT_EQ(NETRESULT_QUIT, wizard->DoConnectWizard(FALSE));
    EXPECT_TRUE(script.Finished());
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<std::string>{kTcpIp, kLobbyItem}), items);
    EXPECT_EQ(c.selected, selected);
    EXPECT_EQ("Gold", name);
    EXPECT_EQ(nullptr, wizard->m_pPeer);  // forgotten, not released
    // The run has dropped the wizard's peer pointer, and the next one needs it. Attach hands over
    // the same interfaces; its initialized_ flag keeps it from initializing them a second time.
    Attach();
  }
  EXPECT_TRUE(BoxTexts().empty());
  // The comma operator takes the peer away first and then runs the wizard. No script is alive
  // here, so the call has to answer before any dialog opens. TearDown still releases the peer
  // through the fixture's own pointer.
  EXPECT_EQ(E_INVALIDARG, (wizard->SetNetInterfaces(nullptr, lobbyApp), wizard->DoConnectWizard(FALSE)));
}

// The first two steps meet the same provider dialog. The second waits for exactly one recorded
// message box, so "Amber" is entered only after the empty name has been refused.
TEST_F(WizardTest, AnEmptyNameKeepsTheProviderDialogAndTheGamesCloseBoxQuits) {
  std::string placeholder, toggle;
  // Starts as the opposite of what is expected, so the check passes only if the step really read
  // the button.
  bool joinEnabled = true;
  Script script({
      Script::On(kConnect,
                 [](HWND dlg) {
                   SetDlgItemTextA(dlg, IDC_PLAYER_NAME_EDIT, "");
                   Post(dlg, IDOK);
                 }),
      Script::On(
          kConnect,
          [](HWND dlg) {
            SetDlgItemTextA(dlg, IDC_PLAYER_NAME_EDIT, "Amber");
            Post(dlg, IDOK);
          },
          [](HWND) { return user_hooks::MessageBoxCalls().size() == 1; }),
      Script::On(kGames,
                 [&](HWND dlg) {
                   placeholder = SelectedText(dlg, IDC_GAMES_LIST);
                   joinEnabled = Enabled(dlg, IDC_JOIN);
                   char text[64] = {};
                   GetDlgItemTextA(dlg, IDC_SEARCH_CHECK, text, sizeof(text));
                   toggle = text;
                   // The close box ends the whole wizard with NETRESULT_QUIT, whereas IDC_BACK
                   // returns to the provider dialog, as the next test shows.
                   PostMessageA(dlg, WM_CLOSE, 0, 0);
                 }),
  });
  EXPECT_EQ(NETRESULT_QUIT, wizard->DoConnectWizard(FALSE));
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ((std::vector<std::string>{"DirectPlay Sample: You must enter a valid player name."}), BoxTexts());
  EXPECT_STREQ("Amber", wizard->QueryPlayerName());
  EXPECT_STREQ(kTcpIp, wizard->QueryProviderName());
  EXPECT_EQ("Click Start Search to see a list of games.  Click Create to start a new game.", placeholder);
  EXPECT_FALSE(joinEnabled);
  EXPECT_EQ("Start Search", toggle);
  EXPECT_EQ(3 * 1500u, wizard->m_dwEnumExpireMs);  // three of the provider's retry intervals
  EXPECT_NE(nullptr, wizard->m_pDeviceAddress);
  EXPECT_NE(nullptr, wizard->m_pHostAddress);
}

// TRUE opens the games dialog without the provider dialog before it. The double-click acts as Join
// while only the placeholder line is listed, and Back is posted once the resulting message box is
// on record.
TEST_F(WizardTest, BackTrackStartsAtTheGamesDialogWhoseCancelStepsBack) {
  Script script({
      // Join on the placeholder line only says so.
      Script::On(kGames, [](HWND dlg) { Post(dlg, IDC_GAMES_LIST, LBN_DBLCLK); }),
      Script::On(
          kGames, [](HWND dlg) { Post(dlg, IDC_BACK); }, [](HWND) { return !user_hooks::MessageBoxCalls().empty(); }),
      Script::On(kConnect, [](HWND dlg) { Post(dlg, IDCANCEL); }),
  });
  EXPECT_EQ(NETRESULT_QUIT, wizard->DoConnectWizard(TRUE));
  EXPECT_TRUE(script.Finished());
  // Two steps ran in the games dialog, but seen adds a caption only when it differs from the last
  // one, so it appears once.
  EXPECT_EQ((std::vector<std::string>{kGames, kConnect}), script.seen);
  EXPECT_EQ((std::vector<std::string>{"DirectPlay Sample: There are no games to join."}), BoxTexts());
  EXPECT_FALSE(wizard->m_bConnecting);
}

// The host is listed, silenced until its line disappears, then heard again and joined. Each step's
// condition waits for the list to show the effect of the step before, so the order of the steps
// matters.
TEST_F(WizardTest, SearchListsTheHostForgetsItWhenSilentAndJoinsIt) {
  StartHost();
  std::string found, searching;
  Script script({
      Script::On(kConnect, [](HWND dlg) { Post(dlg, IDOK); }),
      Script::On(kGames, StartSearch),
      Script::On(
          kGames,
          [&](HWND dlg) {
            // The step's condition accepts any line starting "Brisk Harbor Evening (1/2) (": one
            // player, the host itself, of the two StartHost allows. The latency after it varies,
            // so only its "ms)" ending is checked later.
            found = ItemText(dlg, IDC_GAMES_LIST, 0);
            char text[64] = {};
            GetDlgItemTextA(dlg, IDC_SEARCH_CHECK, text, sizeof(text));
            searching = text;
            DPlay8SuspendNetworkForTests(host.peer, true);
            // Shortened from the usual 4500 ms so that the silent host drops out quickly, well
            // within the script's 15 seconds.
            wizard->m_dwEnumExpireMs = 300;
          },
          [](HWND dlg) { return Count(dlg, IDC_GAMES_LIST) == 1 && Enabled(dlg, IDC_JOIN) &&
                                ItemText(dlg, IDC_GAMES_LIST, 0).rfind("Brisk Harbor Evening (1/2) (", 0) == 0; }),
      Script::On(
          kGames,
          [&](HWND) {
            // Back to the wizard's own value, three times 1500 ms. With 300 ms, a host that does
            // answer could lapse between two retries and Join would be disabled again.
            wizard->m_dwEnumExpireMs = 4500;
            DPlay8SuspendNetworkForTests(host.peer, false);
          },
          [](HWND dlg) { return ItemText(dlg, IDC_GAMES_LIST, 0) == "Looking for games..." && !Enabled(dlg, IDC_JOIN); }),
      Script::On(
          kGames, [](HWND dlg) { Post(dlg, IDC_JOIN); },
          [](HWND dlg) { return Enabled(dlg, IDC_JOIN) && SelectedText(dlg, IDC_GAMES_LIST).rfind("Brisk", 0) == 0; }),
  });
  EXPECT_EQ(NETRESULT_FORWARD, wizard->DoConnectWizard(FALSE));
  EXPECT_TRUE(script.Finished()) << script.Left() << " steps left";
  EXPECT_TRUE(EndsWith(found, "ms)")) << found;
  EXPECT_EQ("Searching...", searching);
  EXPECT_FALSE(wizard->IsHosting());
  EXPECT_TRUE(BoxTexts().empty());
  // The host has the new player under the wizard's name.
  EXPECT_TRUE(host.rec.WaitFor([](const dplay8_test::Event& e) {
    // The flag test makes sure this is a remote player from the host's side, not one the host
    // created for itself.
    return e.type == DPN_MSGID_CREATE_PLAYER && e.name == L"Gold" && !(e.playerFlags & DPNPLAYER_LOCAL);
  }));
  // Closing the dialog cancelled the search, whose end emptied the host list.
  // Read under the host-list lock, as the network thread writes them.
  auto ended = [&] {
    EnterCriticalSection(&wizard->m_csHostList);
    // The host list is a ring with m_HostList as its head, so it is empty when the head's next
    // pointer leads back to the head.
    const bool done = wizard->m_hEnumAsyncOp == 0 && wizard->m_HostList.m_pNext == &wizard->m_HostList;
    LeaveCriticalSection(&wizard->m_csHostList);
    return done;
  };
  // The search ends on the network thread some time after the wizard returns, so this polls for up
  // to 200 times 10 ms, about two seconds. The sleep is outside the lock, which leaves that thread
  // free to take it.
  for (int i = 0; i < 200 && !ended(); ++i) Sleep(10);
  EXPECT_TRUE(ended());
}

// Cancel must leave the search running and no session behind; OK with a name must host and stop
// the search. The values read after Cancel start as the opposite of what is expected.
TEST_F(WizardTest, CreateGameCancelHostsNothingAndOkHostsWithoutMigration) {
  std::string suggested;
  BOOL searchingAfterCancel = FALSE;
  HRESULT hostedAfterCancel = S_OK;
  Script script({
      Script::On(kConnect, [](HWND dlg) { Post(dlg, IDOK); }),
      Script::On(kGames,
                 [](HWND dlg) {
                   // Both commands are posted, so they are handled in this order and the search is
                   // already on when the Create Game dialog opens.
                   StartSearch(dlg);
                   Post(dlg, IDC_CREATE);
                 }),
      Script::On("Create Game",
                 [&](HWND dlg) {
                   char text[MAX_PATH] = {};
                   GetDlgItemTextA(dlg, IDC_EDIT_SESSION_NAME, text, MAX_PATH);
                   suggested = text;
                   Post(dlg, IDCANCEL);
                 }),
      Script::On(
          kGames,
          [&](HWND dlg) {
            searchingAfterCancel = wizard->m_bSearching;
            DWORD size = 0;
            // With a session, this size query would answer DPNERR_BUFFERTOOSMALL, as
            // HostedDescription relies on; DPNERR_NOCONNECTION shows that nothing is hosted. The
            // step waits for the games dialog to be enabled, since a modal dialog keeps its owner
            // disabled while it is open.
            hostedAfterCancel = peer->GetApplicationDesc(nullptr, &size, 0);
            Post(dlg, IDC_CREATE);
          },
          [](HWND dlg) { return IsWindowEnabled(dlg) != FALSE; }),
      // An empty name keeps the dialog open without a word.
      Script::On("Create Game",
                 [](HWND dlg) {
                   // If OK accepted the empty name, no Create Game dialog would remain for the
                   // last step and the script would not finish.
                   SetDlgItemTextA(dlg, IDC_EDIT_SESSION_NAME, "");
                   Post(dlg, IDOK);
                 }),
      Script::On("Create Game",
                 [](HWND dlg) {
                   SetDlgItemTextA(dlg, IDC_EDIT_SESSION_NAME, "Night Table");
                   Post(dlg, IDOK);
                 }),
  });
  EXPECT_EQ(NETRESULT_FORWARD, wizard->DoConnectWizard(FALSE));
  EXPECT_TRUE(script.Finished()) << script.Left() << " steps left";
  EXPECT_EQ("Brisk Harbor Evening", suggested);
  EXPECT_TRUE(searchingAfterCancel);
  EXPECT_EQ(DPNERR_NOCONNECTION, hostedAfterCancel);
  EXPECT_TRUE(wizard->IsHosting());
  EXPECT_FALSE(wizard->m_bSearching);
  EXPECT_STREQ("Night Table", wizard->QuerySessionName());
  EXPECT_TRUE(BoxTexts().empty());

  // The description's strings lie in this buffer too, so it has to live as long as desc is used.
  std::vector<uint8_t> buffer = HostedDescription();
  ASSERT_FALSE(buffer.empty());
  auto* desc = reinterpret_cast<DPN_APPLICATION_DESC*>(buffer.data());
  EXPECT_EQ(0u, desc->dwFlags & DPNSESSION_MIGRATE_HOST);
  EXPECT_EQ(2u, desc->dwMaxPlayers);
  EXPECT_STREQ(L"Night Table", desc->pwszSessionName);
  EXPECT_TRUE(desc->guidApplication == kAppGuid);
}

TEST_F(WizardTest, LobbySettingsConnectFromTheLobbyWait) {
  struct Case {
    bool host;
    bool hasName;
    const char* expectedName;
  } cases[] = {
      {true, false, "Unknown player name"},  // hosts with migration
      {false, true, "Lobby Gold"},           // joins the host on 127.0.0.1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedName);
    // The address tells the first case, which uses the fixture's own SetUp, from later ones. Those
    // get a new wizard, peer and runtime folder, so the session and lobby settings of the case
    // before are gone.
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    // Comes before the settings are filled in, because StartHost chooses the hostPort they carry.
    if (!c.host) StartHost();
    dplay8::LobbySettings settings;
    settings.host = c.host;
    settings.application = kAppGuid;
    settings.sessionName = L"Lobby Table";
    settings.maxPlayers = 2;
    settings.hostName = "127.0.0.1";
    settings.hostPort = hostPort;
    // The name below is set in both cases, but this flag decides whether it counts: without it the
    // player becomes "Unknown player name", not "Lobby Gold".
    settings.hasPlayerName = c.hasName;
    settings.playerName = L"Lobby Gold";
    std::string waitText;
    std::thread client;
    bool offered = false;
    {
      Script script({
          ChooseLobbyWait(),
          Script::On("Lobby Connection Status",
                     [&](HWND dlg) {
                       char text[128] = {};
                       GetDlgItemTextA(dlg, IDC_WAIT_TEXT, text, sizeof(text));
                       waitText = text;
                       // The offer goes to this same process, so it runs on a thread of its own
                       // while the test's thread keeps serving the wait dialog. No step closes
                       // that dialog; the arriving settings do.
                       client = std::thread([&] { offered = dplay8::OfferToRunningProgram(settings, nullptr); });
                     }),
      });
      EXPECT_EQ(NETRESULT_LOBBY, wizard->DoConnectWizard(FALSE));
      EXPECT_TRUE(script.Finished());
    }
    // If the wait dialog did not appear, no thread was started, and joining it would throw. A
    // started one must be joined before it is destroyed, and offered may be read only after that.
    if (client.joinable()) client.join();
    EXPECT_TRUE(offered);
    EXPECT_EQ("Waiting for lobby connection...", waitText);
    EXPECT_TRUE(wizard->HasLobbySettings());
    EXPECT_STREQ(c.expectedName, wizard->QueryPlayerName());
    EXPECT_EQ(c.host, wizard->IsHosting() != FALSE);
    EXPECT_TRUE(BoxTexts().empty());
    if (c.host) {
      std::vector<uint8_t> buffer = HostedDescription();
      ASSERT_FALSE(buffer.empty());
      auto* desc = reinterpret_cast<DPN_APPLICATION_DESC*>(buffer.data());
      EXPECT_NE(0u, desc->dwFlags & DPNSESSION_MIGRATE_HOST);
      EXPECT_STREQ(L"Lobby Table", desc->pwszSessionName);
    } else {
      EXPECT_TRUE(host.rec.WaitFor([](const dplay8_test::Event& e) {
        return e.type == DPN_MSGID_CREATE_PLAYER && e.name == L"Lobby Gold";
      }));
    }
  }
}

// Both flags start as the opposite of what is expected. After the failure Create must be enabled
// again and the wizard must no longer count as connecting.
TEST_F(WizardTest, AJoinThatFailsSaysSoAndTheGamesDialogStays) {
  StartHost();
  bool createBack = false, connecting = true;
  Script script({
      Script::On(kConnect, [](HWND dlg) { Post(dlg, IDOK); }),
      Script::On(kGames, StartSearch),
      Script::On(
          kGames,
          [&](HWND dlg) {
            // Silencing the host in the same step as Join leaves its line no time to expire, so
            // the join starts against a listed host and then gets no answer.
            DPlay8SuspendNetworkForTests(host.peer, true);  // the host vanishes
            Post(dlg, IDC_JOIN);
          },
          [](HWND dlg) { return Enabled(dlg, IDC_JOIN); }),
      Script::On(
          kGames,
          [&](HWND dlg) {
            createBack = Enabled(dlg, IDC_CREATE);
            connecting = wizard->m_bConnecting;
            PostMessageA(dlg, WM_CLOSE, 0, 0);
          },
          [](HWND) {
            // Looks for the text and not for a count, because the trace box is recorded before the
            // wizard's own.
            for (auto& b : user_hooks::MessageBoxCalls())
              if (b.text == "Unable to join game.") return true;
            return false;
          }),
  });
  EXPECT_EQ(NETRESULT_QUIT, wizard->DoConnectWizard(FALSE));
  EXPECT_TRUE(script.Finished()) << script.Left() << " steps left";
  EXPECT_TRUE(createBack);
  EXPECT_FALSE(connecting);
  auto boxes = user_hooks::MessageBoxCalls();
  ASSERT_EQ(2u, boxes.size());  // the trace, then the wizard's own box
  EXPECT_NE(std::string::npos, boxes[0].text.find("DPN_MSGID_CONNECT_COMPLETE"));
  EXPECT_EQ("DirectPlay Sample", boxes[1].caption);
  EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), boxes[1].type);
  DPlay8SuspendNetworkForTests(host.peer, false);
}

TEST_F(WizardTest, ACancelledLobbyWaitReturnsToTheProviderDialog) {
  Script script({
      ChooseLobbyWait(),
      Script::On("Lobby Connection Status", [](HWND dlg) { Post(dlg, IDCANCEL); }),
      Script::On(kConnect, [](HWND dlg) { Post(dlg, IDCANCEL); }),
  });
  EXPECT_EQ(NETRESULT_QUIT, wizard->DoConnectWizard(FALSE));
  EXPECT_TRUE(script.Finished());
  // The provider dialog is listed twice because another caption came between.
  EXPECT_EQ((std::vector<std::string>{kConnect, "Lobby Connection Status", kConnect}), script.seen);
  EXPECT_FALSE(wizard->HasLobbySettings());
  // The lobby item stays as the provider name after the cancel, so a later run would preselect it,
  // as the first test's third case shows.
  EXPECT_STREQ(kLobbyItem, wizard->QueryProviderName());
}

// The main window closed while one of the wizard's dialogs runs: the dialog ends, the
// wizard opens no other and ends the set-up, and the program's quit stays queued.
TEST_F(WizardTest, AProgramQuitInAnyDialogEndsTheWizard) {
  // The exit code 3 is only a mark, by which the quit is recognised when it is taken from the
  // queue below.
  const auto quit = [](HWND) { PostQuitMessage(3); };
  struct Case {
    const char* where;
    BOOL backTrack;
    std::deque<Script::Step> steps;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"provider dialog", FALSE, {Script::On(kConnect, quit)}, {kConnect}},
      {"games dialog", TRUE, {Script::On(kGames, quit)}, {kGames}},
      {"lobby wait", FALSE, {ChooseLobbyWait(), Script::On("Lobby Connection Status", quit)},
       {kConnect, "Lobby Connection Status"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Script script(c.steps);
    EXPECT_EQ(NETRESULT_QUIT, wizard->DoConnectWizard(c.backTrack));
    EXPECT_TRUE(script.Finished());
    // An exact match shows that no further dialog opened after the quit.
    EXPECT_EQ(c.seen, script.seen);
    MSG msg{};
    // Taking the quit off the queue also matters for the next case, whose first dialog would
    // otherwise meet it and end at once.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(nullptr, msg.hwnd);
    EXPECT_EQ(3u, msg.wParam);
    Attach();
  }
  EXPECT_TRUE(BoxTexts().empty());
}

}  // namespace
