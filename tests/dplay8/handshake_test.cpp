// Joining and searching against hostile traffic: connections that never say hello, and
// answers to a search that come from elsewhere or carry a wrong token.
#include <enet/enet.h>

#include <atomic>
#include <cstdio>

#include "internal.h"
#include "session_test.h"
#include "wire.h"

using namespace dplay8_test;

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Opens ENet connections with the session's magic word, twenty a second, and never says
// hello; counts how many the host keeps alive at once. After stop, waits (at most 5 s)
// until the host has dropped every one of them.
struct HalfOpenFlood {
  std::atomic<bool> stop{false};
  int opened = 0, mostAlive = 0, alive = 0;
  long long drainMs = -1;

  void Run(uint16_t port) {
    ENetHost* raw = enet_host_create(nullptr, 64, 2, 0, 0);
    if (!raw) return;
    ENetAddress a{};
    enet_address_set_host(&a, "127.0.0.1");
    a.port = port;
    auto next = Clock::now();
    auto giveUp = Clock::now() + std::chrono::seconds(15);
    Clock::time_point stopped{};
    while (Clock::now() < giveUp) {
      if (!stop && Clock::now() >= next) {
        if (enet_host_connect(raw, &a, 2, dplay8::kConnectMagic)) ++opened;
        next += std::chrono::milliseconds(50);
      }
      if (stop && stopped == Clock::time_point{}) stopped = Clock::now();
      if (stop && alive == 0) {
        drainMs = MsSince(stopped);
        break;
      }
      if (stop && MsSince(stopped) > 5000) break;
      ENetEvent ev;
      while (enet_host_service(raw, &ev, 1) > 0) {
        if (ev.type == ENET_EVENT_TYPE_CONNECT) {
          ev.peer->data = &alive;
          mostAlive = std::max(mostAlive, ++alive);
        } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT && ev.peer->data) {
          ev.peer->data = nullptr;
          --alive;
        }
      }
    }
    enet_host_destroy(raw);
  }
};

TEST_F(Session, ARealGuestJoinsWhileHalfOpenConnectionsArrive) {
  StartHost();
  HalfOpenFlood flood;
  std::thread t([&] { flood.Run(port); });
  // Long enough for the flood to have taken every connection slot if nothing held it back.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  auto start = Clock::now();
  HRESULT hr = Join(guest, L"Gold");
  long long joinMs = MsSince(start);
  if (hr == S_OK) guestId = guest.LocalId();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  flood.stop = true;
  t.join();
  std::printf("half-open flood: %d connections opened (20 a second); guest join 0x%08lx after %lld ms; "
              "at most %d half-open alive at once; the rest dropped %lld ms after the flood\n",
              flood.opened, static_cast<unsigned long>(hr), joinMs, flood.mostAlive, flood.drainMs);
  EXPECT_EQ(S_OK, hr);
  EXPECT_LT(joinMs, 1500);
  // Four may wait from one address; one or two more may be in flight when the host counts.
  EXPECT_LE(flood.mostAlive, 6);
  EXPECT_GE(flood.drainMs, 0);
  EXPECT_LT(flood.drainMs, 3000);
  // The guest that got in stays in and is heard.
  ASSERT_EQ(S_OK, hr);
  ASSERT_EQ(DPNSUCCESS_PENDING, guest.Send(hostId, {9, 9}, DPNSEND_GUARANTEED));
  EXPECT_TRUE(host.rec.WaitFor([&](const Event& e) { return e.type == DPN_MSGID_RECEIVE && e.id == guestId; }));
}

TEST_F(Session, AGuestWhoseWelcomeIsLostOnceJoinsAndGetsTheHostsFirstMessagesAfterIt) {
  StartHost();
  // The host greets a new guest at once and unreliably, as the staging area does, so the
  // greetings overtake the welcome that has to be sent again.
  host.rec.OnEvent([&](const Event& e) {
    if (e.type != DPN_MSGID_CREATE_PLAYER || e.id == hostId) return;
    for (uint8_t i = 1; i <= 3; ++i) host.Send(e.id, {0x5A, i}, 0);
  });
  unsigned lost = DPlay8WelcomesLostForTests();
  DPlay8LoseNextWelcomeForTests();
  ASSERT_EQ(S_OK, Join(guest, L"Gold"));
  EXPECT_EQ(lost + 1, DPlay8WelcomesLostForTests());
  ASSERT_TRUE(guest.rec.WaitFor([](const Event& e) { return e.type == DPN_MSGID_RECEIVE && e.data.size() == 2 && e.data[1] == 3; }));
  std::vector<int> greetings;
  bool hostKnown = false;
  for (auto& e : guest.rec.Events()) {
    if (e.type == DPN_MSGID_CREATE_PLAYER && e.id == hostId) hostKnown = true;
    if (e.type == DPN_MSGID_RECEIVE) {
      EXPECT_TRUE(hostKnown) << "a message before its sender exists";
      EXPECT_EQ(hostId, e.id);
      greetings.push_back(e.data[1]);
    }
  }
  EXPECT_EQ((std::vector<int>{1, 2, 3}), greetings);
}

