// Two peers in one process over 127.0.0.1: hosting, enumeration, joining, players,
// messages, information, descriptions and the ends of a session.
#include <cstring>
#include <random>

#include "../support/wait_until.h"
#include "session_test.h"

using namespace dplay8_test;

namespace {

// Runs a host and a guest in one process and checks what the peer interface returns against what
// each side's recorder logged. Calls are made on the test thread while messages arrive on other
// threads, so a test waits for an event before it relies on its effect. Waiting does not consume
// events: the search begins at the oldest one, so a match has to tell its event from earlier ones,
// or the record has to be cleared first. Tests that need a joined pair begin with StartSession,
// which fills in hostId and guestId; the others build only the part they examine.
TEST_F(Session, PlayersAreCreatedOnBothSidesWithTheirNamesFlagsAndContexts) {
  StartSession();
  struct Case {
    TestPeer* side;
    DPNID id;
    const wchar_t* name;
    DWORD flags;
    // The context the message carried before the recorder replaced it. Only a side's own player
    // brings the pointer given to Host or Connect; the remote player arrives with null.
    void* givenContext;
  } cases[] = {
      {&host, hostId, L"Silver", DPNPLAYER_LOCAL | DPNPLAYER_HOST, &hostContext},
      {&host, guestId, L"Gold", 0, nullptr},
      {&guest, guestId, L"Gold", DPNPLAYER_LOCAL, &guestContext},
      {&guest, hostId, L"Silver", DPNPLAYER_HOST, nullptr},
  };
  for (auto& c : cases) {
    Event e;
    ASSERT_TRUE(c.side->rec.WaitFor([&](const Event& x) { return x.type == DPN_MSGID_CREATE_PLAYER && x.id == c.id; }, &e));
    EXPECT_EQ(c.name, e.name);
    EXPECT_EQ(c.flags, e.playerFlags);
    EXPECT_EQ(c.givenContext, e.context);
    // The player counts as created once the handler has returned with its context.
    void* ctx = nullptr;
    // The event is recorded before the handler returns, so having seen it is not enough and the
    // lookup has to be polled.
    EXPECT_TRUE(WaitUntil([&] { return c.side->peer->GetPlayerContext(c.id, &ctx, 0) == S_OK; }));
    EXPECT_EQ(Recorder::ContextFor(c.id), ctx);
  }
  EXPECT_NE(hostId, guestId);
  EXPECT_NE(0u, guestId);
  // The local player's creation comes first, and nothing runs on the caller's thread.
  EXPECT_EQ(guestId, guest.rec.Events().front().id);
  for (TestPeer* side : {&host, &guest})
    for (auto& e : side->rec.Events()) EXPECT_NE(std::this_thread::get_id(), e.thread);
}

TEST_F(Session, MessagesReachTheirTargetsWithTheGuaranteeAndLoopbackAsked) {
  StartSession();
  struct Case {
    TestPeer* from;
    DPNID to;
    DWORD flags;
    // A group send also comes back to its sender unless DPNSEND_NOLOOPBACK is set, which is why
    // the guest's first row expects both sides and its second only the host.
    bool hostGets, guestGets;
  } cases[] = {
      {&guest, DPNID_ALL_PLAYERS_GROUP, DPNSEND_GUARANTEED, true, true},
      {&guest, DPNID_ALL_PLAYERS_GROUP, DPNSEND_NOLOOPBACK, true, false},
      {&host, DPNID_ALL_PLAYERS_GROUP, DPNSEND_NOLOOPBACK | DPNSEND_GUARANTEED, false, true},
      {&host, DPNID_ALL_PLAYERS_GROUP, 0, true, true},
      {&host, 0, DPNSEND_GUARANTEED, false, true},  // to the guest's id (filled in below)
      {&guest, 0, 0, true, false},                  // to the host's id
      {&host, 0, DPNSEND_SYNC, true, false},        // to itself
  };
  // These rows are patched by index, so a row inserted above them shifts all three assignments.
  cases[4].to = guestId;
  cases[5].to = hostId;
  cases[6].to = hostId;
  uint8_t tag = 1;
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << int(tag));
    // Length and content both follow the tag: case 1 sends 301 bytes of value 1, case 2 sends 302
    // bytes of value 2. A late message from one case therefore cannot satisfy another.
    std::vector<uint8_t> msg(300 + tag, tag);
    HRESULT hr = c.from->Send(c.to, msg, c.flags);
    // A synchronous send reports its final result; the others only report that they were queued.
    EXPECT_EQ((c.flags & DPNSEND_SYNC) ? S_OK : DPNSUCCESS_PENDING, hr);
    DPNID sender = c.from == &host ? hostId : guestId;
    for (TestPeer* side : {&host, &guest}) {
      bool expected = side == &host ? c.hostGets : c.guestGets;
      auto match = [&](const Event& e) { return e.type == DPN_MSGID_RECEIVE && !e.data.empty() && e.data[0] == tag; };
      Event e;
      // Absence can only be shown by waiting the time out, so unexpected deliveries get a short
      // 300 ms while expected ones may take up to 3 s.
      bool got = side->rec.WaitFor(match, &e, expected ? 3000 : 300);
      EXPECT_EQ(expected, got) << (side == &host ? "host" : "guest");
      if (got) {
        EXPECT_EQ(msg, e.data);
        EXPECT_EQ(sender, e.id);
        EXPECT_EQ(Recorder::ContextFor(sender), e.context);
      }
    }
    ++tag;
  }
  // Every asynchronous send completes.
  EXPECT_TRUE(host.rec.WaitType(DPN_MSGID_SEND_COMPLETE));
  // An id that belongs to no player is refused by the call itself instead of failing later in a
  // completion.
  EXPECT_EQ(DPNERR_INVALIDPLAYER, host.Send(0x7777, {1}, 0));
}

