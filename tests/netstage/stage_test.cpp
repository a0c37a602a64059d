// The staging area's slot protocol against a recording peer: slot assignment and release,
// the slot table from host to guest, a full stage, malformed messages and the posts the
// staging dialog receives.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "NetStage.h"
#include "app/gameapp.h"
#include "fake_peer.h"

using netstage_test::Bytes;
using netstage_test::FakePeer;
using netstage_test::SentMessage;

namespace {

// The session set-up's RequestDisplayRestore posts its notice to the main window when the
// set-up left full screen: the tests give it a window of their own and take the notices
// posted to it since the last call, leaving every other post in the queue.
int TakeDisplayRestores() {
  int restores = 0;
  MSG m;
  // Every WM_GAMENOTIFY waiting for the main window is removed, but only those whose wParam is
  // GAMENOTIFY_RESTORE_DISPLAY add to the count.
  while (PeekMessageA(&m, g_GameApp.m_hMainWnd, WM_GAMENOTIFY, WM_GAMENOTIFY, PM_REMOVE))
    if (m.wParam == GAMENOTIFY_RESTORE_DISPLAY) restores++;
  return restores;
}

// The id the stages take as the host's, through m_dpnidHost. The host's own entry in the slot
// table does not hold it: MakeStage fills slot 0 with id 0.
constexpr DPNID kHostId = 0x0A0001;

// The parts of a queued MSG that the tests compare; the window handle is dropped, so a Post does
// not tell which window it was for.
struct Post {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Each test gets a new recording peer and two hidden windows, one standing for the staging dialog
// and one for the main window. Calls go straight into HandleNetMessage on the test's own thread,
// so peer.sent, peer.returned and the message queue can be read as soon as a call returns. Stages
// are locals of a test body and so are gone before TearDown deletes g_csPlayers.
class StageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeCriticalSection(&g_csPlayers);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "StageTest";
    RegisterClassA(&wc);
    dlg = CreateWindowExA(0, "StageTest", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dlg, nullptr);
    g_GameApp.m_hMainWnd = CreateWindowExA(0, "StageTest", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Marks the set-up as having left full screen; without it no restore notice would be posted
    // for TakeDisplayRestores to count.
    g_bDisplaySwitched = 1;
  }
  void TearDown() override {
    // The thread's message queue outlives the fixture, so it is emptied here to keep leftovers out
    // of the next test's counts.
    Posts();
    g_bDisplaySwitched = 0;
    DestroyWindow(g_GameApp.m_hMainWnd);
    g_GameApp.m_hMainWnd = nullptr;
    DestroyWindow(dlg);
    DeleteCriticalSection(&g_csPlayers);
  }

  // A stage attached to the recording peer as its dialog would leave it after opening.
  std::unique_ptr<CMultiplayerStage> MakeStage(bool host) {
    auto stage = std::make_unique<CMultiplayerStage>(nullptr, "Title");
    EXPECT_EQ(stage->AttachPeer(&peer), S_OK);
    stage->m_hDlg = dlg;
    stage->m_bDialogReady = TRUE;
    stage->m_dpnidHost = kHostId;
    // A host starts with slot 0 taken by itself and slots 1 to 9 open. A guest gets no slot here;
    // tests that need one set m_lLocalSlotNumber themselves.
    if (host) {
      stage->m_bHost = TRUE;
      stage->m_lMaxPlayers = 10;
      for (StageSlot& slot : stage->m_aSlots) slot = StageSlot{STAGESLOT_OPEN, {}, STAGE_NO_PLAYER};
      stage->m_aSlots[0] = StageSlot{STAGESLOT_TAKEN, "Hosty", 0};
      stage->m_lLocalSlotNumber = 0;
      stage->m_bSlotKnown = TRUE;
    }
    return stage;
  }

