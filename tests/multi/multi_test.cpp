// The in-match protocol against a recording peer: every record a send builds, what each
// received record changes, the refusal of short, oversized, unknown and unsound records,
// the player records and count through creation and destruction, the hand-over of every
// message to the connect wizard and the staging area, and the queue through which
// received records reach the main thread.
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include <win32/user_hooks.h>

#include "NetStage.h"
#include "multi_fixture.h"
#include "ui/screens.h"
#include "netconnect.h"

using namespace multitest;

namespace {

// A peer that keeps what is sent through it and answers peer-information queries.
struct FakePeer : IDirectPlay8Peer {
  std::vector<std::vector<BYTE>> sent;
  std::vector<DWORD> sendFlags;
  std::wstring name = L"Silverado Player Name";
  DWORD playerFlags = DPNPLAYER_HOST;
  HRESULT infoResult = S_OK;  // a failure to give for the size query
  ULONG refs = 1;

  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }  // lives on the test's stack
  STDMETHOD(Initialize)(PVOID, PFNDPNMESSAGEHANDLER, DWORD) override { return S_OK; }
  STDMETHOD(EnumServiceProviders)(const GUID*, const GUID*, DPN_SERVICE_PROVIDER_INFO*, DWORD*, DWORD*,
                                  DWORD) override { return E_NOTIMPL; }
  STDMETHOD(CancelAsyncOperation)(DPNHANDLE, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(Connect)(const DPN_APPLICATION_DESC*, IDirectPlay8Address*, IDirectPlay8Address*,
                     const DPN_SECURITY_DESC*, const DPN_SECURITY_CREDENTIALS*, const void*, DWORD, void*, void*,
                     DPNHANDLE*, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(SendTo)(DPNID to, const DPN_BUFFER_DESC* buffers, DWORD count, DWORD, void*, DPNHANDLE*,
                    DWORD flags) override {
    EXPECT_EQ(to, DPNID_ALL_PLAYERS_GROUP);
    EXPECT_EQ(count, 1u);
    sent.emplace_back(buffers[0].pBufferData, buffers[0].pBufferData + buffers[0].dwBufferSize);
    sendFlags.push_back(flags);
    return DPNSUCCESS_PENDING;
  }
  STDMETHOD(Host)(const DPN_APPLICATION_DESC*, IDirectPlay8Address**, DWORD, const DPN_SECURITY_DESC*,
                  const DPN_SECURITY_CREDENTIALS*, void*, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetApplicationDesc)(DPN_APPLICATION_DESC*, DWORD*, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(SetApplicationDesc)(const DPN_APPLICATION_DESC*, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(SetPeerInfo)(const DPN_PLAYER_INFO*, PVOID, DPNHANDLE*, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetPeerInfo)(DPNID, DPN_PLAYER_INFO* info, DWORD* size, DWORD) override {
    if (FAILED(infoResult)) return infoResult;
    const DWORD need = sizeof(DPN_PLAYER_INFO) + static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR));
    if (!info || *size < need) {
      *size = need;
      return DPNERR_BUFFERTOOSMALL;
    }
    auto* text = reinterpret_cast<WCHAR*>(info + 1);
    std::wmemcpy(text, name.c_str(), name.size() + 1);
    info->pwszName = text;
    info->dwPlayerFlags = playerFlags;
    return S_OK;
  }
  STDMETHOD(Close)(DWORD) override { return S_OK; }
  STDMETHOD(EnumHosts)(PDPN_APPLICATION_DESC, IDirectPlay8Address*, IDirectPlay8Address*, PVOID, DWORD, DWORD, DWORD,
                       DWORD, PVOID, DPNHANDLE*, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(DestroyPeer)(DPNID, const void*, DWORD, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(ReturnBuffer)(DPNHANDLE, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetPlayerContext)(DPNID, PVOID*, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetSPCaps)(const GUID*, DPN_SP_CAPS*, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(RegisterLobby)(DPNHANDLE, IDirectPlay8LobbiedApplication*, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(TerminateSession)(void*, DWORD, DWORD) override { return E_NOTIMPL; }
};

class MatchProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeCriticalSection(&g_csPlayers);
    ResetMatchState();
    g_pPeer = &peer;
    Become(false);
  }
  void TearDown() override {
    Leave();
    g_pPeer = nullptr;
    g_lPlayerCount = 0;
    DeleteCriticalSection(&g_csPlayers);
  }

  // The state a received message can change, as one comparable text.
  static std::string Snapshot() {
    std::string s;
    auto add = [&s](const void* p, size_t n) { s.append(static_cast<const char*>(p), n); };
    for (int i = 1; i <= 3; ++i) {
      add(&Object(i).m_vPosition, sizeof(D3DXVECTOR3));
      add(&Object(i).m_bWorldValid, 1);
    }
    add(g_nScore, sizeof(g_nScore));
    add(&g_fShotClock, 4);
    add(&g_fGoalTimer, 4);
    add(&g_nGoalEvent, 4);
    add(&g_fPuckSpeed, 4);
    add(&g_vPuckDir, sizeof(g_vPuckDir));
    add(&g_nPlayTo, 4);
    return s;
  }

  // The session as the layer makes it: this computer's player (id 1) and the other
  // computer's (id 2, the sender Deliver names), on a guest the host, on the host its guest.
  void Become(bool host) {
    Leave();
    const DWORD kept = peer.playerFlags;
    peer.playerFlags = DPNPLAYER_LOCAL | (host ? DPNPLAYER_HOST : 0);
    players[0] = Join(1);
    peer.playerFlags = host ? 0 : DPNPLAYER_HOST;
    players[1] = Join(2);
    peer.playerFlags = kept;
    g_lPlayerCount = 2;
    TakeNotices();
  }
  void Leave() {
    for (NetPlayerContext*& player : players) {
      if (!player) continue;
      DPNMSG_DESTROY_PLAYER destroy{sizeof(destroy), player->m_dpnid, player, 0};
      HandlePeerMessage(nullptr, DPN_MSGID_DESTROY_PLAYER, &destroy);
      player = nullptr;
    }
    TakeNotices();
  }
  NetPlayerContext* Join(DPNID id) {
    DPNMSG_CREATE_PLAYER create{sizeof(create), id, nullptr};
    EXPECT_EQ(HandlePeerMessage(nullptr, DPN_MSGID_CREATE_PLAYER, &create), S_OK);
    return static_cast<NetPlayerContext*>(create.pvPlayerContext);
  }

  FakePeer peer;
  NetPlayerContext* players[2] = {};
};

// Sends on one side, receives the very bytes on a fresh state, and checks what arrived.
TEST_F(MatchProtocol, EveryRequestRoundTripsIntoTheMatchState) {
  g_nScore[0] = 3;
  g_nScore[1] = 5;
  g_fShotClock = 4.25f;
  g_fGoalTimer = 1.5f;
  g_nGoalEvent = GOALEVENT_GOLD;
  g_fPuckSpeed = 250.0f;
  g_vPuckDir = D3DXVECTOR3(0.6f, 0.0f, -0.8f);
  g_nPlayTo = 11;
  g_GameApp.m_aObjects[1].m_vPosition = D3DXVECTOR3(-20.0f, 1.0f, -60.0f);
  g_GameApp.m_aObjects[2].m_vPosition = D3DXVECTOR3(25.0f, 1.0f, 70.0f);
  g_GameApp.m_aObjects[3].m_vPosition = D3DXVECTOR3(7.0f, 1.0f, 3.0f);

  const int requests[] = {MATCH_MSGID_SCORE, MATCH_MSGID_POSITIONS, MATCH_REQ_MALLET0POS, MATCH_REQ_MALLET1POS,
                          MATCH_REQ_PUCKPOS, MATCH_MSGID_PUCK, MATCH_MSGID_PLAYTO, MATCH_MSGID_READY,
                          MATCH_MSGID_HIT};
  const DWORD sizes[] = {24, 28, 16, 16, 16, 24, 8, 4, 4};
  const DWORD types[] = {1, 2, 3, 3, 3, 7, 8, 9, 10};
  for (int r : requests) SendMatchMessage(r);
  ASSERT_EQ(peer.sent.size(), std::size(requests));
  for (size_t i = 0; i < peer.sent.size(); ++i) {
    SCOPED_TRACE(requests[i]);
    EXPECT_EQ(peer.sent[i].size(), sizes[i]);
    DWORD type;
    std::memcpy(&type, peer.sent[i].data(), 4);
    EXPECT_EQ(type, types[i]);
    EXPECT_EQ(peer.sendFlags[i], DPNSEND_NOLOOPBACK);
  }
  MatchMsgObjectPos object;
  std::memcpy(&object, peer.sent[3].data(), sizeof(object));
  EXPECT_EQ(object.m_nObject, 1);
  EXPECT_EQ(object.m_fZ, 70.0f);

  // A guest takes what the host may send: everything but GOLD's mallet, its own.
  ResetMatchState();
  for (const auto& record : peer.sent) Receive(record.data(), static_cast<DWORD>(record.size()));
  EXPECT_EQ(g_nScore[0], 3);
  EXPECT_EQ(g_nScore[1], 5);
  EXPECT_EQ(g_fShotClock, 4.25f);
  EXPECT_EQ(g_fGoalTimer, 1.5f);
  EXPECT_EQ(g_nGoalEvent, GOALEVENT_GOLD);
  EXPECT_EQ(g_fPuckSpeed, 250.0f);
  EXPECT_EQ(g_vPuckDir, D3DXVECTOR3(0.6f, 0.0f, -0.8f));
  EXPECT_EQ(g_nPlayTo, 11);
  // x and z travel, the height stays the receiver's own.
  EXPECT_EQ(Object(1).m_vPosition, D3DXVECTOR3(-20.0f, 5.0f, -60.0f));
  EXPECT_EQ(Object(2).m_vPosition, D3DXVECTOR3(20.0f, 5.0f, -20.0f));
  EXPECT_EQ(Object(3).m_vPosition, D3DXVECTOR3(7.0f, 5.0f, 3.0f));
  EXPECT_EQ(Object(1).m_bWorldValid, 0);
  EXPECT_EQ(Object(2).m_bWorldValid, 1);
  EXPECT_EQ(Object(3).m_bWorldValid, 0);
  EXPECT_EQ(TakeNotices(), (std::vector<WPARAM>{GAMENOTIFY_PEER_READY, GAMENOTIFY_PEER_HIT}));

  // The host takes what a guest may send: its mallet, the puck it strikes, the notices.
  Become(true);
  ResetMatchState();
  for (const auto& record : peer.sent) Receive(record.data(), static_cast<DWORD>(record.size()));
  EXPECT_EQ(g_nScore[0] + g_nScore[1], 0);
  EXPECT_EQ(g_nGoalEvent, GOALEVENT_NONE);
  EXPECT_EQ(g_nPlayTo, 7);
  EXPECT_EQ(g_fPuckSpeed, 250.0f);
  EXPECT_EQ(Object(1).m_vPosition, D3DXVECTOR3(10.0f, 5.0f, -10.0f));
  EXPECT_EQ(Object(2).m_vPosition, D3DXVECTOR3(25.0f, 5.0f, 70.0f));
  EXPECT_EQ(Object(3).m_vPosition, D3DXVECTOR3(7.0f, 5.0f, 3.0f));
}

// The host's score, sent as it faces off, brings a guest still pausing after the goal into
// the face-off as well; anything else only takes the record. (A guest whose target score
// is reached faces off into the end of the match: the two-computer run shows that.)
TEST_F(MatchProtocol, TheHostsFaceOffScoreFacesOffAGuestStillPausing) {
  struct Case {
    const char* what;
    BOOL host;
    int screen;
    int pendingGoal, recordGoal;
    bool facesOff;
  };
  const Case cases[] = {
      {"guest pausing", FALSE, SCREEN_MATCH, GOALEVENT_SILVER, GOALEVENT_NONE, true},
      {"guest in play", FALSE, SCREEN_MATCH, GOALEVENT_NONE, GOALEVENT_NONE, false},
      {"record with a goal", FALSE, SCREEN_MATCH, GOALEVENT_SILVER, GOALEVENT_SILVER, false},
      {"host", TRUE, SCREEN_MATCH, GOALEVENT_SILVER, GOALEVENT_NONE, false},
      {"guest on the details screen", FALSE, SCREEN_NETMATCHDETAILS, GOALEVENT_SILVER, GOALEVENT_NONE, false},
  };
  const BOOL keptHost = g_bIsHost;
  const int keptScreen = g_nCurrentScreen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetMatchState();
    g_vPuckStart = D3DXVECTOR3(0.0f, 5.0f, 0.0f);
    g_bIsHost = c.host;
    g_nCurrentScreen = c.screen;
    g_nGoalEvent = c.pendingGoal;
    g_fGoalTimer = 4.0f;
    const MatchMsgScore m{MATCH_MSGID_SCORE, {1, 0}, 0.0f, c.recordGoal ? 2.0f : 0.0f, c.recordGoal};
    Receive(&m, sizeof(m));
    EXPECT_EQ(Object(3).m_vPosition == g_vPuckStart, c.facesOff);
    EXPECT_EQ(g_nScore[0], 1);
  }
  g_bIsHost = keptHost;
  g_nCurrentScreen = keptScreen;
}

TEST_F(MatchProtocol, AnObjectNumberOtherThanAMalletMovesThePuck) {
  Become(true);  // a puck that far into GOLD's half comes from GOLD's mallet
  const MatchMsgObjectPos m{MATCH_MSGID_OBJECTPOS, 5, -12.0f, 40.0f};
  Receive(&m, sizeof(m));
  EXPECT_EQ(Object(3).m_vPosition, D3DXVECTOR3(-12.0f, 5.0f, 40.0f));
  EXPECT_EQ(Object(1).m_bWorldValid, 1);
  EXPECT_EQ(Object(2).m_bWorldValid, 1);
}

TEST_F(MatchProtocol, NothingIsSentAloneNoPeerOrForRequestsThatSendNothing) {
  for (int r : {MATCH_MSGID_OBJECTPOS, 0, 11, -1, 0x12001}) SendMatchMessage(r);
  EXPECT_TRUE(peer.sent.empty());
  g_lPlayerCount = 1;
  SendMatchMessage(MATCH_MSGID_SCORE);
  EXPECT_TRUE(peer.sent.empty());
  g_lPlayerCount = 2;
  g_pPeer = nullptr;
  SendMatchMessage(MATCH_MSGID_SCORE);
  EXPECT_TRUE(peer.sent.empty());
}

TEST_F(MatchProtocol, UnsoundRecordsAreDroppedWithoutTouchingState) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
  };
  auto bytesOf = [](const auto& record, int extra) {
    std::vector<BYTE> b(reinterpret_cast<const BYTE*>(&record), reinterpret_cast<const BYTE*>(&record) + sizeof(record));
    if (extra < 0) b.resize(b.size() + extra);
    else b.insert(b.end(), extra, 0);
    return b;
  };
  const MatchMsgScore score{MATCH_MSGID_SCORE, {4, 4}, 2.0f, 0.0f, 0};
  const MatchMsgPositions positions{MATCH_MSGID_POSITIONS, 1, 2, 3, 4, 5, 6};
  const MatchMsgObjectPos object{MATCH_MSGID_OBJECTPOS, 0, 1, 2};
  const MatchMsgPuck puck{MATCH_MSGID_PUCK, 1, 2, 3, 1, 0};
  const MatchMsgPlayTo playTo{MATCH_MSGID_PLAYTO, 9};
  const DWORD ready = MATCH_MSGID_READY;
  const Case cases[] = {
      {"empty", {}},
      {"shorter than an id", {1, 0, 0}},
      {"score short", bytesOf(score, -1)},
      {"score oversized", bytesOf(score, 4)},
      {"positions short", bytesOf(positions, -4)},
      {"object short", bytesOf(object, -1)},
      {"puck oversized", bytesOf(puck, 1)},
      {"play-to short", bytesOf(playTo, -4)},
      {"ready oversized", bytesOf(ready, 4)},
      {"unknown id", bytesOf(MatchMsgPlayTo{0x77, 9}, 0)},
      {"request code as an id", bytesOf(MatchMsgObjectPos{MATCH_REQ_PUCKPOS, 0, 1, 2}, 0)},
      {"goal event out of range", bytesOf(MatchMsgScore{MATCH_MSGID_SCORE, {1, 1}, 0, 0, 3}, 0)},
      {"shot clock not a number", bytesOf(MatchMsgScore{MATCH_MSGID_SCORE, {1, 1}, nan, 0, 0}, 0)},
      {"mallet at infinity", bytesOf(MatchMsgPositions{MATCH_MSGID_POSITIONS, 1, 2, 3, inf, 5, 6}, 0)},
      {"object not a number", bytesOf(MatchMsgObjectPos{MATCH_MSGID_OBJECTPOS, 2, nan, 0}, 0)},
      {"puck direction at infinity", bytesOf(MatchMsgPuck{MATCH_MSGID_PUCK, 1, 2, 3, -inf, 0}, 0)},
      {"play to nothing", bytesOf(MatchMsgPlayTo{MATCH_MSGID_PLAYTO, 0}, 0)},
      {"play to too many", bytesOf(MatchMsgPlayTo{MATCH_MSGID_PLAYTO, 22}, 0)},
  };
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Receive(c.bytes.empty() ? nullptr : c.bytes.data(), static_cast<DWORD>(c.bytes.size())), S_OK);
    EXPECT_EQ(Snapshot(), before);
  }
  EXPECT_TRUE(TakeNotices().empty());
}

