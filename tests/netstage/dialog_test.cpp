// The staging dialog driven through its own message loop against a recording peer: steps
// run from a thread timer inside the loop, one per tick, after the messages posted by the
// step before have been handled. No display: the dialog lives in the layer's model.
#include <algorithm>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NetStage.h"
#include "fake_peer.h"
#include "win32/user_hooks.h"

using netstage_test::Bytes;
using netstage_test::FakePeer;

namespace {

// Runs the staging dialog through whole sessions as host and as guest, and checks what it shows,
// sends and gives back. The fixture builds a stage on a fake peer, and Run enters the dialog's own
// loop while a timer works through the test's steps. A step plays network messages in through
// Receive or presses buttons through Command; what the stage does as a result is read from the
// controls, from peer.sent and from peer.returned. Echo closes the circle for a host, whose
// display depends on its own broadcasts coming back. The step index, the tick count and the
// received buffers belong to the fixture, so a test that runs the dialog twice carries them over.
constexpr DPNID kHostId = 0x0A0001;
constexpr DPNID kGuestId = 0x0B0002;
constexpr const char* kBoxCaption = "DirectPlay Multiplayer Stage";

// The buffer is zeroed first, so a control without text gives an empty string. Text past 63
// characters is cut off.
std::string Text(HWND dlg, int id) {
  char buf[64] = {};
  GetDlgItemTextA(dlg, id, buf, sizeof(buf));
  return buf;
}
bool Enabled(HWND dlg, int id) { return IsWindowEnabled(GetDlgItem(dlg, id)); }
bool Checked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
// A control's own visibility, whatever its dialog's.
bool Shown(HWND dlg, int id) { return (GetWindowLongA(GetDlgItem(dlg, id), GWL_STYLE) & WS_VISIBLE) != 0; }
// Sent rather than posted: the dialog procedure has finished with the click when this returns, so
// a step can check peer.sent on its next line.
void Command(HWND dlg, int id) {
  SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

std::vector<std::string> ListLines(HWND dlg) {
  HWND list = GetDlgItem(dlg, IDC_STAGE_CHATLIST);
  std::vector<std::string> lines;
  for (LRESULT i = 0; i < SendMessageA(list, LB_GETCOUNT, 0, 0); i++) {
    // LB_GETTEXTLEN does not count the terminator. LB_GETTEXT writes it too, and it lands on the
    // null that std::string keeps behind its last character.
    std::string line(static_cast<size_t>(SendMessageA(list, LB_GETTEXTLEN, i, 0)), '\0');
    SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()));
    lines.push_back(line);
  }
  return lines;
}

// A slot table as the host sends it: the given slots first, the others open.
std::vector<BYTE> Table(std::initializer_list<StageSlot> slots) {
  // Zeroed before it is filled, so unused name bytes have a fixed value. The list may not hold
  // more entries than m_aSlots, since the copy below does not check.
  StageDataMsg msg{};
  msg.m_dwType = STAGE_MSGID_SETSTAGEDATA;
  for (StageSlot& slot : msg.m_aSlots) slot = StageSlot{STAGESLOT_OPEN, {}, STAGE_NO_PLAYER};
  int i = 0;
  for (const StageSlot& slot : slots) msg.m_aSlots[i++] = slot;
  return Bytes(msg);
}

std::vector<BYTE> Chat(const std::string& text) {
  StageChatMsg msg{};
  msg.m_dwType = STAGE_MSGID_CHATTEXT;
  // Text shorter than the field ends in the zeros from the initialiser. Text that fills the field
  // has no terminator, and the chat test uses that to imitate a peer that leaves it out.
  memcpy(msg.m_szChat, text.data(), std::min(text.size(), sizeof(msg.m_szChat)));
  return Bytes(msg);
}

int CountSent(const FakePeer& peer, DWORD type) {
  int n = 0;
  for (const auto& m : peer.sent) n += m.Type() == type;
  return n;
}

// Fixture for running the dialog. A message handler may keep a pointer into a received buffer
// until it calls ReturnBuffer, so peer, player contexts and buffers must all outlive the stage's
// use of them.
class StageDialog : public ::testing::Test {
 protected:
  using Step = std::function<bool(HWND)>;  // false: run again on the next tick

