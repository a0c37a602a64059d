// Random and edited packets and datagrams of the network layer's own wire formats, sent
// over loopback to a hosting peer, a connecting guest and a searching peer: none may crash
// a peer or read out of bounds (the sanitizer build watches that), and the host still
// takes a real guest afterwards.
#include <gtest/gtest.h>

#include "dplay_inputs.h"
#include "fuzz_seeds.h"

namespace {

// The seeds are sound: the host receives the guest's data, the guest is welcomed and
// receives the host's, the searcher finds the host it was answered for.
TEST(DplayRandomInputs, SeedsReachTheMainPaths) {
  dplayfuzz::Seen& seen = dplayfuzz::Counts();
  // The peers' handlers run on the layer's own threads: a count is looked at until it
  // changes, for up to five seconds by default, since a loaded machine can take a while.
  const auto reaches = [](const auto& changed, std::chrono::milliseconds within = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (!changed() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return changed();
  };
  int before = seen.received;
  dplayfuzz::Bytes b = dplayfuzz::GuestSeeds()[0];
  dplayfuzz::GuestPacketsAtHost(b.data(), b.size());
  EXPECT_TRUE(reaches([&] { return seen.received > before; }));
  const int connected = seen.connected;
  before = seen.received;
  b = dplayfuzz::HostSeeds()[0];
  dplayfuzz::HostPacketsAtGuest(b.data(), b.size());
  EXPECT_TRUE(reaches([&] { return seen.connected == connected + 1; }));
  EXPECT_TRUE(reaches([&] { return seen.received > before; }));
  const int found = seen.hostsFound;
  b = dplayfuzz::EnumSeeds()[0];
  // The first rounds can go before the searcher's query has come, which names where the
  // reply goes; a round then sends no reply.
  for (int i = 0; i < 40 && seen.hostsFound == found; ++i) {
    dplayfuzz::EnumDatagrams(b.data(), b.size());
    reaches([&] { return seen.hostsFound > found; }, std::chrono::milliseconds(250));
  }
  EXPECT_GT(seen.hostsFound, found);
}

TEST(DplayRandomInputs, GuestPacketsAtAHost) { fuzzseeds::Feed(dplayfuzz::GuestSeeds(), 150, dplayfuzz::GuestPacketsAtHost); }
TEST(DplayRandomInputs, HostPacketsAtAGuest) { fuzzseeds::Feed(dplayfuzz::HostSeeds(), 150, dplayfuzz::HostPacketsAtGuest); }
TEST(DplayRandomInputs, EnumerationDatagrams) { fuzzseeds::Feed(dplayfuzz::EnumSeeds(), 300, dplayfuzz::EnumDatagrams); }

// After everything above, the host still lets a real guest join its session.
TEST(DplayRandomInputs, TheHostStillTakesAGuest) {
  dplayfuzz::Host& host = dplayfuzz::Host::Get();
  std::vector<uint8_t> noise(64, 0xA5);
  dplayfuzz::GuestPacketsAtHost(noise.data(), noise.size());
  IDirectPlay8Peer* guest = dplayfuzz::NewPeer(L"Gold");
  DPN_APPLICATION_DESC d = dplayfuzz::Desc(nullptr, 0);
  IDirectPlay8Address* to = dplayfuzz::NewAddress(L"127.0.0.1", host.sessionPort);
  EXPECT_EQ(S_OK, guest->Connect(&d, to, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                 DPNCONNECT_SYNC));
  to->Release();
  guest->Close(0);
  guest->Release();
}

}  // namespace