TEST_F(MatchProtocol, MissingSceneObjectsAreSkipped) {
  g_nMalletObject[1] = 10000;
  g_nPuckObject = -1;
  const MatchMsgPositions m{MATCH_MSGID_POSITIONS, 1, -20, 3, 40, 5, 6};
  Receive(&m, sizeof(m));
  EXPECT_EQ(Object(1).m_vPosition, D3DXVECTOR3(1.0f, 5.0f, -20.0f));
  SendMatchMessage(MATCH_REQ_PUCKPOS);
  ASSERT_EQ(peer.sent.size(), 1u);
  MatchMsgObjectPos sent;
  std::memcpy(&sent, peer.sent[0].data(), sizeof(sent));
  EXPECT_EQ(sent.m_fX, 0.0f);
  EXPECT_EQ(sent.m_fZ, 0.0f);
}

TEST_F(MatchProtocol, PlayerRecordsAndCountFollowCreationAndDestruction) {
  g_lPlayerCount = 0;
  DPNMSG_CREATE_PLAYER create{sizeof(create), 0x11, nullptr};
  ASSERT_EQ(HandlePeerMessage(nullptr, DPN_MSGID_CREATE_PLAYER, &create), S_OK);
  auto* host = static_cast<NetPlayerContext*>(create.pvPlayerContext);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->m_lRefs, 1);
  EXPECT_EQ(host->m_dpnid, 0x11u);
  EXPECT_EQ(host->m_dwPlayerFlags, DPNPLAYER_HOST);
  EXPECT_EQ(host->m_lSlot, 0);
  EXPECT_STREQ(host->m_szPlayer, "Silverado Pla");  // cut to 13 characters
  EXPECT_EQ(g_lPlayerCount, 1);

  peer.name = L"G\u00f6ld";
  peer.playerFlags = 0;
  DPNMSG_CREATE_PLAYER create2{sizeof(create2), 0x22, nullptr};
  ASSERT_EQ(HandlePeerMessage(nullptr, DPN_MSGID_CREATE_PLAYER, &create2), S_OK);
  auto* guest = static_cast<NetPlayerContext*>(create2.pvPlayerContext);
  ASSERT_NE(guest, nullptr);
  EXPECT_STREQ(guest->m_szPlayer, "G\xf6ld");  // as the wizard converts names
  EXPECT_EQ(g_lPlayerCount, 2);

  // A record that another holder (the staging area) still references loses both.
  guest->m_lRefs = 2;
  DPNMSG_DESTROY_PLAYER destroy{sizeof(destroy), 0x22, guest, 0};
  HandlePeerMessage(nullptr, DPN_MSGID_DESTROY_PLAYER, &destroy);
  EXPECT_EQ(g_lPlayerCount, 1);
  DPNMSG_DESTROY_PLAYER destroyHost{sizeof(destroyHost), 0x11, host, 0};
  HandlePeerMessage(nullptr, DPN_MSGID_DESTROY_PLAYER, &destroyHost);
  EXPECT_EQ(g_lPlayerCount, 0);
  // A player whose creation failed has no record: the notice still goes, the count stays.
  DPNMSG_DESTROY_PLAYER unknown{sizeof(unknown), 0x33, nullptr, 0};
  HandlePeerMessage(nullptr, DPN_MSGID_DESTROY_PLAYER, &unknown);
  EXPECT_EQ(g_lPlayerCount, 0);
  EXPECT_EQ(TakeNotices(), std::vector<WPARAM>(3, GAMENOTIFY_PEER_LEFT));
}