  // The one reference stands for the session's own. The caller owns the record and deletes it
  // directly, so a stage that took a second reference must have given it back through Destroy
  // first. m_lSlot starts at 0 from the value initialisation.
  NetPlayerContext* NewPlayer(DPNID id, const char* name) {
    auto* p = new NetPlayerContext{};
    p->m_lRefs = 1;
    p->m_dpnid = id;
    strncpy(p->m_szPlayer, name, 13);
    return p;
  }
  HRESULT Create(CMultiplayerStage& stage, NetPlayerContext* p) {
    // The player record is already in the message, as in a real session, where the session's
    // handler fills it in before passing the message to the stage.
    DPNMSG_CREATE_PLAYER msg{sizeof(msg), p->m_dpnid, p};
    return stage.HandleNetMessage(DPN_MSGID_CREATE_PLAYER, &msg);
  }
  HRESULT Destroy(CMultiplayerStage& stage, NetPlayerContext* p) {
    DPNMSG_DESTROY_PLAYER msg{sizeof(msg), p->m_dpnid, p, DPNDESTROYPLAYERREASON_NORMAL};
    return stage.HandleNetMessage(DPN_MSGID_DESTROY_PLAYER, &msg);
  }
  // Delivers bytes as DirectPlay would; the buffer must outlive a kept message.
  HRESULT Receive(CMultiplayerStage& stage, std::vector<BYTE>& bytes, DPNID sender, DPNHANDLE handle = 7,
                  void* context = nullptr) {
    // The message points into the caller's vector rather than at a copy, which lets tests compare
    // the address of a kept message with bytes.data().
    DPNMSG_RECEIVE msg{sizeof(msg), sender, context, bytes.data(), static_cast<DWORD>(bytes.size()), handle};
    return stage.HandleNetMessage(DPN_MSGID_RECEIVE, &msg);
  }

  // Empties the whole queue of the thread, for both windows. Restore notices would be swallowed
  // too, so TakeDisplayRestores has to be called before this when they matter.
  std::vector<Post> Posts() {
    std::vector<Post> posts;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) posts.push_back({m.message, m.wParam, m.lParam});
    return posts;
  }

  FakePeer peer;
  HWND dlg = nullptr;
};

TEST_F(StageTest, HostGivesAJoiningPlayerTheFirstOpenSlotAndFreesItWhenThePlayerLeaves) {
  auto stage = MakeStage(true);
  NetPlayerContext* guest = NewPlayer(0x0B0002, "Guesty");
  ASSERT_EQ(Create(*stage, guest), S_OK);

  // One reference is the session's and the second is the stage's, taken when the player was given
  // a slot.
  EXPECT_EQ(guest->m_lRefs, 2);
  EXPECT_EQ(guest->m_lSlot, 1);
  EXPECT_EQ(stage->m_aSlots[1].m_dwStatus, STAGESLOT_TAKEN);
  EXPECT_STREQ(stage->m_aSlots[1].m_szPlayer, "Guesty");
  EXPECT_EQ(stage->m_aSlots[1].m_dpnid, guest->m_dpnid);
  // The order is part of the check: the newcomer alone is first told its slot number, then the
  // whole group, newcomer included, gets the table that already lists it.
  ASSERT_EQ(peer.sent.size(), 2u);
  EXPECT_EQ(peer.sent[0].target, guest->m_dpnid);
  EXPECT_EQ(peer.sent[0].data, Bytes(StageSlotMsg{STAGE_MSGID_SETSLOTID, 1}));
  EXPECT_EQ(peer.sent[1].target, DPNID_ALL_PLAYERS_GROUP);
  ASSERT_EQ(peer.sent[1].data.size(), sizeof(StageDataMsg));
  StageDataMsg data;
  memcpy(&data, peer.sent[1].data.data(), sizeof(data));
  EXPECT_EQ(data.m_dwType, STAGE_MSGID_SETSTAGEDATA);
  EXPECT_EQ(memcmp(data.m_aSlots, stage->m_aSlots, sizeof(data.m_aSlots)), 0);

  peer.sent.clear();
  ASSERT_EQ(Destroy(*stage, guest), S_OK);
  // The stage has given back its reference, which leaves the test's own and makes the delete below
  // correct.
  EXPECT_EQ(guest->m_lRefs, 1);
  EXPECT_EQ(stage->m_aSlots[1].m_dwStatus, STAGESLOT_OPEN);
  EXPECT_EQ(stage->m_aSlots[1].m_dpnid, STAGE_NO_PLAYER);
  EXPECT_EQ(stage->m_aSlots[1].m_szPlayer[0], '\0');
  ASSERT_EQ(peer.sent.size(), 1u);
  EXPECT_EQ(peer.sent[0].Type(), STAGE_MSGID_SETSTAGEDATA);
  delete guest;
}