TEST_F(Session, AKeptBufferStaysValidUntilItIsReturned) {
  StartSession();
  // Has to be set before the send: the handler reads it on arrival and then answers
  // DPNSUCCESS_PENDING, which leaves the buffer with the application.
  guest.rec.keepBuffers = true;
  ASSERT_EQ(DPNSUCCESS_PENDING, host.Send(guestId, std::vector<uint8_t>(64, 0xAB), DPNSEND_GUARANTEED));
  Event kept;
  ASSERT_TRUE(guest.rec.WaitType(DPN_MSGID_RECEIVE, &kept));
  // More traffic meanwhile must not touch the kept bytes.
  for (int i = 0; i < 20; ++i) host.Send(guestId, std::vector<uint8_t>(64, static_cast<uint8_t>(i)), DPNSEND_GUARANTEED);
  // Guaranteed messages arrive in order by default, so seeing the last value, 19, means the other
  // nineteen have come through too. The kept value 0xAB lies outside 0 to 19 and cannot be
  // confused with them.
  ASSERT_TRUE(guest.rec.WaitFor([](const Event& e) { return e.type == DPN_MSGID_RECEIVE && e.data[0] == 19; }));
  // Compares through the original pointer. The copy in kept.data would stay equal even if the
  // layer had reused the memory.
  EXPECT_EQ(0, std::memcmp(kept.pointer, std::vector<uint8_t>(64, 0xAB).data(), 64));
  EXPECT_EQ(S_OK, guest.peer->ReturnBuffer(kept.handle, 0));
  // The first return uses up the handle, so a second one is refused just like a number that was
  // never handed out.
  EXPECT_EQ(DPNERR_INVALIDHANDLE, guest.peer->ReturnBuffer(kept.handle, 0));
  EXPECT_EQ(DPNERR_INVALIDHANDLE, guest.peer->ReturnBuffer(0x7FFFFFFF, 0));
}