TEST_F(MatchProtocol, AFailedPeerInformationQueryMakesNoRecord) {
  g_lPlayerCount = 0;
  peer.infoResult = DPNERR_INVALIDPLAYER;
  user_hooks::RecordMessageBoxes(true);
  DPNMSG_CREATE_PLAYER create{sizeof(create), 0x11, nullptr};
  EXPECT_EQ(HandlePeerMessage(nullptr, DPN_MSGID_CREATE_PLAYER, &create), DPNERR_INVALIDPLAYER);
  EXPECT_EQ(create.pvPlayerContext, nullptr);
  EXPECT_EQ(g_lPlayerCount, 0);
  const auto boxes = user_hooks::MessageBoxCalls();
  user_hooks::RecordMessageBoxes(false);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("GetPeerInfo"), std::string::npos);
}

// Received records wait for the main thread, which applies them whole and in order; what
// is still waiting when the session closes is dropped.
TEST_F(MatchProtocol, ReceivedRecordsWaitForTheMainThreadAndApplyInOrder) {
  const std::string before = Snapshot();
  const MatchMsgObjectPos first{MATCH_MSGID_OBJECTPOS, 2, 1.0f, 1.0f};
  const MatchMsgPuck puck{MATCH_MSGID_PUCK, 2.0f, 2.0f, 5.0f, 1.0f, 0.0f};
  const MatchMsgObjectPos last{MATCH_MSGID_OBJECTPOS, 2, 3.0f, -3.0f};
  const MatchMsgPlayTo playTo{MATCH_MSGID_PLAYTO, 9};
  Deliver(&first, sizeof(first));
  Deliver(&puck, sizeof(puck));
  Deliver(&last, sizeof(last));
  Deliver(&playTo, sizeof(playTo));
  EXPECT_EQ(Snapshot(), before);
  ApplyReceivedMatchMessages();
  EXPECT_EQ(Object(3).m_vPosition, D3DXVECTOR3(3.0f, 5.0f, -3.0f));
  EXPECT_EQ(g_fPuckSpeed, 5.0f);
  EXPECT_EQ(g_nPlayTo, 9);

  const std::string applied = Snapshot();
  const MatchMsgScore score{MATCH_MSGID_SCORE, {3, 1}, 1.0f, 0.0f, GOALEVENT_NONE};
  Deliver(&score, sizeof(score));
  g_pPeer = nullptr;  // the session closes before the next frame
  ApplyReceivedMatchMessages();
  g_pPeer = &peer;
  ApplyReceivedMatchMessages();
  EXPECT_EQ(Snapshot(), applied);
}