TEST_F(StageTest, FullStageDropsTheNewcomerWhoseDepartureLeavesTheOtherSlotsAlone) {
  auto stage = MakeStage(true);
  std::vector<NetPlayerContext*> players;
  // Ids 0x100 to 0x108 make nine players, which fill slots 1 to 9 beside the host's slot 0.
  for (DPNID id = 0x100; id < 0x109; id++) {
    players.push_back(NewPlayer(id, "P"));
    ASSERT_EQ(Create(*stage, players.back()), S_OK);
  }
  long slot = -1;
  EXPECT_EQ(stage->FindOpenSlot(&slot), S_FALSE);

  peer.sent.clear();
  NetPlayerContext* late = NewPlayer(0x200, "Late");
  ASSERT_EQ(Create(*stage, late), S_OK);
  // The drop message is the only one sent: the table did not change, so it is not sent to the
  // group again.
  ASSERT_EQ(peer.sent.size(), 1u);
  EXPECT_EQ(peer.sent[0].target, late->m_dpnid);
  EXPECT_EQ(peer.sent[0].data, Bytes(DWORD{STAGE_MSGID_DROPPLAYER}));
  EXPECT_EQ(late->m_lSlot, 0);

  // The newcomer still names slot 0: its departure must not free the host's slot.
  StageSlot before[STAGE_SLOT_COUNT];
  memcpy(before, stage->m_aSlots, sizeof(before));
  ASSERT_EQ(Destroy(*stage, late), S_OK);
  EXPECT_EQ(memcmp(before, stage->m_aSlots, sizeof(before)), 0);
  delete late;
  // Departures free slots 1 to 9, so the search from the start of the table finds slot 1 again.
  for (NetPlayerContext* p : players) {
    Destroy(*stage, p);
    delete p;
  }
  EXPECT_EQ(stage->FindOpenSlot(&slot), S_OK);
  EXPECT_EQ(slot, 1);
}

TEST_F(StageTest, SlotDataFromTheHostIsKeptByTheGuestUntilTheNextArrives) {
  auto host = MakeStage(true);
  NetPlayerContext* guest = NewPlayer(0x0B0002, "Guesty");
  ASSERT_EQ(Create(*host, guest), S_OK);
  // Copies of the two messages the host sent on the join, the slot number and then the table, to
  // be replayed to a guest below.
  std::vector<BYTE> slotId = peer.sent[0].data, first = peer.sent[1].data;
  ASSERT_EQ(host->ChangePlayerReadyStatus(dlg, TRUE), S_OK);
  std::vector<BYTE> second = peer.sent.back().data;
  // Host and guest stages share one dialog window here; the host's posts are cleared so that the
  // count below covers the guest's alone.
  Posts();

  // The guest has a peer of its own, so the buffers it returns are not mixed up with the host's
  // traffic.
  FakePeer guestPeer;
  auto stage = std::make_unique<CMultiplayerStage>(nullptr, "Title");
  stage->AttachPeer(&guestPeer);
  stage->m_hDlg = dlg;
  stage->m_dpnidHost = kHostId;

  EXPECT_EQ(Receive(*stage, slotId, kHostId), S_OK);
  EXPECT_TRUE(stage->m_bSlotKnown);
  EXPECT_EQ(stage->m_lLocalSlotNumber, 1);
  // DPNSUCCESS_PENDING tells DirectPlay that the buffer stays with the receiver until its handle
  // is passed to ReturnBuffer. The stage keeps the table in place and writes the handle, 21, into
  // the message itself.
  EXPECT_EQ(Receive(*stage, first, kHostId, 21), DPNSUCCESS_PENDING);
  ASSERT_EQ(stage->m_pStageDataMsg, reinterpret_cast<StageDataMsg*>(first.data()));
  EXPECT_EQ(stage->m_pStageDataMsg->m_hBufferHandle, 21u);
  EXPECT_STREQ(stage->m_pStageDataMsg->m_aSlots[1].m_szPlayer, "Guesty");
  EXPECT_TRUE(guestPeer.returned.empty());

  EXPECT_EQ(Receive(*stage, second, kHostId, 22), DPNSUCCESS_PENDING);
  // Taking the second table hands back the first one's buffer; 22 stays out until
  // ReleaseStageData, so no more than one table is held at a time.
  EXPECT_EQ(guestPeer.returned, std::vector<DPNHANDLE>{21});
  EXPECT_TRUE(StageSlotIsReady(stage->m_pStageDataMsg->m_aSlots[0]));
  auto posts = Posts();
  // One refresh for the slot number and one for each of the two tables.
  ASSERT_EQ(posts.size(), 3u);
  for (const Post& p : posts) EXPECT_EQ(p.message, WM_STAGE_REFRESH);

  stage->ReleaseStageData();
  EXPECT_EQ(guestPeer.returned, (std::vector<DPNHANDLE>{21, 22}));
  EXPECT_EQ(stage->m_pStageDataMsg, nullptr);
  Destroy(*host, guest);
  delete guest;
}