TEST_F(Session, PeerInformationChangesReachEverySide) {
  StartSession();
  DPN_PLAYER_INFO info{};
  info.dwSize = sizeof(info);
  // Only the fields named by these flags are taken from the structure.
  info.dwInfoFlags = DPNINFO_NAME | DPNINFO_DATA;
  info.pwszName = const_cast<WCHAR*>(L"Gold Two");
  uint8_t data[3] = {7, 8, 9};
  info.pvData = data;
  info.dwDataSize = 3;
  ASSERT_EQ(S_OK, guest.peer->SetPeerInfo(&info, nullptr, nullptr, DPNSETPEERINFO_SYNC));
  // The guest is included because the peer that made the change is notified as well.
  for (TestPeer* side : {&host, &guest}) {
    Event e;
    ASSERT_TRUE(side->rec.WaitType(DPN_MSGID_PEER_INFO, &e));
    EXPECT_EQ(guestId, e.id);
    EXPECT_EQ(Recorder::ContextFor(guestId), e.context);
    DWORD size = 0;
    // A null buffer with size 0 asks for the space needed; the name and data are stored behind the
    // structure, so its size alone would not do.
    ASSERT_EQ(DPNERR_BUFFERTOOSMALL, side->peer->GetPeerInfo(guestId, nullptr, &size, 0));
    std::vector<uint8_t> buf(size);
    auto* got = reinterpret_cast<DPN_PLAYER_INFO*>(buf.data());
    got->dwSize = DPN_PLAYER_INFO_SIZE32;  // the 32-bit layout's size is taken too
    // A separate variable, so that size still holds the full requirement for the call that must
    // succeed.
    DWORD small = size - 1;
    EXPECT_EQ(DPNERR_BUFFERTOOSMALL, side->peer->GetPeerInfo(guestId, got, &small, 0));
    ASSERT_EQ(S_OK, side->peer->GetPeerInfo(guestId, got, &size, 0));
    EXPECT_STREQ(L"Gold Two", got->pwszName);
    ASSERT_EQ(3u, got->dwDataSize);
    EXPECT_EQ(0, std::memcmp(data, got->pvData, 3));
  }
  {  // a structure size the layer does not know
    // Far more room than needed, so the refusal can only come from the dwSize field and not from a
    // short buffer.
    DWORD size = 4096;
    std::vector<uint8_t> buf(size);
    reinterpret_cast<DPN_PLAYER_INFO*>(buf.data())->dwSize = 5;
    EXPECT_EQ(DPNERR_INVALIDPARAM, host.peer->GetPeerInfo(guestId, reinterpret_cast<DPN_PLAYER_INFO*>(buf.data()), &size, 0));
  }
}