// A network thread delivering positions while the main thread applies and reads them: the
// main thread never sees part of one record beside part of another.
TEST_F(MatchProtocol, TheMainThreadNeverSeesHalfARecord) {
  constexpr int kRecords = 3000;
  for (int i = 1; i <= 3; ++i) g_GameApp.m_aObjects[i].m_vPosition = D3DXVECTOR3(0, 0, -20.0f);
  std::atomic<bool> done{false};
  std::thread network([&done] {
    for (int k = 1; k <= kRecords; ++k) {
      const float v = static_cast<float>(k) * 0.01f;
      const MatchMsgPositions m{MATCH_MSGID_POSITIONS, v, -20.0f - v, 0.0f, 20.0f, v, -20.0f - v};
      Deliver(&m, sizeof(m));
    }
    done = true;
  });
  int mixed = 0;
  while (!done) {
    ApplyReceivedMatchMessages();
    // The host's face-off record places SILVER's mallet and the puck.
    const float v = Object(1).m_vPosition.x;
    for (int i : {1, 3})
      if (Object(i).m_vPosition.x != v || Object(i).m_vPosition.z != -20.0f - v) ++mixed;
  }
  network.join();
  ApplyReceivedMatchMessages();
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(Object(3).m_vPosition.z, -20.0f - static_cast<float>(kRecords) * 0.01f);
}