TEST_F(StageTest, MalformedMessagesAreDroppedWithoutTouchingTheStage) {
  constexpr DPNID kGuestId = 0x0B0002;
  struct Case {
    const char* what;
    bool toHost;
    std::vector<BYTE> bytes;
    DPNID sender;
  };
  // Builds a message with a given type and any length, padded with 'x'. The copy is capped at the
  // buffer's size, so a length under four bytes would cut the type short instead of writing past
  // the end.
  auto withSize = [](DWORD type, size_t size) {
    std::vector<BYTE> b(size, 'x');
    memcpy(b.data(), &type, std::min<size_t>(4, size));
    return b;
  };
  // toHost picks which kind of stage receives the bytes. Lengths sit one byte to either side of
  // the valid one, such as 247 and 249 around 248, and slot numbers fall just outside 0 to 9.
  // Other cases are well formed but come from the wrong sender: 0x0C0003, for instance, asks to
  // flag slot 1, which kGuestId holds.
  std::vector<Case> cases = {
      {"empty", false, {}, kHostId},
      {"three bytes", false, {1, 0x20, 1}, kHostId},
      {"short slot id", false, withSize(STAGE_MSGID_SETSLOTID, 7), kHostId},
      {"long slot id", false, withSize(STAGE_MSGID_SETSLOTID, 9), kHostId},
      {"slot id 10", false, Bytes(StageSlotMsg{STAGE_MSGID_SETSLOTID, 10}), kHostId},
      {"slot id -1", false, Bytes(StageSlotMsg{STAGE_MSGID_SETSLOTID, -1}), kHostId},
      {"slot id from a guest", false, Bytes(StageSlotMsg{STAGE_MSGID_SETSLOTID, 2}), kGuestId},
      {"short slot data", false, withSize(STAGE_MSGID_SETSTAGEDATA, 247), kHostId},
      {"long slot data", false, withSize(STAGE_MSGID_SETSTAGEDATA, 249), kHostId},
      {"slot data from a guest", false, withSize(STAGE_MSGID_SETSTAGEDATA, 248), kGuestId},
      {"long drop", false, withSize(STAGE_MSGID_DROPPLAYER, 5), kHostId},
      {"drop from a guest", false, withSize(STAGE_MSGID_DROPPLAYER, 4), kGuestId},
      {"start from a guest", false, withSize(STAGE_MSGID_STARTGAME, 4), kGuestId},
      {"cancel from a guest", false, withSize(STAGE_MSGID_GAMECANCELED, 4), kGuestId},
      {"short chat", false, withSize(STAGE_MSGID_CHATTEXT, 515), kHostId},
      {"long chat", false, withSize(STAGE_MSGID_CHATTEXT, 517), kHostId},
      {"unknown id", false, withSize(0x12009, 4), kHostId},
      {"in-match id", false, withSize(MATCH_MSGID_SCORE, 24), kHostId},
      {"short ready", true, withSize(STAGE_MSGID_SETREADY, 7), kGuestId},
      {"ready slot 10", true, Bytes(StageSlotMsg{STAGE_MSGID_SETREADY, 10}), kGuestId},
      {"ready slot -5", true, Bytes(StageSlotMsg{STAGE_MSGID_CLEARREADY, -5}), kGuestId},
      {"ready for the host's slot", true, Bytes(StageSlotMsg{STAGE_MSGID_SETREADY, 0}), kGuestId},
      {"ready for another's slot", true, Bytes(StageSlotMsg{STAGE_MSGID_SETREADY, 1}), 0x0C0003},
      {"ready for an open slot", true, Bytes(StageSlotMsg{STAGE_MSGID_SETREADY, 2}), kGuestId},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    peer.sent.clear();
    peer.returned.clear();
    auto stage = MakeStage(c.toHost);
    NetPlayerContext guest{1, kGuestId, 0, 0, "Guesty"};
    if (c.toHost) {
      // The slot is filled directly instead of through Create, so nothing is sent and peer.sent
      // must still be empty after the message.
      stage->m_aSlots[1] = StageSlot{STAGESLOT_TAKEN, "Guesty", kGuestId};
    } else {
      stage->m_lLocalSlotNumber = 1;
      stage->m_bSlotKnown = TRUE;
    }
    StageSlot before[STAGE_SLOT_COUNT];
    memcpy(before, stage->m_aSlots, sizeof(before));
    const HRESULT hr = Receive(*stage, c.bytes, c.sender, 7, &guest);

    // S_OK leaves the buffer with DirectPlay, so a dropped message must not be passed to
    // ReturnBuffer as well; the empty peer.returned below checks that.
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(memcmp(before, stage->m_aSlots, sizeof(before)), 0);
    EXPECT_EQ(stage->m_pStageDataMsg, nullptr);
    EXPECT_EQ(stage->m_lLocalSlotNumber, c.toHost ? 0 : 1);
    EXPECT_EQ(stage->m_hrResult, S_OK);
    EXPECT_TRUE(peer.sent.empty());
    EXPECT_TRUE(peer.returned.empty());
    EXPECT_TRUE(Posts().empty());
  }
}

