// A joined guest that floods the host while the host's program is slow and keeps every
// buffer: the host's memory stays bounded, the excess is dropped and counted, and the
// host's own messages still reach its handler.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>

#include "session_test.h"

using namespace dplay8_test;

namespace {

long long RssBytes() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

TEST_F(Session, AGuestsFloodIsBoundedAtTheHostAndStarvesNobody) {
  StartSession();
  host.rec.keepBuffers = true;  // and never returns them while the flood lasts
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, open = false;
  };
  auto gate = std::make_shared<Gate>();
  // The host's program stops answering at the flood's first message, as a busy dialog does.
  host.rec.OnEvent([gate](const Event& e) {
    if (e.type != DPN_MSGID_RECEIVE) return;
    std::unique_lock<std::mutex> l(gate->m);
    if (gate->inside) return;
    gate->inside = true;
    gate->cv.notify_all();
    gate->cv.wait_for(l, std::chrono::seconds(30), [&] { return gate->open; });
  });
  const long long rssBefore = RssBytes();
  const int kMessages = 30000;
  std::vector<uint8_t> chat(1000, 'x');
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kMessages; ++i) {
    chat[0] = static_cast<uint8_t>(i);
    guest.Send(hostId, chat, i % 2 ? DPNSEND_GUARANTEED : 0);
    if (i % 200 == 199) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Time for everything sent to arrive while the program still does not answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  const long long grown = RssBytes() - rssBefore;
  const unsigned long long dropped = DPlay8DroppedMessagesForTests(host.peer);
  {
    std::lock_guard<std::mutex> l(gate->m);
    EXPECT_TRUE(gate->inside);
    gate->open = true;
    gate->cv.notify_all();
  }
  // The host's own message gets through at once behind the flood's backlog.
  auto released = std::chrono::steady_clock::now();
  ASSERT_EQ(DPNSUCCESS_PENDING, host.Send(hostId, {0x77}, 0));
  ASSERT_TRUE(host.rec.WaitFor([](const Event& e) { return e.type == DPN_MSGID_RECEIVE && e.data == std::vector<uint8_t>{0x77}; }));
  auto ownMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - released).count();
  int handled = 0;
  for (auto& e : host.rec.Events()) handled += e.type == DPN_MSGID_RECEIVE && e.id == guestId;
  std::printf("flood of %d messages of 1000 bytes in %lld ms: host memory grew by %lld KB; %d handled, %llu dropped; "
              "the host's own message %lld ms after the program answered again\n",
              kMessages,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(released - start).count()),
              grown / 1024, handled, dropped, static_cast<long long>(ownMs));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // (The sanitizers keep freed memory and shadow every byte: the figure means little there.)
  EXPECT_LT(grown, 24ll << 20);
#endif
  EXPECT_GT(dropped, 0u);
  EXPECT_LE(handled, 300);  // what the program may keep from one sender
  EXPECT_LT(ownMs, 1000);
  // Once the program gives its buffers back, the guest is heard again.
  for (auto& e : host.rec.Events())
    if (e.type == DPN_MSGID_RECEIVE) host.peer->ReturnBuffer(e.handle, 0);
  host.rec.keepBuffers = false;
  ASSERT_EQ(DPNSUCCESS_PENDING, guest.Send(hostId, {0x78}, DPNSEND_GUARANTEED));
  EXPECT_TRUE(host.rec.WaitFor([](const Event& e) { return e.type == DPN_MSGID_RECEIVE && e.data == std::vector<uint8_t>{0x78}; }));
}

}  // namespace