TEST_F(Session, CloseGivesUpOnAHandlerThatWaitsForTheClosingThread) {
  StartSession();
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, open = false, out = false;
  };
  auto gate = std::make_shared<Gate>();
  // The handler waits for something only the closing thread would do after Close.
  guest.rec.OnEvent([gate](const Event& e) {
    if (e.type != DPN_MSGID_RECEIVE) return;
    std::unique_lock<std::mutex> l(gate->m);
    if (gate->inside) return;  // the first one only
    gate->inside = true;
    gate->cv.notify_all();
    gate->cv.wait_for(l, std::chrono::seconds(20), [&] { return gate->open; });
    gate->out = true;
    gate->cv.notify_all();
  });
  ASSERT_EQ(DPNSUCCESS_PENDING, host.Send(guestId, {1}, DPNSEND_GUARANTEED));
  {
    std::unique_lock<std::mutex> l(gate->m);
    ASSERT_TRUE(gate->cv.wait_for(l, std::chrono::seconds(5), [&] { return gate->inside; }));
  }
  auto start = Clock::now();
  EXPECT_EQ(S_OK, guest.peer->Close(0));
  long long closeMs = MsSince(start);
  {
    std::lock_guard<std::mutex> l(gate->m);
    gate->open = true;
    gate->cv.notify_all();
  }
  EXPECT_LT(closeMs, 4000);
  // The object can be used again at once, while the old handler finishes.
  EXPECT_EQ(S_OK, Rejoin(guest));
  std::unique_lock<std::mutex> l(gate->m);
  EXPECT_TRUE(gate->cv.wait_for(l, std::chrono::seconds(5), [&] { return gate->out; }));
}

int BoundUdp(uint16_t& port) {
  int fd = LoopbackUdp(port);
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  return fd;
}

// Waits for one query at fd; its token and the searcher's address.
bool ReadQuery(int fd, uint32_t& token, sockaddr_in& from) {
  uint8_t buf[2048];
  socklen_t len = sizeof(from);
  ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 28 || std::memcmp(buf, "DPQ8", 4) != 0) return false;
  dplay8::Reader r(buf + 4, static_cast<size_t>(n) - 4);
  r.guid();
  token = r.u32();
  return r.ok();
}

void SendAnswer(int fd, const sockaddr_in& to, uint32_t token, const wchar_t* name) {
  dplay8::Writer w;
  w.bytes("DPR8", 4);
  w.u32(token);
  w.u32(0);
  w.u16(4000);
  w.u32(0);
  w.guid(GUID{7, 7, 7, {7}});
  w.guid(kAppGuid);
  w.u32(2);
  w.u32(1);
  w.wstr(name);
  sendto(fd, w.data().data(), w.data().size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

TEST_F(Session, ASearchForANamedHostTakesOnlyItsAnswersWithTheQuerysToken) {
  guest.Create(L"Gold");
  uint16_t namedPort = 0, otherPort = 0;
  int named = BoundUdp(namedPort), other = BoundUdp(otherPort);
  uint32_t tokens[2] = {};
  for (uint32_t& token : tokens) {
    guest.rec.Clear();
    DPN_APPLICATION_DESC d = Desc(nullptr, 0);
    IDirectPlay8Address* addr = NewAddress(L"127.0.0.1", namedPort);
    DPNHANDLE h = 0;
    ASSERT_EQ(DPNSUCCESS_PENDING, guest.peer->EnumHosts(&d, addr, nullptr, nullptr, 0, 0xFFFFFFFF, 200, 0xFFFFFFFF,
                                                        nullptr, &h, 0));
    addr->Release();
    sockaddr_in searcher{};
    ASSERT_TRUE(ReadQuery(named, token, searcher));
    EXPECT_NE(h, token);
    struct Case {
      int from;
      uint32_t token;
      const wchar_t* name;
    } cases[] = {
        {other, token, L"from another address"},
        {named, token ^ 1, L"a neighbouring token"},
        {named, token + 0x10000, L"another token"},
        {named, token, L"the named host"},  // last: once it is heard the others have been read
    };
    for (auto& c : cases) SendAnswer(c.from, searcher, c.token, c.name);
    ASSERT_TRUE(guest.rec.WaitType(DPN_MSGID_ENUM_HOSTS_RESPONSE));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::wstring> heard;
    for (auto& e : guest.rec.Events())
      if (e.type == DPN_MSGID_ENUM_HOSTS_RESPONSE) heard.push_back(e.name);
    EXPECT_EQ(std::vector<std::wstring>{L"the named host"}, heard);
    ASSERT_EQ(S_OK, guest.peer->CancelAsyncOperation(h, 0));
  }
  // Tokens are not counted up from one search to the next.
  EXPECT_GT(tokens[1] - tokens[0], 0x100u);
  close(named);
  close(other);
}

}  // namespace
