// The games dialog's list, fed with enumeration answers through the wizard's message
// handler exactly as the network layer delivers them: the list texts, redrawing only on
// change, the selection following its game, and answers that are not sound.
#include <atomic>
#include <cstring>
#include <thread>

#include "win32/kernel_hooks.h"
#include "wizard_fixture.h"

using namespace netconnect_test;

namespace {

INT_PTR CALLBACK GamesProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  return CNetConnect::s_pNetConnect ? CNetConnect::s_pNetConnect->SessionsDlgHandleMessage(h, msg, w, l) : FALSE;
}

const char kMarker[] = "~ still drawn";

class GamesList : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCE(IDD_MULTIPLAYER_GAMES), nullptr, &GamesProc, 0);
    ASSERT_NE(nullptr, dlg);
    wizard->m_bSearching = TRUE;  // as the toggle leaves it, without a search of its own
    wizard->m_dwEnumExpireMs = 60000;
  }
  void TearDown() override {
    wizard->m_bSearching = FALSE;
    DestroyWindow(dlg);
    WizardTest::TearDown();
  }

  static GUID Instance(int n) {
    GUID g = kAppGuid;
    g.Data1 = 0x1000u + static_cast<unsigned>(n);
    return g;
  }
  void Answer(int game, const wchar_t* name, DWORD current, DWORD max, DWORD latency,
              DWORD size = sizeof(DPN_APPLICATION_DESC)) {
    DPN_APPLICATION_DESC d{};
    d.dwSize = size;
    d.guidInstance = Instance(game);
    d.guidApplication = kAppGuid;
    d.dwMaxPlayers = max;
    d.dwCurrentPlayers = current;
    d.pwszSessionName = const_cast<WCHAR*>(name);
    IDirectPlay8Address* sender = dplay8_test::NewAddress(L"127.0.0.1", 2400);
    IDirectPlay8Address* device = dplay8_test::NewAddress(nullptr, 2401);
    DPNMSG_ENUM_HOSTS_RESPONSE m{sizeof(m), sender, device, &d, nullptr, 0, nullptr, latency};
    EXPECT_EQ(S_OK, wizard->HandleNetMessage(DPN_MSGID_ENUM_HOSTS_RESPONSE, &m));
    sender->Release();
    device->Release();
  }
  void Tick() { SendMessageA(dlg, WM_TIMER, TIMERID_HOSTLIST, 0); }
  // A line the wizard did not add; it survives only while the list is not redrawn.
  void Mark() { SendDlgItemMessageA(dlg, IDC_GAMES_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kMarker)); }
  bool Redrawn() {
    for (int i = 0; i < Count(dlg, IDC_GAMES_LIST); ++i)
      if (ItemText(dlg, IDC_GAMES_LIST, i) == kMarker) return false;
    return true;
  }

  HWND dlg = nullptr;
};