TEST_F(StageTest, GuestReadyFlagReachesEveryPlayerThroughTheHost) {
  constexpr DPNID kGuestId = 0x0B0002;
  auto host = MakeStage(true);
  host->m_aSlots[1] = StageSlot{STAGESLOT_TAKEN, "Guesty", kGuestId};
  auto ready = Bytes(StageSlotMsg{STAGE_MSGID_SETREADY, 1});
  EXPECT_EQ(Receive(*host, ready, kGuestId), S_OK);
  EXPECT_TRUE(StageSlotIsReady(host->m_aSlots[1]));
  ASSERT_EQ(peer.sent.size(), 1u);
  EXPECT_EQ(peer.sent[0].Type(), STAGE_MSGID_SETSTAGEDATA);
  auto clear = Bytes(StageSlotMsg{STAGE_MSGID_CLEARREADY, 1});
  EXPECT_EQ(Receive(*host, clear, kGuestId), S_OK);
  // Comparing the whole status shows that clearing removes the ready flag and leaves the slot
  // taken.
  EXPECT_EQ(host->m_aSlots[1].m_dwStatus, STAGESLOT_TAKEN);

  // The guest's side of it: its slot, to the host.
  peer.sent.clear();
  auto guest = MakeStage(false);
  guest->m_lLocalSlotNumber = 1;
  EXPECT_EQ(guest->ChangePlayerReadyStatus(dlg, TRUE), S_OK);
  ASSERT_EQ(peer.sent.size(), 1u);
  EXPECT_EQ(peer.sent[0].target, kHostId);
  EXPECT_EQ(peer.sent[0].data, Bytes(StageSlotMsg{STAGE_MSGID_SETREADY, 1}));
  // A guest's ready message to a guest, and host-only operations on a guest, are refused.
  EXPECT_EQ(Receive(*guest, ready, kHostId), E_FAIL);
  EXPECT_EQ(guest->StartGame(dlg), E_FAIL);
  EXPECT_EQ(guest->CancelGame(), E_FAIL);
  EXPECT_EQ(guest->ChangePlayerSlotStatus(dlg, 1), E_FAIL);
}