TEST_F(Session, TheHostsDescriptionIsSharedAndItsLimitIsKept) {
  StartSession();
  // Asks for the size, then fetches the description. It returns void and hands its results out by
  // reference because a gtest ASSERT can only be used in a function returning void; a failure
  // leaves just this lambda.
  auto read = [](IDirectPlay8Peer* p, DPN_APPLICATION_DESC& out, std::wstring& name) {
    DWORD size = 0;
    ASSERT_EQ(DPNERR_BUFFERTOOSMALL, p->GetApplicationDesc(nullptr, &size, 0));
    std::vector<uint8_t> buf(size);
    auto* d = reinterpret_cast<DPN_APPLICATION_DESC*>(buf.data());
    d->dwSize = sizeof(DPN_APPLICATION_DESC);
    ASSERT_EQ(S_OK, p->GetApplicationDesc(d, &size, 0));
    // A shallow copy: its pointers refer to buf, which is gone on return. The name is therefore
    // copied on its own, and callers must read only plain values from out.
    out = *d;
    name = d->pwszSessionName;
  };
  DPN_APPLICATION_DESC d;
  std::wstring name;
  read(guest.peer, d, name);
  EXPECT_EQ(L"Brisk Harbor Evening", name);
  // StartHost allows two players by default and the host counts as one, so host and guest fill the
  // session.
  EXPECT_EQ(2u, d.dwMaxPlayers);
  EXPECT_EQ(2u, d.dwCurrentPlayers);
  EXPECT_TRUE(d.guidApplication == kAppGuid);

  // A full session refuses a third player.
  TestPeer third;
  // The refusal arrives in the connect completion, whose result Join passes on.
  EXPECT_EQ(DPNERR_SESSIONFULL, Join(third, L"Third"));

  DPN_APPLICATION_DESC wider = Desc(L"Wider", 3);
  EXPECT_EQ(DPNERR_NOTHOST, guest.peer->SetApplicationDesc(&wider, 0));
  // A limit of 1 lies below the two players already present, so even the host may not set it.
  DPN_APPLICATION_DESC tooSmall = Desc(L"Small", 1);
  EXPECT_EQ(DPNERR_INVALIDPARAM, host.peer->SetApplicationDesc(&tooSmall, 0));
  ASSERT_EQ(S_OK, host.peer->SetApplicationDesc(&wider, 0));
  // The new description reaches the guest some time later, so it is read again every 20 ms, for
  // about 2 s at most, until the name changes.
  for (int i = 0; i < 100 && name != L"Wider"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    read(guest.peer, d, name);
  }
  EXPECT_EQ(L"Wider", name);
  EXPECT_EQ(3u, d.dwMaxPlayers);
  // Join calls Create, which overwrites the peer pointer, so the refused object has to be closed
  // and released first.
  third.Destroy();
  EXPECT_EQ(S_OK, Join(third, L"Third"));
  // The third player reaches the guest through the host.
  DPNID thirdId = third.LocalId();
  EXPECT_TRUE(guest.rec.WaitFor([&](const Event& e) { return e.type == DPN_MSGID_CREATE_PLAYER && e.id == thirdId; }));
  ASSERT_EQ(DPNSUCCESS_PENDING, third.Send(guestId, {42}, DPNSEND_GUARANTEED));
  Event e;
  ASSERT_TRUE(guest.rec.WaitFor([](const Event& x) { return x.type == DPN_MSGID_RECEIVE && x.data == std::vector<uint8_t>{42}; }, &e));
  EXPECT_EQ(thirdId, e.id);
  // The message was addressed to the guest alone, so the host's application must not see it.
  EXPECT_FALSE(host.rec.WaitFor([](const Event& x) { return x.type == DPN_MSGID_RECEIVE && x.data == std::vector<uint8_t>{42}; }, nullptr, 200));
}