TEST_F(GamesList, AnswersAreListedAndOnlyAChangedTextRedrawsTheList) {
  const std::wstring longName(300, L'x');
  const std::string cut = std::string(259, 'x');
  struct Case {
    const wchar_t* name;
    DWORD current, max, latency;
    const char* text;  // nullptr: the long name's line, cut to the field
    bool redraw;
  } cases[] = {
      {L"Alpha", 1, 2, 5, "Alpha (1/2) (5ms)", true},
      {L"Alpha", 1, 2, 5, "Alpha (1/2) (5ms)", false},  // the same answer again
      {L"Alpha", 1, 2, 7, "Alpha (1/2) (7ms)", true},   // latency
      {L"Alpha", 2, 2, 7, "Alpha (2/2) (7ms)", true},   // players
      {L"Alpha", 2, 0, 7, "Alpha (2) (7ms)", true},     // no limit: the short form
      {nullptr, 2, 0, 7, " (2) (7ms)", true},           // no name
      {L"Alpha", 1, 2, 0xFFFFFFFFu, "Alpha (1/2) (2147483647ms)", true},
      {longName.c_str(), 1, 2, 5, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "long name");
    Mark();
    Answer(1, c.name, c.current, c.max, c.latency);
    Tick();
    EXPECT_EQ(c.redraw, Redrawn());
    std::string expected = c.text ? c.text : cut;
    bool listed = false;
    for (int i = 0; i < Count(dlg, IDC_GAMES_LIST); ++i) listed |= ItemText(dlg, IDC_GAMES_LIST, i) == expected;
    EXPECT_TRUE(listed);
    EXPECT_TRUE(Enabled(dlg, IDC_JOIN));
  }
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(GamesList, TheSelectionFollowsItsGameAndAGoneGameLeavesTheFirstLine) {
  Answer(1, L"Bravo", 1, 2, 1);
  Answer(2, L"Charlie", 1, 2, 1);
  Tick();
  ASSERT_EQ(2, Count(dlg, IDC_GAMES_LIST));
  EXPECT_EQ("Bravo (1/2) (1ms)", SelectedText(dlg, IDC_GAMES_LIST));  // the first line
  SendDlgItemMessageA(dlg, IDC_GAMES_LIST, LB_SETCURSEL, 1, 0);

  // Bravo's new name sorts it after Charlie; the selection stays on Charlie.
  Answer(1, L"Zulu", 1, 2, 1);
  Tick();
  EXPECT_EQ("Charlie (1/2) (1ms)", ItemText(dlg, IDC_GAMES_LIST, 0));
  EXPECT_EQ("Charlie (1/2) (1ms)", SelectedText(dlg, IDC_GAMES_LIST));

  // Charlie stops answering and expires; the selection moves to the first line.
  Sleep(60);
  Answer(1, L"Zulu", 1, 2, 1);
  wizard->m_dwEnumExpireMs = 30;
  Tick();
  ASSERT_EQ(1, Count(dlg, IDC_GAMES_LIST));
  EXPECT_EQ("Zulu (1/2) (1ms)", SelectedText(dlg, IDC_GAMES_LIST));

  // The last one goes too: the placeholder comes back and Join is off.
  Sleep(60);
  Tick();
  EXPECT_EQ("Looking for games...", ItemText(dlg, IDC_GAMES_LIST, 0));
  EXPECT_EQ(1, Count(dlg, IDC_GAMES_LIST));
  EXPECT_FALSE(Enabled(dlg, IDC_JOIN));
  // An expired node is reused by the next new game.
  HostNode* first = wizard->m_HostList.m_pNext;
  Answer(3, L"Delta", 1, 2, 1);
  EXPECT_EQ(first, wizard->m_HostList.m_pNext);
}

TEST_F(GamesList, AnswersThatAreNotSoundAreDropped) {
  Answer(1, L"Odd size", 1, 2, 1, 13);
  IDirectPlay8Address* sender = dplay8_test::NewAddress(L"127.0.0.1", 2400);
  DPN_APPLICATION_DESC d{};
  d.dwSize = sizeof(d);
  d.guidApplication = kAppGuid;
  DPNMSG_ENUM_HOSTS_RESPONSE cases[] = {
      {sizeof(DPNMSG_ENUM_HOSTS_RESPONSE), sender, sender, nullptr, nullptr, 0, nullptr, 0},  // no description
      {sizeof(DPNMSG_ENUM_HOSTS_RESPONSE), nullptr, sender, &d, nullptr, 0, nullptr, 0},      // no sender
      {sizeof(DPNMSG_ENUM_HOSTS_RESPONSE), sender, nullptr, &d, nullptr, 0, nullptr, 0},      // no device
  };
  for (auto& m : cases) EXPECT_EQ(S_OK, wizard->HandleNetMessage(DPN_MSGID_ENUM_HOSTS_RESPONSE, &m));
  EXPECT_EQ(S_OK, wizard->HandleNetMessage(DPN_MSGID_ENUM_HOSTS_RESPONSE, nullptr));
  sender->Release();
  EXPECT_EQ(&wizard->m_HostList, wizard->m_HostList.m_pNext);
  Tick();  // nothing changed: the placeholder of the opened dialog stays
  EXPECT_EQ(1, Count(dlg, IDC_GAMES_LIST));
  EXPECT_EQ(0u, ItemText(dlg, IDC_GAMES_LIST, 0).rfind("Click Start Search", 0));
}

// However many games answer, the list holds a bounded number of them; once one has
// expired its place serves the next newcomer.
TEST_F(GamesList, TheListIsBoundedByCountAsWellAsByAge) {
  for (int game = 0; game < 500; ++game) Answer(game, L"Crowd", 1, 2, 1);
  size_t nodes = 0;
  for (HostNode* n = wizard->m_HostList.m_pNext; n != &wizard->m_HostList; n = n->m_pNext) ++nodes;
  EXPECT_EQ(64u, nodes);
  Tick();
  EXPECT_EQ(64, Count(dlg, IDC_GAMES_LIST));
  wizard->m_HostList.m_pNext->m_bValid = FALSE;  // one game has expired
  Answer(1000, L"Latecomer", 1, 2, 1);
  Tick();
  EXPECT_EQ(64, Count(dlg, IDC_GAMES_LIST));
  bool listed = false;
  for (int i = 0; i < Count(dlg, IDC_GAMES_LIST); ++i) listed |= ItemText(dlg, IDC_GAMES_LIST, i).rfind("Latecomer", 0) == 0;
  EXPECT_TRUE(listed);
}

TEST_F(GamesList, ASearchThatEndsByItselfTurnsTheToggleOffFromTheNetworkThread) {
  wizard->m_hEnumAsyncOp = 77;
  CheckDlgButton(dlg, IDC_SEARCH_CHECK, BST_CHECKED);
  Answer(1, L"Echo", 1, 2, 1);
  Tick();
  ASSERT_EQ("Echo (1/2) (1ms)", ItemText(dlg, IDC_GAMES_LIST, 0));
  std::atomic<bool> done{false};
  std::thread network([&] {
    DPNMSG_ASYNC_OP_COMPLETE m{sizeof(m), 77, nullptr, S_OK};
    wizard->HandleNetMessage(DPN_MSGID_ASYNC_OP_COMPLETE, &m);
    done = true;
  });
  // The dialog's thread runs the toggle that the network thread sends it.
  for (int i = 0; i < 500 && !done; ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(2);
  }
  network.join();
  char text[64] = {};
  GetDlgItemTextA(dlg, IDC_SEARCH_CHECK, text, sizeof(text));
  EXPECT_STREQ("Start Search", text);
  EXPECT_EQ(static_cast<UINT>(BST_UNCHECKED), IsDlgButtonChecked(dlg, IDC_SEARCH_CHECK));
  EXPECT_FALSE(wizard->m_bSearching);
  EXPECT_EQ(0u, wizard->m_hEnumAsyncOp);
  EXPECT_EQ(&wizard->m_HostList, wizard->m_HostList.m_pNext);
  EXPECT_EQ(1, Count(dlg, IDC_GAMES_LIST));
  EXPECT_EQ(0u, ItemText(dlg, IDC_GAMES_LIST, 0).rfind("Click Start Search", 0));
  EXPECT_FALSE(Enabled(dlg, IDC_JOIN));
}

TEST_F(GamesList, AGameExpiresByItsAgeWhereverTheClockStands) {
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    int64_t heardAtMs, ageMs;
    bool listed;
  } cases[] = {
      {"just after the clock started", 1000, 0, true},
      {"across the clock's wrap", (int64_t{1} << 32) - 50, 100, true},
      {"older than the expiry time", 10000, 4501, false},
  };
  kernel_hooks::UseVirtualClock(true);
  wizard->m_dwEnumExpireMs = 4500;
  int game = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kernel_hooks::SetVirtualTime(milliseconds(c.heardAtMs));
    Answer(++game, L"Foxtrot", 1, 2, 1);
    kernel_hooks::SetVirtualTime(milliseconds(c.heardAtMs + c.ageMs));
    Tick();
    EXPECT_EQ(c.listed ? "Foxtrot (1/2) (1ms)" : "Looking for games...", ItemText(dlg, IDC_GAMES_LIST, 0));
    wizard->SessionsDlgFreeHostList();
  }
  kernel_hooks::UseVirtualClock(false);
}

TEST_F(GamesList, JoinOnALineWhoseGameIsGoneJoinsNothing) {
  Answer(1, L"Golf", 1, 2, 1);
  Tick();
  ASSERT_EQ("Golf (1/2) (1ms)", SelectedText(dlg, IDC_GAMES_LIST));
  // The search's end empties the host list before the dialog hears of it.
  wizard->SessionsDlgFreeHostList();
  SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDC_JOIN, BN_CLICKED), 0);
  EXPECT_EQ((std::vector<std::string>{"DirectPlay Sample: There are no games to join."}), BoxTexts());
  EXPECT_FALSE(wizard->m_bConnecting);
}

}  // namespace
