// The two sides of a session on a LAN, one process each, started by the LAN test inside
// its network namespaces: `lan_peer --gtest_filter=LanPeer.Host` (or Guest, or Nowhere).
#include <cstdio>

#include "session_test.h"

using namespace dplay8_test;

namespace {

const std::vector<uint8_t> kGuestHello{'g', 'u', 'e', 's', 't'};
const std::vector<uint8_t> kHostHello{'h', 'o', 's', 't'};

struct Com {
  Com() { CoInitialize(nullptr); }
  ~Com() { CoUninitialize(); }
};

// Starts an endless search of the local network: an empty host, which the layer takes as
// such when nobody is there to ask.
DPNHANDLE SearchTheLan(TestPeer& guest) {
  DPN_APPLICATION_DESC d = Desc(nullptr, 0);
  IDirectPlay8Address* nowhere = NewAddress(nullptr, 0);
  DPNHANDLE h = 0;
  EXPECT_EQ(DPNSUCCESS_PENDING, guest.peer->EnumHosts(&d, nowhere, nullptr, nullptr, 0, 0xFFFFFFFF, 250, 0xFFFFFFFF,
                                                      nullptr, &h, DPNENUMHOSTS_OKTOQUERYFORADDRESSING));
  nowhere->Release();
  return h;
}

// Hosts "LAN Table" on the provider's default ports and waits for a guest to join and
// greet it; answers the greeting.
TEST(LanPeer, Host) {
  Com com;
  TestPeer host;
  host.Create(L"Silver");
  DPN_APPLICATION_DESC d = Desc(L"LAN Table", 2);
  IDirectPlay8Address* dev = NewAddress(nullptr, 0);
  ASSERT_EQ(S_OK, host.peer->Host(&d, &dev, 1, nullptr, nullptr, nullptr, 0));
  dev->Release();
  DPNID hostId = host.LocalId();
  Event joined, hello;
  ASSERT_TRUE(host.rec.WaitFor([&](const Event& e) { return e.type == DPN_MSGID_CREATE_PLAYER && e.id != hostId; },
                               &joined, 20000));
  ASSERT_TRUE(host.rec.WaitFor([&](const Event& e) { return e.type == DPN_MSGID_RECEIVE && e.data == kGuestHello; },
                               &hello, 10000));
  EXPECT_EQ(joined.id, hello.id);
  ASSERT_EQ(DPNSUCCESS_PENDING, host.Send(joined.id, kHostHello, DPNSEND_GUARANTEED));
  // Stay until the guest has heard the answer and left.
  EXPECT_TRUE(host.rec.WaitFor([&](const Event& e) { return e.type == DPN_MSGID_DESTROY_PLAYER && e.id == joined.id; },
                               nullptr, 10000));
  std::printf("host: %ls joined and greeted\n", joined.name.c_str());
}

// Searches the local network with an empty host, joins the game it finds and greets the
// host.
TEST(LanPeer, Guest) {
  Com com;
  TestPeer guest;
  guest.Create(L"Gold");
  IDirectPlay8Address* found = nullptr;
  std::mutex m;
  guest.rec.onEnumResponse = [&](DPNMSG_ENUM_HOSTS_RESPONSE* r) {
    std::lock_guard<std::mutex> lock(m);
    if (!found) r->pAddressSender->Duplicate(&found);
  };
  auto start = std::chrono::steady_clock::now();
  DPNHANDLE h = SearchTheLan(guest);
  Event listed;
  ASSERT_TRUE(guest.rec.WaitType(DPN_MSGID_ENUM_HOSTS_RESPONSE, &listed, 15000)) << "the search found nothing";
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(L"LAN Table", listed.name);
  std::printf("guest: found \"%ls\" at %s:%lu after %lld ms\n", listed.name.c_str(), listed.host.c_str(),
              static_cast<unsigned long>(listed.port), static_cast<long long>(ms));
  ASSERT_EQ(S_OK, guest.peer->CancelAsyncOperation(h, 0));
  IDirectPlay8Address* to;
  {
    std::lock_guard<std::mutex> lock(m);
    to = found;
  }
  ASSERT_NE(nullptr, to);
  DPN_APPLICATION_DESC d = Desc(nullptr, 0);
  ASSERT_EQ(S_OK, guest.peer->Connect(&d, to, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                      DPNCONNECT_SYNC));
  to->Release();
  Event host;
  ASSERT_TRUE(guest.rec.WaitFor([](const Event& e) { return e.type == DPN_MSGID_CREATE_PLAYER && (e.playerFlags & DPNPLAYER_HOST); }, &host));
  ASSERT_EQ(DPNSUCCESS_PENDING, guest.Send(host.id, kGuestHello, DPNSEND_GUARANTEED));
  ASSERT_TRUE(guest.rec.WaitFor([&](const Event& e) { return e.type == DPN_MSGID_RECEIVE && e.data == kHostHello; },
                                nullptr, 10000));
  std::printf("guest: joined %ls's game and was greeted\n", host.name.c_str());
}

// With no interface to send through, a search of the local network ends as failed.
TEST(LanPeer, Nowhere) {
  Com com;
  TestPeer guest;
  guest.Create(L"Gold");
  DPNHANDLE h = SearchTheLan(guest);
  Event done;
  ASSERT_TRUE(guest.rec.WaitType(DPN_MSGID_ASYNC_OP_COMPLETE, &done, 3000)) << "the search waits silently";
  EXPECT_EQ(h, done.handle);
  EXPECT_EQ(DPNERR_NOCONNECTION, done.hr);
  std::printf("nowhere: the search ended with 0x%08lx\n", static_cast<unsigned long>(done.hr));
}

}  // namespace