TEST_F(StageTest, DialogIsToldOfDropStartCancelChatAndALostSession) {
  NetPlayerContext sender{1, kHostId, DPNPLAYER_HOST, 0, "Hosty"};
  struct Case {
    DWORD type;
    HRESULT result;
    int restores;
  } cases[] = {
      {STAGE_MSGID_DROPPLAYER, NETRESULT_DROPPED, 0},
      {STAGE_MSGID_STARTGAME, NETRESULT_FORWARD, 1},
      {STAGE_MSGID_GAMECANCELED, NETRESULT_CANCELED, 0},
  };
  // Each message ends the dialog the same way, with a result stored in m_hrResult and a WM_QUIT
  // posted to the dialog; only the start of the game also asks for the display to be restored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto stage = MakeStage(false);
    auto bytes = Bytes(c.type);
    EXPECT_EQ(Receive(*stage, bytes, kHostId, 7, &sender), S_OK);
    EXPECT_EQ(stage->m_hrResult, c.result);
    // Read before Posts, which would take the notice out of the queue and add it to the posts
    // counted next.
    EXPECT_EQ(TakeDisplayRestores(), c.restores);
    auto posts = Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].message, static_cast<UINT>(WM_QUIT));
  }

  auto stage = MakeStage(false);
  // The last member is sent as 0; the receiving stage writes its buffer handle there, 33 below.
  StageChatMsg chat{STAGE_MSGID_CHATTEXT, "hello", 0};
  auto bytes = Bytes(chat);
  EXPECT_EQ(Receive(*stage, bytes, kHostId, 33, &sender), DPNSUCCESS_PENDING);
  auto posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].message, WM_STAGE_CHAT);
  EXPECT_EQ(posts[0].wParam, kHostId);
  // The post carries the address of the text inside the receive buffer, so the buffer has to stay
  // kept until the dialog has dealt with the post.
  auto* kept = reinterpret_cast<StageChatMsg*>(posts[0].lParam);
  ASSERT_EQ(kept, reinterpret_cast<StageChatMsg*>(bytes.data()));
  EXPECT_EQ(kept->m_hBufferHandle, 33u);

  // The reason the session ended becomes the dialog's result unchanged.
  DPNMSG_TERMINATE_SESSION end{sizeof(end), DPNERR_CONNECTIONLOST, nullptr, 0};
  EXPECT_EQ(stage->HandleNetMessage(DPN_MSGID_TERMINATE_SESSION, &end), S_OK);
  EXPECT_EQ(stage->m_hrResult, DPNERR_CONNECTIONLOST);
  posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].message, static_cast<UINT>(WM_QUIT));
}

TEST_F(StageTest, HostsOwnStartComesBackRefusedAndStartSetsTheSessionToThePlayersPresent) {
  auto host = MakeStage(true);
  // Set by hand because no player was announced through Create; StartGame takes the session
  // maximum from this count.
  host->m_lNumPlayers = 2;
  EXPECT_EQ(host->StartGame(dlg), S_OK);
  EXPECT_EQ(peer.maxPlayers, 2u);
  ASSERT_EQ(peer.sent.size(), 1u);
  EXPECT_EQ(peer.sent[0].target, DPNID_ALL_PLAYERS_GROUP);
  EXPECT_EQ(host->m_hrResult, NETRESULT_FORWARD);
  EXPECT_EQ(TakeDisplayRestores(), 1);
  Posts();

  // The start message goes to the whole group, so the host gets its own copy back. Refusing it
  // keeps the host from posting a second restore notice or a second WM_QUIT.
  EXPECT_EQ(Receive(*host, peer.sent[0].data, kHostId), E_FAIL);
  EXPECT_EQ(TakeDisplayRestores(), 0);
  EXPECT_TRUE(Posts().empty());

  peer.sent.clear();
  EXPECT_EQ(host->CancelGame(), S_OK);
  ASSERT_EQ(peer.sent.size(), 1u);
  // Unlike the start, the cancel message is sent without loopback, so the host does not receive
  // its own.
  EXPECT_EQ(peer.sent[0].flags, DPNSEND_NOLOOPBACK);
  EXPECT_EQ(peer.sent[0].Type(), STAGE_MSGID_GAMECANCELED);
}

TEST_F(StageTest, ClosingAndReopeningASlotMovesTheSessionMaximumFromTen) {
  auto host = MakeStage(true);
  // The same call toggles the slot: open becomes closed and the maximum goes from 10 to 9, then
  // the second call reopens it and brings the maximum back to 10.
  EXPECT_EQ(host->ChangePlayerSlotStatus(dlg, 1), S_OK);
  EXPECT_EQ(host->m_aSlots[1].m_dwStatus, STAGESLOT_CLOSED);
  EXPECT_EQ(peer.maxPlayers, 9u);
  long slot = -1;
  EXPECT_EQ(host->FindOpenSlot(&slot), S_OK);
  // A closed slot is passed over, so the next joining player would get slot 2.
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(host->ChangePlayerSlotStatus(dlg, 1), S_OK);
  EXPECT_EQ(host->m_aSlots[1].m_dwStatus, STAGESLOT_OPEN);
  EXPECT_EQ(peer.maxPlayers, 10u);
  EXPECT_EQ(peer.sent.back().Type(), STAGE_MSGID_SETSTAGEDATA);
  // Slot numbers run from 0 to 9, so 10 is the first one past the end.
  EXPECT_EQ(host->ChangePlayerSlotStatus(dlg, 10), E_INVALIDARG);
}

}  // namespace