// The connect wizard and a guest's staging area beside the handler, as during the set-up.
class SetupHandlers : public MatchProtocol {
 protected:
  void SetUp() override {
    MatchProtocol::SetUp();
    g_pNetConnect = new CNetConnect(nullptr, "Title", &g_guidApplication);
    g_pStage = new CMultiplayerStage(nullptr, "Title");
    ASSERT_EQ(g_pStage->AttachPeer(&peer), S_OK);
  }
  void TearDown() override {
    g_pStage->ReleaseStageData();
    delete g_pStage;
    g_pStage = nullptr;
    delete g_pNetConnect;
    g_pNetConnect = nullptr;
    MatchProtocol::TearDown();
  }
  NetPlayerContext* Create(DPNID id) {
    DPNMSG_CREATE_PLAYER create{sizeof(create), id, nullptr};
    EXPECT_EQ(HandlePeerMessage(nullptr, DPN_MSGID_CREATE_PLAYER, &create), S_OK);
    return static_cast<NetPlayerContext*>(create.pvPlayerContext);
  }
  void Destroy(NetPlayerContext* player) {
    DPNMSG_DESTROY_PLAYER destroy{sizeof(destroy), player->m_dpnid, player, 0};
    HandlePeerMessage(nullptr, DPN_MSGID_DESTROY_PLAYER, &destroy);
  }
};

