// Two computers on one LAN for the tests that need one: two network namespaces joined by a
// veth pair, each with an address of one /24 and no route but the LAN's own, made by the
// test (as root, with iproute2's `ip netns`) and removed again by its destructor, even on
// failure. Also the bounded wait for a process the test started in one of them.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace lan {

// Runs a command of iproute2, quietly; true when it succeeded.
inline bool Ip(const std::string& args) { return std::system(("ip " + args + " >/dev/null 2>&1").c_str()) == 0; }

// Why network namespaces cannot be made here; empty when they can.
inline std::string NamespacesUnavailable() {
  if (geteuid() != 0) return "making network namespaces needs root";
  if (!Ip("netns list")) return "`ip netns` is not available (iproute2)";
  return {};
}

// The host's side and the guest's side of the LAN. Names carry the test's process id and
// a tag, so that tests running side by side make namespaces of their own.
class TwoComputerLan {
 public:
  static constexpr const char* kHostAddress = "10.219.7.1";
  static constexpr const char* kGuestAddress = "10.219.7.2";

  explicit TwoComputerLan(const std::string& tag) {
    const std::string id = std::to_string(getpid());
    host = tag + "-host-" + id;
    guest = tag + "-guest-" + id;
    vethHost_ = "vh" + id;
    vethGuest_ = "vg" + id;
    Remove();  // what a killed run of the same id may have left
  }
  ~TwoComputerLan() { Remove(); }
  TwoComputerLan(const TwoComputerLan&) = delete;
  TwoComputerLan& operator=(const TwoComputerLan&) = delete;

  // Makes both namespaces and joins them; a fatal failure when that cannot be done.
  void Make() {
    ASSERT_TRUE(Ip("netns add " + host));
    ASSERT_TRUE(Ip("netns add " + guest));
    ASSERT_TRUE(Ip("link add " + vethHost_ + " type veth peer name " + vethGuest_));
    ASSERT_TRUE(Ip("link set " + vethHost_ + " netns " + host));
    ASSERT_TRUE(Ip("link set " + vethGuest_ + " netns " + guest));
    const struct Side {
      std::string ns, dev, address;
    } sides[] = {{host, vethHost_, std::string(kHostAddress) + "/24"},
                 {guest, vethGuest_, std::string(kGuestAddress) + "/24"}};
    for (const Side& s : sides) {
      ASSERT_TRUE(Ip("-n " + s.ns + " addr add " + s.address + " brd + dev " + s.dev));
      ASSERT_TRUE(Ip("-n " + s.ns + " link set " + s.dev + " up"));
      ASSERT_TRUE(Ip("-n " + s.ns + " link set lo up"));
      // Only the LAN's own route: no default route to fall back on.
      EXPECT_FALSE(Ip("-n " + s.ns + " route get 10.220.0.1")) << s.ns << " has a way off the LAN";
    }
  }

  void Remove() {
    for (const std::string& ns : {host, guest}) Ip("netns del " + ns);
    Ip("link del " + vethHost_);
  }

  std::string host, guest;

 private:
  std::string vethHost_, vethGuest_;
};

// The exit status of a started process, or -1 when it ran past the deadline (it is then
// killed) or ended by a signal.
inline int Finish(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace lan