  void SetUp() override {
    // Reset comes before the recording is switched on, so the test starts with no boxes or
    // scripted answers from an earlier one.
    user_hooks::Reset();
    user_hooks::RecordMessageBoxes(true);
    InitializeCriticalSection(&g_csPlayers);
    RegisterStageDialog();
  }
  void TearDown() override {
    // The stage goes first, while the peer, the buffers and the critical section it may still use
    // exist.
    stage.reset();
    user_hooks::RecordMessageBoxes(false);
    user_hooks::Reset();
    DeleteCriticalSection(&g_csPlayers);
  }

  // Replaces the stage with a new one. With attach false it has no peer, which is the state in
  // which RunStageDialog must refuse to start.
  CMultiplayerStage& Make(bool attach = true) {
    stage = std::make_unique<CMultiplayerStage>(nullptr, "Brisk");
    if (attach) {
      EXPECT_EQ(stage->AttachPeer(&peer), S_OK);
    }
    // The fake peer never announces a host, so the id is set by hand. The two contexts let
    // GetPlayerContext find the players as a live session would.
    stage->m_dpnidHost = kHostId;
    peer.contexts[kHostId] = &hostPlayer;
    peer.contexts[kGuestId] = &guestPlayer;
    return *stage;
  }

  // Delivers bytes as the peer would; the buffer lives as long as the test.
  HRESULT Receive(std::vector<BYTE> bytes, DPNID sender, DPNHANDLE handle, void* context = nullptr) {
    buffers.push_back(std::move(bytes));
    std::vector<BYTE>& b = buffers.back();
    // The message points into the stored vector, not at a copy. An answer of DPNSUCCESS_PENDING
    // means the stage still holds these bytes under this handle; S_OK means the peer has them back
    // already.
    DPNMSG_RECEIVE msg{sizeof(msg), sender, context, b.data(), static_cast<DWORD>(b.size()), handle};
    return stage->HandleNetMessage(DPN_MSGID_RECEIVE, &msg);
  }
  // The host's own copies of what it sent to every player come back to it.
  void Echo() {
    // The echoed index remembers how far earlier calls got, so a broadcast comes back once.
    // Handles start at 1000 to stay apart from the small ones tests choose: the fourth message
    // sent, index 3, returns as 1003.
    for (; echoed < peer.sent.size(); echoed++) {
      const auto& m = peer.sent[echoed];
      if (m.target == DPNID_ALL_PLAYERS_GROUP && !(m.flags & DPNSEND_NOLOOPBACK))
        Receive(m.data, kHostId, 1000 + static_cast<DPNHANDLE>(echoed), &hostPlayer);
    }
  }

  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    // A timer callback gets no user pointer, so the running fixture is reached through the static
    // that Run sets.
    StageDialog* t = s_test;
    // At 10 ms a tick this gives up after about five seconds. Without it, a dialog that never ends
    // would hang the test program.
    if (++t->ticks > 500) {
      t->timedOut = true;
      PostMessageA(t->stage->m_hDlg, WM_QUIT, 0, 0);
      return;
    }
    // The index moves on only when the step returns true. Once the steps are used up, ticks do
    // nothing until the loop ends or the limit above is reached.
    if (t->next < t->steps.size() && t->steps[t->next](t->stage->m_hDlg)) t->next++;
  }
  HRESULT Run(const char* name, BOOL host) {
    s_test = this;
    // With no window the timer belongs to the thread and its id is chosen by the system, so the
    // returned value is the one KillTimer needs.
    UINT_PTR timer = SetTimer(nullptr, 0, 10, Tick);
    HRESULT hr = stage->RunStageDialog(name, host);
    KillTimer(nullptr, timer);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(next, steps.size()) << "the loop ended before every step ran";
    // The dialog lets go of its peer when it ends, whatever the result. A second run on the same
    // stage therefore has to call AttachPeer again.
    EXPECT_EQ(stage->m_pPeer, nullptr);
    EXPECT_FALSE(stage->m_bActive);
    return hr;
  }

  static inline StageDialog* s_test = nullptr;
  FakePeer peer;
  NetPlayerContext hostPlayer{1, kHostId, DPNPLAYER_HOST, 0, "Hosty"};
  NetPlayerContext guestPlayer{1, kGuestId, 0, 1, "Guesty"};
  std::unique_ptr<CMultiplayerStage> stage;
  std::deque<std::vector<BYTE>> buffers;
  std::vector<Step> steps;
  size_t next = 0, echoed = 0;
  int ticks = 0;
  bool timedOut = false;
};