TEST_F(Session, SynchronousConnectAndConnectToNobody) {
  StartHost();
  // With DPNCONNECT_SYNC Join returns the result of Connect directly and skips its own check of
  // the completion; the next line shows that the message is sent all the same.
  EXPECT_EQ(S_OK, Join(guest, L"Gold", DPNCONNECT_SYNC));
  EXPECT_TRUE(guest.rec.WaitType(DPN_MSGID_CONNECT_COMPLETE));
  guest.Destroy();
  // Join reads this member for its target, so changing it is enough to aim the next attempt at an
  // unused port.
  port = FreePort();  // nobody listens there
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DPNERR_NORESPONSE, Join(guest, L"Gold"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(Session, AVanishedGuestIsDestroyedAtTheHost) {
  StartSession();
  // Cuts the guest off without a Close, so the host has only the silence to go by and must report
  // a lost connection.
  DPlay8SuspendNetworkForTests(guest.peer, true);
  Event e;
  auto start = std::chrono::steady_clock::now();
  // Waits longer than the 3 s allowed below, so a slow detection fails as slow and not as missing.
  ASSERT_TRUE(host.rec.WaitFor([&](const Event& x) { return x.type == DPN_MSGID_DESTROY_PLAYER && x.id == guestId; }, &e, 4000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(static_cast<DWORD>(DPNDESTROYPLAYERREASON_CONNECTIONLOST), e.reason);
  EXPECT_EQ(Recorder::ContextFor(guestId), e.context);
  // Once the player has been destroyed its id is no longer accepted as a target.
  EXPECT_EQ(DPNERR_INVALIDPLAYER, host.Send(guestId, {1}, 0));
}

TEST_F(Session, AVanishedHostEndsTheGuestsSession) {
  StartSession();
  DPlay8SuspendNetworkForTests(host.peer, true);
  Event e;
  ASSERT_TRUE(guest.rec.WaitType(DPN_MSGID_TERMINATE_SESSION, &e, 4000));
  EXPECT_EQ(DPNERR_CONNECTIONLOST, e.hr);
  // The guest loses its own player too, not only the host's. The order of the two is not checked,
  // since each wait searches the whole record.
  for (DPNID id : {hostId, guestId})
    EXPECT_TRUE(guest.rec.WaitFor([&](const Event& x) { return x.type == DPN_MSGID_DESTROY_PLAYER && x.id == id; }));
  EXPECT_EQ(DPNERR_NOCONNECTION, guest.Send(DPNID_ALL_PLAYERS_GROUP, {1}, 0));
  // Lifted before TearDown closes the host.
  DPlay8SuspendNetworkForTests(host.peer, false);
}

TEST_F(Session, TerminateSessionReachesTheGuestWithItsData) {
  StartSession();
  uint8_t bye[4] = {'b', 'y', 'e', 0};
  // Tried first on purpose: the refused call must leave the session running, or the host's own
  // call below could not succeed.
  EXPECT_EQ(DPNERR_NOTHOST, guest.peer->TerminateSession(bye, 4, 0));
  ASSERT_EQ(S_OK, host.peer->TerminateSession(bye, 4, 0));
  Event e;
  ASSERT_TRUE(guest.rec.WaitType(DPN_MSGID_TERMINATE_SESSION, &e));
  EXPECT_EQ(DPNERR_HOSTTERMINATEDSESSION, e.hr);
  // All four bytes are compared, the closing zero included, since the data is a block of bytes and
  // not a string.
  EXPECT_EQ(std::vector<uint8_t>(bye, bye + 4), e.data);
  EXPECT_TRUE(host.rec.WaitType(DPN_MSGID_TERMINATE_SESSION));
  // Every player ends on both sides, each once, with the context it was given.
  for (TestPeer* side : {&host, &guest})
    for (DPNID id : {hostId, guestId}) {
      Event d;
      ASSERT_TRUE(side->rec.WaitFor([&](const Event& x) { return x.type == DPN_MSGID_DESTROY_PLAYER && x.id == id; }, &d));
      EXPECT_EQ(Recorder::ContextFor(id), d.context);
    }
}

TEST_F(Session, AHostThatClosesEndsTheGuestsSessionAtOnce) {
  StartSession();
  // An orderly close, unlike the suspended network above: the result code tells the two apart, as
  // a vanished host gives DPNERR_CONNECTIONLOST.
  host.peer->Close(0);
  Event e;
  ASSERT_TRUE(guest.rec.WaitType(DPN_MSGID_TERMINATE_SESSION, &e, 3000));
  EXPECT_EQ(DPNERR_HOSTTERMINATEDSESSION, e.hr);  // told, not left to time out
}

TEST_F(Session, DestroyPeerDropsOneGuest) {
  StartSession();
  ASSERT_EQ(S_OK, host.peer->DestroyPeer(guestId, nullptr, 0, 0));
  Event e;
  ASSERT_TRUE(host.rec.WaitFor([&](const Event& x) { return x.type == DPN_MSGID_DESTROY_PLAYER && x.id == guestId; }, &e));
  EXPECT_EQ(static_cast<DWORD>(DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER), e.reason);
  // The dropped guest sees the end of its session, with the same code as when the host ends it for
  // everybody.
  ASSERT_TRUE(guest.rec.WaitType(DPN_MSGID_TERMINATE_SESSION, &e));
  EXPECT_EQ(DPNERR_HOSTTERMINATEDSESSION, e.hr);
}

TEST_F(Session, CloseEndsEveryPlayerBeforeItReturnsAndTheHostSeesTheGuestLeave) {
  StartSession();
  guest.peer->Close(0);
  // Read without any wait: Close may return only after the handler has seen each player end, so
  // the events must be here already.
  auto events = guest.rec.Events();
  std::vector<DPNID> destroyed;
  for (auto& e : events)
    if (e.type == DPN_MSGID_DESTROY_PLAYER) destroyed.push_back(e.id);
  // Comparing the whole list also proves that each player was destroyed exactly once.
  EXPECT_EQ((std::vector<DPNID>{hostId, guestId}), destroyed);  // the local player last
  Event e;
  // This wait also clears the way for Rejoin: the session takes two players, so the guest's old
  // place has to be given up first.
  ASSERT_TRUE(host.rec.WaitFor([&](const Event& x) { return x.type == DPN_MSGID_DESTROY_PLAYER && x.id == guestId; }, &e));
  EXPECT_EQ(static_cast<DWORD>(DPNDESTROYPLAYERREASON_NORMAL), e.reason);
  // A closed peer can be initialised and used again.
  EXPECT_EQ(S_OK, Rejoin(guest));
}

// Adds nothing to the fixture; the separate name only gives these tests a suite of their own.
class Enumeration : public Session {};

TEST_F(Enumeration, HostsAnswerWithTheirDescriptionAndAddress) {
  StartHost();
  guest.Create(L"Gold");
  int enumContext = 0;
  struct Case {
    const wchar_t* host;
    DWORD port;  // 0: the enumeration port; else the session port
    GUID app;
    bool answered;
  } cases[] = {
      {L"127.0.0.1", 0, kAppGuid, true},
      {L"127.0.0.1", port, kAppGuid, true},
      {L"127.0.0.1", 0, GUID{}, true},  // no application named: every session answers
      {L"127.0.0.1", 0, GUID{1, 2, 3, {4}}, false},
  };
  for (auto& c : cases) {
    // The rows share one guest, so without this the waits below would find the completion of the
    // row before.
    guest.rec.Clear();
    DPN_APPLICATION_DESC d{};
    d.dwSize = sizeof(d);
    d.guidApplication = c.app;
    IDirectPlay8Address* addr = NewAddress(c.host, c.port);
    DPNHANDLE h = 0;
    // Asks three times at 100 ms intervals and allows 300 ms for answers, so the search ends by
    // itself and reports S_OK even when nobody answered.
    ASSERT_EQ(DPNSUCCESS_PENDING, guest.peer->EnumHosts(&d, addr, nullptr, nullptr, 0, 3, 100, 300, &enumContext, &h, 0));
    addr->Release();
    Event done;
    ASSERT_TRUE(guest.rec.WaitType(DPN_MSGID_ASYNC_OP_COMPLETE, &done));
    EXPECT_EQ(h, done.handle);
    EXPECT_EQ(S_OK, done.hr);
    EXPECT_EQ(&enumContext, done.context);
    Event r;
    // A wait of 0 ms checks the record once. That is enough because the completion comes after any
    // answer.
    bool got = guest.rec.WaitType(DPN_MSGID_ENUM_HOSTS_RESPONSE, &r, 0);
    EXPECT_EQ(c.answered, got);
    if (!got) continue;
    EXPECT_EQ(L"Brisk Harbor Evening", r.name);
    EXPECT_EQ(1u, r.current);
    EXPECT_EQ(2u, r.max);
    EXPECT_EQ("127.0.0.1", r.host);
    // The answer names the session's port even when the question went to the enumeration port, so
    // its address can be used to connect.
    EXPECT_EQ(port, r.port);
    EXPECT_EQ(&enumContext, r.context);
  }
}

TEST_F(Enumeration, AnEndlessSearchRunsUntilCancelledAndItsAnswerLeadsToTheSession) {
  StartHost();
  guest.Create(L"Gold");
  IDirectPlay8Address* found = nullptr;
  // Installed before the search starts because the handler reads it without a lock.
  guest.rec.onEnumResponse = [&](DPNMSG_ENUM_HOSTS_RESPONSE* m) {
    // Takes an address of its own that outlives the message. Only the first answer is kept, since
    // each duplicate has to be released.
    if (!found) m->pAddressSender->Duplicate(&found);
  };
  DPN_APPLICATION_DESC d = Desc(nullptr, 0);
  IDirectPlay8Address* addr = NewAddress(L"127.0.0.1", 0);
  DPNHANDLE h = 0;
  // 0xFFFFFFFF as both count and time-out means no end, so only the cancel below can finish the
  // search.
  ASSERT_EQ(DPNSUCCESS_PENDING,
            guest.peer->EnumHosts(&d, addr, nullptr, nullptr, 0, 0xFFFFFFFF, 50, 0xFFFFFFFF, nullptr, &h,
                                  DPNENUMHOSTS_OKTOQUERYFORADDRESSING));
  addr->Release();
  ASSERT_TRUE(guest.rec.WaitFor([](const Event& e) { return e.type == DPN_MSGID_ENUM_HOSTS_RESPONSE; }));
  // 400 ms spans about eight of the 50 ms intervals, and none of them may end the search, although
  // answers have come in.
  EXPECT_FALSE(guest.rec.WaitType(DPN_MSGID_ASYNC_OP_COMPLETE, nullptr, 400));
  ASSERT_EQ(S_OK, guest.peer->CancelAsyncOperation(h, 0));
  Event done;
  ASSERT_TRUE(guest.rec.WaitType(DPN_MSGID_ASYNC_OP_COMPLETE, &done));
  EXPECT_EQ(DPNERR_USERCANCEL, done.hr);
  EXPECT_EQ(DPNERR_INVALIDHANDLE, guest.peer->CancelAsyncOperation(h + 1000, 0));
  // The handler stores the address before it records the answer under the lock, so the earlier
  // wait for that answer makes the value visible here.
  ASSERT_NE(nullptr, found);
  EXPECT_EQ(S_OK, guest.peer->Connect(&d, found, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                      DPNCONNECT_SYNC));
  found->Release();
}

TEST_F(Enumeration, WithoutAHostTheSearchBroadcastsOnlyWhenAllowed) {
  guest.Create(L"Gold");
  DPN_APPLICATION_DESC d = Desc(nullptr, 0);
  IDirectPlay8Address* nowhere = NewAddress(nullptr, 0);
  DPNHANDLE h = 0;
  // Nobody to ask here, so the answer is "search the local network", which the flag forbids.
  EXPECT_EQ(DPNERR_INVALIDHOSTADDRESS,
            guest.peer->EnumHosts(&d, nowhere, nullptr, nullptr, 0, 1, 100, 100, nullptr, &h,
                                  DPNENUMHOSTS_OKTOQUERYFORADDRESSING | DPNENUMHOSTS_NOBROADCASTFALLBACK));
  nowhere->Release();
  // The search was refused by the call itself, so no completion may follow.
  EXPECT_FALSE(guest.rec.WaitType(DPN_MSGID_ASYNC_OP_COMPLETE, nullptr, 100));
}

TEST_F(Session, ProviderAndItsCaps) {
  host.Create(L"Silver");
  DWORD size = 0, count = 0;
  // The first call only reports the size needed; the second fills the buffer and the count.
  ASSERT_EQ(DPNERR_BUFFERTOOSMALL, host.peer->EnumServiceProviders(nullptr, nullptr, nullptr, &size, &count, 0));
  std::vector<uint8_t> buf(size);
  auto* info = reinterpret_cast<DPN_SERVICE_PROVIDER_INFO*>(buf.data());
  ASSERT_EQ(S_OK, host.peer->EnumServiceProviders(nullptr, nullptr, info, &size, &count, 0));
  ASSERT_EQ(1u, count);
  EXPECT_STREQ(L"DirectPlay8 TCP/IP Service Provider", info->pwszName);
  EXPECT_TRUE(info->guid == CLSID_DP8SP_TCPIP);
  DPN_SP_CAPS caps{};
  caps.dwSize = 36;
  ASSERT_EQ(S_OK, host.peer->GetSPCaps(&CLSID_DP8SP_TCPIP, &caps, 0));
  EXPECT_GT(caps.dwDefaultEnumRetryInterval, 0u);
  // Not the identifier of the one provider listed, so its capabilities cannot be asked for.
  GUID other{9, 0, 0, {0}};
  EXPECT_EQ(DPNERR_DOESNOTEXIST, host.peer->GetSPCaps(&other, &caps, 0));
}

}  // namespace
