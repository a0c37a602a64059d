// Random and edited network input through the game's receivers: none may crash, read out
// of bounds (the sanitizer build watches that), keep a buffer or an address it should give
// back, or leave the slot table, the host list or the match values unsound.
#include <gtest/gtest.h>

#include <malloc.h>

#include "net_inputs.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NET_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(NET_FUZZ_ASAN)
// The sanitizer runtime's count of the bytes in use (its allocator bypasses malloc's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
size_t AllocatedBytes() { return __sanitizer_get_current_allocated_bytes(); }
#else
size_t AllocatedBytes() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}
#endif

namespace {

using Runner = std::string (*)(const uint8_t*, size_t, netfuzz::Outcome*);

void Feed(const std::vector<netfuzz::Bytes>& seeds, int rounds, Runner run) {
  std::mt19937 rng(20261219);
  for (int i = 0; i < rounds; ++i) {
    const netfuzz::Bytes b = i % 8 == 7 ? netfuzz::Random(rng) : netfuzz::Mutate(seeds[i % seeds.size()], rng);
    const std::string fault = run(b.data(), b.size(), nullptr);
    ASSERT_EQ("", fault) << "round " << i;
  }
}

// The seeds are sound messages and reach the receivers' main paths.
TEST(NetRandomInputs, SeedsAreTakenAsSoundMessages) {
  netfuzz::Outcome o;
  netfuzz::Bytes b = netfuzz::MatchSeed();
  EXPECT_EQ("", netfuzz::MatchRecords(b.data(), b.size(), &o));
  EXPECT_EQ(9, o.playTo);
  b = netfuzz::StageSeed();
  EXPECT_EQ("", netfuzz::Stage(b.data(), b.size(), &o));
  EXPECT_EQ(STAGESLOT_TAKEN | STAGESLOT_READY, o.slot1);
  b = netfuzz::GuestStageSeed();
  EXPECT_EQ("", netfuzz::Stage(b.data(), b.size(), &o));
  EXPECT_EQ(1, o.localSlot);
  EXPECT_TRUE(o.tableKept);
  b = netfuzz::HostSeed();
  EXPECT_EQ("", netfuzz::HostResponses(b.data(), b.size(), &o));
  EXPECT_EQ("alpha (1/2) (5ms)", o.firstGame);
  EXPECT_EQ(1, o.connects);
  o.connects = 0;
  b = netfuzz::LobbySeed();
  EXPECT_EQ("", netfuzz::LobbySettings(b.data(), b.size(), &o));
  EXPECT_EQ(1, o.hosts);
  b = netfuzz::LobbySeed(true);
  EXPECT_EQ("", netfuzz::LobbySettings(b.data(), b.size(), &o));
  EXPECT_EQ(1, o.connects);
}

TEST(NetRandomInputs, MatchRecords) { Feed({netfuzz::MatchSeed()}, 20000, netfuzz::MatchRecords); }
TEST(NetRandomInputs, StagingMessages) { Feed({netfuzz::StageSeed(), netfuzz::GuestStageSeed()}, 10000, netfuzz::Stage); }
TEST(NetRandomInputs, HostAnswers) { Feed({netfuzz::HostSeed()}, 3000, netfuzz::HostResponses); }
TEST(NetRandomInputs, LobbySettings) { Feed({netfuzz::LobbySeed(), netfuzz::LobbySeed(true)}, 5000, netfuzz::LobbySettings); }

// A peer that sends faster than the main thread applies (a lost device draws no frames)
// fills the queue only up to its bound; the newest record is the one kept last.
TEST(NetRandomInputs, QueuedMatchRecordsStayWithinTheirBound) {
  netfuzz::Environment::Get();
  netfuzz::Peer peer;
  g_pPeer = &peer;
  // A guest's session: the records come from the host's player.
  std::vector<DPNMSG_CREATE_PLAYER> players;
  for (const auto& [id, flags] : {std::pair<DPNID, DWORD>{netfuzz::kLocalId, DPNPLAYER_LOCAL},
                                  std::pair<DPNID, DWORD>{netfuzz::kGuestIds[0], DPNPLAYER_HOST}}) {
    peer.playerFlags = flags;
    players.push_back({sizeof(DPNMSG_CREATE_PLAYER), id, nullptr});
    ASSERT_EQ(S_OK, HandlePeerMessage(nullptr, DPN_MSGID_CREATE_PLAYER, &players.back()));
  }
  ApplyReceivedMatchMessages();
  const size_t before = AllocatedBytes();
  size_t most = 0;
  for (int i = 0; i < 200000; ++i) {
    MatchMsgPlayTo m{MATCH_MSGID_PLAYTO, 1 + i % 21};
    DPNMSG_RECEIVE r{sizeof(r), netfuzz::kGuestIds[0], nullptr, reinterpret_cast<BYTE*>(&m), sizeof(m), 1};
    ASSERT_EQ(S_OK, HandlePeerMessage(nullptr, DPN_MSGID_RECEIVE, &r));
    if (i % 1000 == 0) most = std::max(most, AllocatedBytes());
  }
  // 1024 records of 28 bytes and the queue's blocks; all 200000 would take over 5 MB.
  EXPECT_LT(most - std::min(most, before), 256u * 1024u);
  ApplyReceivedMatchMessages();
  EXPECT_EQ(1 + 199999 % 21, g_nPlayTo);
  for (DPNMSG_CREATE_PLAYER& p : players) {
    DPNMSG_DESTROY_PLAYER m{sizeof(m), p.dpnidPlayer, p.pvPlayerContext, DPNDESTROYPLAYERREASON_NORMAL};
    HandlePeerMessage(nullptr, DPN_MSGID_DESTROY_PLAYER, &m);
  }
  g_lPlayerCount = 0;
  g_pPeer = nullptr;
  netfuzz::Drain();
}

}  // namespace