TEST_F(StageDialog, GuestStaysHiddenUntilItKnowsItsSlotAndHasTheTableThenFollowsTheStart) {
  Make();
  steps = {
      [&](HWND dlg) {
        EXPECT_FALSE(IsWindowVisible(dlg));
        char caption[64] = {};
        GetWindowTextA(dlg, caption, sizeof(caption));
        EXPECT_STREQ(caption, "Brisk - Multiplayer Stage");
        // A guest sees names as plain text and has neither the start button nor the slot buttons,
        // which are for the host.
        EXPECT_FALSE(Shown(dlg, IDC_STAGE_STARTGAME));
        EXPECT_FALSE(Shown(dlg, IDC_STAGE_SLOT + 1));
        EXPECT_TRUE(Shown(dlg, IDC_STAGE_NAME + 1));
        EXPECT_EQ(Receive(Table({{STAGESLOT_TAKEN | STAGESLOT_READY, "Hosty", 0}, {STAGESLOT_TAKEN, "Guesty", kGuestId}}),
                          kHostId, 21),
                  DPNSUCCESS_PENDING);
        return true;
      },
      [&](HWND dlg) {
        EXPECT_FALSE(IsWindowVisible(dlg)) << "the slot is not known yet";
        // Slot id and table may arrive in either order; here the id is second and completes the
        // pair. It carries handle 0 and does not appear among the returned buffers at the end.
        Receive(Bytes(StageSlotMsg{STAGE_MSGID_SETSLOTID, 1}), kHostId, 0);
        return true;
      },
      [&](HWND dlg) {
        EXPECT_TRUE(IsWindowVisible(dlg));
        EXPECT_TRUE(Enabled(dlg, IDC_STAGE_READY + 1));
        EXPECT_FALSE(Enabled(dlg, IDC_STAGE_READY + 0));
        EXPECT_EQ(Text(dlg, IDC_STAGE_NAME + 0), "Hosty");
        EXPECT_EQ(Text(dlg, IDC_STAGE_NAME + 1), "Guesty");
        EXPECT_TRUE(Checked(dlg, IDC_STAGE_READY + 0));
        EXPECT_FALSE(Checked(dlg, IDC_STAGE_READY + 1));
        EXPECT_EQ(Text(dlg, IDC_STAGE_STATUS), "Ready?  Flag the checkbox next to your name.");
        Command(dlg, IDC_STAGE_READY + 1);
        // A guest's tick goes to the host alone, as a request for slot 1. The new state then comes
        // back in the host's next table, which the step plays in below.
        EXPECT_EQ(peer.sent.back().target, kHostId);
        EXPECT_EQ(peer.sent.back().data, Bytes(StageSlotMsg{STAGE_MSGID_SETREADY, 1}));
        Receive(Table({{STAGESLOT_TAKEN | STAGESLOT_READY, "Hosty", 0},
                       {STAGESLOT_TAKEN | STAGESLOT_READY, "Guesty", kGuestId}}),
                kHostId, 22);
        return true;
      },
      [&](HWND dlg) {
        EXPECT_TRUE(Checked(dlg, IDC_STAGE_READY + 1));
        EXPECT_EQ(Text(dlg, IDC_STAGE_STATUS), "All are ready! Waiting for host to start the game.");
        Receive(Bytes(DWORD{STAGE_MSGID_STARTGAME}), kHostId, 0);
        return true;
      },
  };
  EXPECT_EQ(Run("Guesty", FALSE), NETRESULT_FORWARD);
  // The first table went back when the second came, the second when the dialog ended.
  EXPECT_EQ(peer.returned, (std::vector<DPNHANDLE>{21, 22}));
  EXPECT_EQ(stage->m_pStageDataMsg, nullptr);
  EXPECT_TRUE(user_hooks::MessageBoxCalls().empty());
}