TEST_F(SetupHandlers, EveryMessageReachesTheWizardAndTheStagingAreaWhichMayKeepTheBuffer) {
  g_lPlayerCount = 0;
  NetPlayerContext* host = Create(0x11);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->m_lRefs, 2);  // the staging area holds one
  EXPECT_EQ(g_pStage->m_dpnidHost, 0x11u);

  DPNMSG_CONNECT_COMPLETE complete{};
  complete.dwSize = sizeof(complete);
  complete.hResultCode = DPNERR_NOCONNECTION;
  EXPECT_EQ(HandlePeerMessage(nullptr, DPN_MSGID_CONNECT_COMPLETE, &complete), S_OK);
  EXPECT_EQ(g_pNetConnect->m_hrConnectComplete, DPNERR_NOCONNECTION);

  // The host's slot table is kept by the guest's staging area: the layer must leave the
  // buffer to it.
  StageDataMsg table{};
  table.m_dwType = STAGE_MSGID_SETSTAGEDATA;
  DPNMSG_RECEIVE receive{};
  receive.dwSize = sizeof(receive);
  receive.dpnidSender = 0x11;
  receive.pvPlayerContext = host;
  receive.pReceiveData = reinterpret_cast<BYTE*>(&table);
  receive.dwReceiveDataSize = sizeof(table);
  receive.hBufferHandle = 77;
  EXPECT_EQ(HandlePeerMessage(nullptr, DPN_MSGID_RECEIVE, &receive), DPNSUCCESS_PENDING);
  EXPECT_EQ(g_pStage->m_pStageDataMsg, &table);
  // An in-match record goes past the staging area, which keeps nothing of it.
  const MatchMsgPlayTo playTo{MATCH_MSGID_PLAYTO, 4};
  EXPECT_EQ(Receive(&playTo, sizeof(playTo)), S_OK);
  EXPECT_EQ(g_nPlayTo, 4);
  g_pStage->ReleaseStageData();
  Destroy(host);
}

// A player leaving while the staging area is attached loses one reference here and one in
// the staging area; after the staging area has detached this handler drops both. A third
// reference, held by the test, shows that exactly two went.
TEST_F(SetupHandlers, ALeavingPlayerLosesTheStagingAreasReferenceExactlyOnce) {
  for (const bool attached : {true, false}) {
    SCOPED_TRACE(attached ? "attached" : "detached");
    g_pStage->AttachPeer(&peer);
    NetPlayerContext* player = Create(0x22);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->m_lRefs, 2);
    player->m_lRefs++;
    if (!attached) {  // the staging dialog's end
      g_pStage->m_bActive = FALSE;
      g_pStage->m_pPeer = nullptr;
    }
    Destroy(player);
    EXPECT_EQ(player->m_lRefs, 1);
    EXPECT_TRUE(ReleasePlayerContext(player));
  }
  // Without the extra reference the record goes once, by the last release.
  g_pStage->AttachPeer(&peer);
  Destroy(Create(0x33));
  EXPECT_EQ(TakeNotices(), std::vector<WPARAM>(3, GAMENOTIFY_PEER_LEFT));
}

}  // namespace
