// Outside input: random datagrams at a listening host, on its session port and its
// enumeration port, and a connection of our own kind that sends garbage. The host
// keeps working and serves a real guest afterwards.
#include <enet/enet.h>

#include <random>

#include "internal.h"
#include "session_test.h"

using namespace dplay8_test;

namespace {

void SendDatagram(uint16_t port, const std::vector<uint8_t>& bytes) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  close(fd);
}

TEST(Garbage, RandomPacketsNeverHurtAListeningHost) {
  CoInitialize(nullptr);
  uint16_t enumPort = FreePort(), port = FreePort();
  DPlay8SetEnumPortForTests(enumPort);
  DPlay8SetTimeoutForTests(1000);
  TestPeer host;
  host.Create(L"Silver");
  DPN_APPLICATION_DESC d = Desc(L"Session", 4);
  IDirectPlay8Address* dev = NewAddress(nullptr, port);
  ASSERT_EQ(S_OK, host.peer->Host(&d, &dev, 1, nullptr, nullptr, nullptr, 0));
  dev->Release();

  std::mt19937 rng(1234);
  auto randomBytes = [&](size_t n) {
    std::vector<uint8_t> b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
  };
  // Plain noise, and noise behind the query and reply magic words.
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> b = randomBytes(rng() % 200);
    if (i % 3 == 1 && b.size() >= 4) std::memcpy(b.data(), "DPQ8", 4);
    if (i % 3 == 2 && b.size() >= 4) std::memcpy(b.data(), "DPR8", 4);
    SendDatagram(i % 2 ? port : enumPort, b);
  }

  // A connection of our own kind whose packets break the protocol in every way.
  ENetHost* raw = enet_host_create(nullptr, 1, 2, 0, 0);
  ASSERT_NE(nullptr, raw);
  for (int round = 0; round < 12; ++round) {
    ENetAddress a{};
    enet_address_set_host(&a, "127.0.0.1");
    a.port = port;
    ENetPeer* p = enet_host_connect(raw, &a, 2, dplay8::kConnectMagic);
    ENetEvent ev;
    bool connected = false;
    for (int t = 0; t < 100 && !connected; ++t)
      if (enet_host_service(raw, &ev, 10) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
    ASSERT_TRUE(connected);
    for (int k = 0; k < 10; ++k) {
      std::vector<uint8_t> b = randomBytes(1 + rng() % 120);
      // Mostly a known packet type with a random body, sometimes a hello first.
      b[0] = static_cast<uint8_t>(1 + rng() % 10);
      if (round % 2 == 0 && k == 0) b[0] = dplay8::kPacketHello;
      ENetPacket* pkt = enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE);
      enet_peer_send(p, 1, pkt);
    }
    for (int t = 0; t < 20; ++t) enet_host_service(raw, &ev, 5);
    enet_peer_reset(p);
  }
  enet_host_destroy(raw);

  // The host still serves a real guest.
  TestPeer guest;
  guest.Create(L"Gold");
  DPN_APPLICATION_DESC jd = Desc(nullptr, 0);
  IDirectPlay8Address* addr = NewAddress(L"127.0.0.1", port);
  ASSERT_EQ(S_OK, guest.peer->Connect(&jd, addr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                      DPNCONNECT_SYNC));
  addr->Release();
  DPNID guestId = guest.LocalId();
  ASSERT_EQ(DPNSUCCESS_PENDING, guest.Send(DPNID_ALL_PLAYERS_GROUP, {5, 6}, DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK));
  Event e;
  ASSERT_TRUE(host.rec.WaitFor([](const Event& x) { return x.type == DPN_MSGID_RECEIVE && x.data == std::vector<uint8_t>{5, 6}; }, &e));
  EXPECT_EQ(guestId, e.id);
  host.Destroy();
  guest.Destroy();
  DPlay8SetTimeoutForTests(0);
  CoUninitialize();
}

}  // namespace