TEST_F(StageDialog, HostAloneWaitsForPlayersWithItsReadyBoxTickedAndStartsOnceAllAreReady) {
  Make();
  // The fixture places the guest in slot 1. Starting from 0 here means its later appearance in
  // slot 1 is the work of the join handling.
  guestPlayer.m_lSlot = 0;
  steps = {
      [&](HWND dlg) {
        EXPECT_FALSE(IsWindowVisible(dlg)) << "its own table has not come back yet";
        // The host does not show the table it has just built; it waits for its own broadcast like
        // any player. Without this call the dialog would stay hidden.
        Echo();
        return true;
      },
      [&](HWND dlg) {
        EXPECT_TRUE(IsWindowVisible(dlg));
        EXPECT_TRUE(Enabled(dlg, IDC_STAGE_READY + 0));
        EXPECT_FALSE(Enabled(dlg, IDC_STAGE_READY + 1));
        EXPECT_EQ(Text(dlg, IDC_STAGE_NAME + 0), "Hosty");
        // The host sees a button in place of the plain name for the other slots, with the slot's
        // state or player as its caption.
        EXPECT_TRUE(Shown(dlg, IDC_STAGE_SLOT + 1));
        EXPECT_FALSE(Shown(dlg, IDC_STAGE_NAME + 1));
        EXPECT_EQ(Text(dlg, IDC_STAGE_SLOT + 1), "Open");
        Command(dlg, IDC_STAGE_READY + 0);
        Echo();
        return true;
      },
      [&](HWND dlg) {
        EXPECT_TRUE(Checked(dlg, IDC_STAGE_READY + 0));
        // The host is ready and nobody else is there, yet Start stays disabled: being the only
        // ready player is not enough.
        EXPECT_EQ(Text(dlg, IDC_STAGE_STATUS), "Waiting for more players to join.");
        EXPECT_FALSE(Enabled(dlg, IDC_STAGE_STARTGAME));
        DPNMSG_CREATE_PLAYER joined{sizeof(joined), kGuestId, &guestPlayer};
        EXPECT_EQ(stage->HandleNetMessage(DPN_MSGID_CREATE_PLAYER, &joined), S_OK);
        Echo();
        return true;
      },
      [&](HWND dlg) {
        EXPECT_EQ(Text(dlg, IDC_STAGE_SLOT + 1), "Guesty");
        EXPECT_EQ(Text(dlg, IDC_STAGE_STATUS), "Waiting until all players check the Ready flag.");
        EXPECT_FALSE(Enabled(dlg, IDC_STAGE_STARTGAME));
        // The slot button asks before rejecting; No keeps the player.
        user_hooks::ScriptMessageBoxAnswers({IDNO});
        Command(dlg, IDC_STAGE_SLOT + 1);
        auto boxes = user_hooks::MessageBoxCalls();
        EXPECT_EQ(boxes.size(), 1u);
        if (!boxes.empty()) {
          EXPECT_EQ(boxes[0].text, "Do you want to reject Guesty?");
          EXPECT_EQ(boxes[0].owner, dlg);
        }
        EXPECT_EQ(CountSent(peer, STAGE_MSGID_DROPPLAYER), 0);
        // The guest's ready request comes with the guest's own context, as the peer would deliver
        // it. The host turns it into a new table, which Echo brings back.
        Receive(Bytes(StageSlotMsg{STAGE_MSGID_SETREADY, 1}), kGuestId, 0, &guestPlayer);
        Echo();
        return true;
      },
      [&](HWND dlg) {
        EXPECT_EQ(Text(dlg, IDC_STAGE_STATUS), "All are ready! Waiting for you to start the game.");
        EXPECT_TRUE(Enabled(dlg, IDC_STAGE_STARTGAME));
        Command(dlg, IDC_STAGE_STARTGAME);
        return true;
      },
  };
  EXPECT_EQ(Run("Hosty", TRUE), NETRESULT_FORWARD);
  EXPECT_EQ(peer.maxPlayers, 2u);
  // The start message is the last thing sent, and it goes to the whole group.
  EXPECT_EQ(peer.sent.back().data, Bytes(DWORD{STAGE_MSGID_STARTGAME}));
  EXPECT_EQ(peer.sent.back().target, DPNID_ALL_PLAYERS_GROUP);
}

TEST_F(StageDialog, GuestShowsASlotLearnedBeforeItsDialogAndLearnsItAgainOnTheNextRun) {
  Make();
  // Both messages arrive while there is no dialog window. The stage has to keep them, so that the
  // dialog is already visible at its first step.
  Receive(Bytes(StageSlotMsg{STAGE_MSGID_SETSLOTID, 1}), kHostId, 0);
  Receive(Table({{STAGESLOT_TAKEN, "Hosty", 0}, {STAGESLOT_TAKEN, "Guesty", kGuestId}}), kHostId, 31);
  steps = {[&](HWND dlg) {
    EXPECT_TRUE(IsWindowVisible(dlg));
    EXPECT_TRUE(Enabled(dlg, IDC_STAGE_READY + 1));
    Command(dlg, IDC_STAGE_CANCEL);
    return true;
  }};
  EXPECT_EQ(Run("Guesty", FALSE), NETRESULT_BACK);

  // A new session: its table alone does not show the dialog, the old slot is forgotten.
  ASSERT_EQ(stage->AttachPeer(&peer), S_OK);
  Receive(Table({{STAGESLOT_TAKEN, "Hosty", 0}, {STAGESLOT_TAKEN, "Guesty", kGuestId}}), kHostId, 32);
  // The step index is still 1 from the first run, so the step added here is the next one due and
  // the finished step is not run again.
  steps.push_back([&](HWND dlg) {
    EXPECT_FALSE(IsWindowVisible(dlg));
    Command(dlg, IDC_STAGE_CANCEL);
    return true;
  });
  EXPECT_EQ(Run("Guesty", FALSE), NETRESULT_BACK);
  // Each session's table is given back when that session's dialog ends, so neither handle is
  // missing or doubled.
  EXPECT_EQ(peer.returned, (std::vector<DPNHANDLE>{31, 32}));
}

// Calls ShowSlotState directly on a dialog made without the loop, so each row depends only on its
// role, its ready flag and its table.
TEST_F(StageDialog, SlotDisplayAndStatusLineFollowTheTable) {
  Make();
  struct Case {
    const char* what;
    BOOL host, localReady;
    StageSlot slot1;
    const char* status;
    const char* slot1Text;
    bool slot1Checked, start;
  };
  const StageSlot ready{STAGESLOT_TAKEN | STAGESLOT_READY, "Hosty", 0};
  StageSlot longName{STAGESLOT_TAKEN | STAGESLOT_READY, {}, kGuestId};
  // Every byte of the name is filled, so reading must stop by the field's size. The expected
  // caption is a plain run of N with nothing from the bytes behind it.
  memset(longName.m_szPlayer, 'N', sizeof(longName.m_szPlayer));  // no terminator
  // Slot 0 is a ready host in each row, so slot 1 and the role decide the outcome. Start is
  // enabled in the last row only: the viewer is host and both players are ready. In the first row
  // both are ready too, but the viewer is a guest.
  const Case cases[] = {
      {"guest, all ready", FALSE, TRUE, {STAGESLOT_TAKEN | STAGESLOT_READY, "Guesty", kGuestId},
       "All are ready! Waiting for host to start the game.", "Guesty", true, false},
      {"guest not ready", FALSE, FALSE, {STAGESLOT_TAKEN, "Guesty", kGuestId},
       "Ready?  Flag the checkbox next to your name.", "Guesty", false, false},
      {"a ready bit with other high bits is not ready", TRUE, TRUE, {STAGESLOT_TAKEN | 0x30, "Guesty", kGuestId},
       "Waiting until all players check the Ready flag.", "Guesty", false, false},
      {"closed slot", TRUE, TRUE, {STAGESLOT_CLOSED, {}, STAGE_NO_PLAYER}, "Waiting for more players to join.",
       "Closed", false, false},
      {"unterminated name", TRUE, TRUE, longName, "All are ready! Waiting for you to start the game.",
       "NNNNNNNNNNNNNNN", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The role is set before the dialog is created, because creation already chooses which
    // controls to show. The ready flag is set afterwards, so ShowSlotState sees the row's value
    // whatever creation did to it.
    stage->m_bHost = c.host;
    HWND dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCE(IDD_MULTIPLAYER_STAGE), nullptr,
                                  CMultiplayerStage::StaticStageDlgProc, 0);
    ASSERT_NE(dlg, nullptr);
    stage->m_bLocalReady = c.localReady;
    auto bytes = Table({ready, c.slot1});
    stage->ShowSlotState(dlg, reinterpret_cast<StageDataMsg*>(bytes.data()));
    EXPECT_EQ(Text(dlg, IDC_STAGE_STATUS), c.status);
    EXPECT_EQ(Text(dlg, IDC_STAGE_NAME + 1), c.slot1Text);
    if (c.host) {
      EXPECT_EQ(Text(dlg, IDC_STAGE_SLOT + 1), c.slot1Text);
    }
    EXPECT_EQ(Checked(dlg, IDC_STAGE_READY + 1), c.slot1Checked);
    EXPECT_EQ(Enabled(dlg, IDC_STAGE_STARTGAME), c.start);
    DestroyWindow(dlg);
  }
}

TEST_F(StageDialog, ChatSendsOnEnterAnywhereKeepsFiftyOneLinesAndReturnsEveryBuffer) {
  Make();
  // Before the dialog exists nobody could show a line: the peer keeps its buffer.
  EXPECT_EQ(Receive(Chat("early"), kGuestId, 99, &guestPlayer), S_OK);

  WNDCLASSA wc{};
  // A window outside the dialog, on the same thread. Its procedure does nothing with Enter, so a
  // line sent from there can only be the work of the dialog's loop.
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "OtherWindow";
  RegisterClassA(&wc);
  HWND other = CreateWindowExA(0, "OtherWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // This id is not in peer.contexts, so GetPlayerContext answers DPNERR_INVALIDPLAYER for it,
  // although the message itself carries a context pointer.
  NetPlayerContext gone{1, 0x0DEAD, 0, 2, "Gone"};  // no longer known to the peer
  const std::string unterminated(sizeof(StageChatMsg{}.m_szChat), 'x');

  steps = {
      [&](HWND dlg) {
        SetDlgItemTextA(dlg, IDC_STAGE_CHATEDIT, "hello");
        // The focus is on a checkbox, where Enter could count as a click. The next step checks
        // that the chat line went out and the ready flag did not change.
        SetFocus(GetDlgItem(dlg, IDC_STAGE_READY + 0));
        PostMessageA(GetDlgItem(dlg, IDC_STAGE_READY + 0), WM_KEYDOWN, VK_RETURN, 0);
        return true;
      },
      [&](HWND dlg) {
        EXPECT_EQ(peer.sent.back().target, DPNID_ALL_PLAYERS_GROUP);
        EXPECT_EQ(peer.sent.back().flags, 0u);
        EXPECT_EQ(peer.sent.back().data, Chat("hello"));
        EXPECT_EQ(Text(dlg, IDC_STAGE_CHATEDIT), "");
        EXPECT_FALSE(stage->m_bLocalReady);
        SetDlgItemTextA(dlg, IDC_STAGE_CHATEDIT, "again");
        PostMessageA(other, WM_KEYDOWN, VK_RETURN, 0);
        PostMessageA(other, WM_KEYDOWN, VK_RETURN, 0);  // with an empty edit: nothing
        return true;
      },
      [&](HWND dlg) {
        // Two in total, "hello" and "again": the first Enter emptied the edit, so the second found
        // nothing to send.
        EXPECT_EQ(CountSent(peer, STAGE_MSGID_CHATTEXT), 2);
        EXPECT_EQ(peer.sent.back().data, Chat("again"));
        SetDlgItemTextA(dlg, IDC_STAGE_CHATEDIT, std::string(600, 'a').c_str());
        EXPECT_EQ(stage->SendChatMessage(dlg), S_OK);
        EXPECT_EQ(peer.sent.back().data, Chat(std::string(507, 'a')));  // and its terminator
        // The lines are received inside one step, so the loop has no chance to show any before the
        // last has arrived. Handles run from 101 to 151.
        for (int i = 1; i <= 51; i++)
          EXPECT_EQ(Receive(Chat("line " + std::to_string(i)), kGuestId, 100 + i, &guestPlayer), DPNSUCCESS_PENDING);
        Receive(Chat("from nowhere"), gone.m_dpnid, 200, &gone);
        Receive(Chat(unterminated), kGuestId, 152, &guestPlayer);
        return true;
      },
      [&](HWND dlg) {
        std::vector<std::string> lines = ListLines(dlg);
        EXPECT_EQ(lines.size(), 51u);
        EXPECT_EQ(lines.front(), "<Guesty> line 2");
        EXPECT_EQ(lines.back(), "<Guesty> " + unterminated);
        // The last of 51 entries has index 50; selecting it keeps the newest line in view.
        EXPECT_EQ(SendDlgItemMessageA(dlg, IDC_STAGE_CHATLIST, LB_GETCURSEL, 0, 0), 50);
        // Back at its starting value: no reference taken for a queued line is left on the player.
        EXPECT_EQ(guestPlayer.m_lRefs, 1);
        // A line still queued when the loop ends is given back all the same.
        Command(dlg, IDC_STAGE_CANCEL);
        Receive(Chat("too late"), kGuestId, 300, &guestPlayer);
        return true;
      },
  };
  EXPECT_EQ(Run("Hosty", TRUE), NETRESULT_BACK);
  std::vector<DPNHANDLE> chats;
  for (DPNHANDLE h : peer.returned)
    if (h < 1000) chats.push_back(h);
  std::vector<DPNHANDLE> expected;
  for (DPNHANDLE h = 101; h <= 151; h++) expected.push_back(h);
  // Buffers go back in the order the lines arrived, so 200 precedes 152 even though its line was
  // not shown. Handle 99 is absent because the early line was answered with S_OK and never taken.
  expected.insert(expected.end(), {200, 152, 300});
  EXPECT_EQ(chats, expected);
  DestroyWindow(other);
}

// A peer that sends chat faster than the dialog shows it finds at most a bounded number
// of lines waiting for the dialog: the rest are dropped at once (their buffers stay with
// the peer) and counted, and once the dialog has caught up lines are taken again.
TEST_F(StageDialog, ChatLinesWaitingForTheDialogAreBounded) {
  Make();
  std::vector<HRESULT> answers;
  steps = {
      [&](HWND) {
        // One step sends the whole burst, so the waiting count can only rise while it runs.
        for (int i = 0; i < 100; i++)
          answers.push_back(Receive(Chat("burst " + std::to_string(i)), kGuestId, 400 + i, &guestPlayer));
        return true;
      },
      [&](HWND dlg) {
        const long kept = std::count(answers.begin(), answers.end(), DPNSUCCESS_PENDING);
        EXPECT_EQ(kept, CMultiplayerStage::kMaxWaitingChat);
        EXPECT_EQ(std::count(answers.begin(), answers.end(), S_OK), 100 - kept);
        EXPECT_EQ(stage->m_lChatDropped, 100 - kept);
        // The earliest lines are the ones kept. If 60 were kept, the last shown would be "burst
        // 59" and 40 would count as dropped.
        EXPECT_EQ(ListLines(dlg).back(), "<Guesty> burst " + std::to_string(kept - 1));
        EXPECT_EQ(Receive(Chat("after"), kGuestId, 600, &guestPlayer), DPNSUCCESS_PENDING);
        return true;
      },
      [&](HWND dlg) {
        EXPECT_EQ(ListLines(dlg).back(), "<Guesty> after");
        Command(dlg, IDC_STAGE_CANCEL);
        return true;
      },
  };
  EXPECT_EQ(Run("Hosty", TRUE), NETRESULT_BACK);
  // Every line handed to the dialog went back to the peer, once.
  std::vector<DPNHANDLE> chats;
  for (DPNHANDLE h : peer.returned)
    if (h >= 400 && h <= 600) chats.push_back(h);
  // The lines kept from the burst plus "after". A dropped line that was also returned, or a kept
  // one returned twice, would make this larger.
  EXPECT_EQ(chats.size(), static_cast<size_t>(CMultiplayerStage::kMaxWaitingChat) + 1);
}

TEST_F(StageDialog, EndingsGiveTheirResultsAndBoxes) {
  enum Action { Cancel, CloseBox, Drop, Canceled, Lost, FailedStart, ProgramQuit };
  struct Case {
    const char* what;
    BOOL host;
    Action action;
    HRESULT result;
    const char* box;  // the one box shown, if any
    bool guestsTold;
    int quitCode = -1;  // the program's quit handed on to the loop outside, if any
  };
  const Case cases[] = {
      {"host cancels", TRUE, Cancel, NETRESULT_BACK, nullptr, true},
      {"host closes", TRUE, CloseBox, NETRESULT_QUIT, nullptr, true},
      {"guest cancels", FALSE, Cancel, NETRESULT_BACK, nullptr, false},
      {"guest closes", FALSE, CloseBox, NETRESULT_QUIT, nullptr, false},
      {"guest dropped", FALSE, Drop, NETRESULT_BACK, "You were dropped from the game.", false},
      {"game canceled", FALSE, Canceled, NETRESULT_BACK, "The game was canceled.", false},
      {"session lost", FALSE, Lost, DPNERR_CONNECTIONLOST, nullptr, false},
      {"start fails", TRUE, FailedStart, DPNERR_GENERIC, nullptr, false},
      // The main window was closed: a quit for no window, not the dialog's own.
      {"program quits", FALSE, ProgramQuit, NETRESULT_QUIT, nullptr, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the record and any forced failure from the case before. The previous stage is already
    // gone by then, so nothing still points at the old buffers.
    peer = FakePeer{};
    buffers.clear();
    steps.clear();
    next = 0;
    ticks = 0;
    user_hooks::RecordMessageBoxes(true);
    Make();
    steps = {[&](HWND dlg) {
      // Gives each ending a table to hold, so the check for handle 40 below shows that every way
      // out returns it exactly once.
      Receive(Table({{STAGESLOT_TAKEN, "Hosty", 0}, {STAGESLOT_TAKEN, "Guesty", kGuestId}}), kHostId, 40);
      switch (c.action) {
        case Cancel:
          Command(dlg, IDC_STAGE_CANCEL);
          break;
        case CloseBox:
          PostMessageA(dlg, WM_CLOSE, 0, 0);
          break;
        case Drop:
          Receive(Bytes(DWORD{STAGE_MSGID_DROPPLAYER}), kHostId, 0);
          break;
        case Canceled:
          Receive(Bytes(DWORD{STAGE_MSGID_GAMECANCELED}), kHostId, 0);
          break;
        case Lost: {
          // The reason in this message becomes the dialog's result unchanged, with no box from the
          // stage.
          DPNMSG_TERMINATE_SESSION end{sizeof(end), DPNERR_CONNECTIONLOST, nullptr, 0};
          stage->HandleNetMessage(DPN_MSGID_TERMINATE_SESSION, &end);
          break;
        }
        case FailedStart:
          // Set only now, so the dialog opens normally and the failure first meets the click on
          // Start.
          peer.descFailure = DPNERR_GENERIC;
          Command(dlg, IDC_STAGE_STARTGAME);
          break;
        case ProgramQuit:
          PostQuitMessage(c.quitCode);
          break;
      }
      return true;
    }};
    EXPECT_EQ(Run(c.host ? "Hosty" : "Guesty", c.host), c.result);
    MSG quit{};
    // The quit is taken out of the queue here; left behind, it would end the next case's loop at
    // once.
    const bool quitWaits = PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    EXPECT_EQ(quitWaits ? static_cast<int>(quit.wParam) : -1, c.quitCode);
    if (quitWaits) {
      EXPECT_EQ(quit.hwnd, nullptr);
    }
    EXPECT_EQ(peer.returned, std::vector<DPNHANDLE>{40});
    // Only a host that cancels or closes tells its guests. The message is flagged not to loop
    // back, so the host does not receive its own cancellation.
    bool told = !peer.sent.empty() && peer.sent.back().Type() == STAGE_MSGID_GAMECANCELED &&
                peer.sent.back().flags == DPNSEND_NOLOOPBACK;
    EXPECT_EQ(told, c.guestsTold);
    auto boxes = user_hooks::MessageBoxCalls();
    if (c.action == FailedStart) {
      ASSERT_FALSE(boxes.empty());  // the failure is reported, not passed off as a start
      EXPECT_EQ(CountSent(peer, STAGE_MSGID_STARTGAME), 0);
    } else if (c.box) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.box);
      EXPECT_EQ(boxes[0].caption, kBoxCaption);
      // The box has no owner, unlike the reject question, which is owned by the dialog.
      EXPECT_EQ(boxes[0].owner, nullptr);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    // The stage is destroyed before the next round replaces the peer and clears the buffers it was
    // using.
    stage.reset();
    user_hooks::Reset();
  }

  Make(false);
  // Called directly, not through Run: with no peer it must fail before any loop starts, so there
  // are no steps to wait for.
  EXPECT_EQ(stage->RunStageDialog("Nobody", TRUE), CO_E_NOTINITIALIZED);
}

}  // namespace
