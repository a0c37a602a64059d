// Two computers on one LAN, made of two network namespaces joined by a veth pair, with no
// route but the LAN's own: the guest's search with an empty host finds the host's game and
// joins it. A third namespace with nothing but its loopback shows a search that can go
// nowhere ending as failed. Everything the test makes is removed again, even on failure.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Runs a command of iproute2, quietly; true when it succeeded.
bool Ip(const std::string& args) { return std::system(("ip " + args + " >/dev/null 2>&1").c_str()) == 0; }

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Lan : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "making network namespaces needs root";
    if (!Ip("netns list")) GTEST_SKIP() << "`ip netns` is not available (iproute2)";
    std::string id = std::to_string(getpid());
    host_ = "lan-host-" + id;
    guest_ = "lan-guest-" + id;
    alone_ = "lan-alone-" + id;
    vethHost_ = "vh" + id;
    vethGuest_ = "vg" + id;
    out_ = testing::TempDir() + "lan-" + id + "-";
    RemoveAll();
  }
  void TearDown() override {
    if (host_.empty()) return;
    RemoveAll();
    for (const char* role : {"Host", "Guest", "Nowhere"}) unlink((out_ + role + ".txt").c_str());
  }
  void RemoveAll() {
    for (auto& ns : {host_, guest_, alone_}) Ip("netns del " + ns);
    Ip("link del " + vethHost_);
  }

  // Starts the helper in a namespace with its output in a file of its own.
  pid_t Start(const std::string& ns, const std::string& role) {
    std::string out = out_ + role + ".txt";
    std::string filter = "--gtest_filter=LanPeer." + role;
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      execlp("ip", "ip", "netns", "exec", ns.c_str(), LAN_PEER_PATH, filter.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  // The helper's exit status, or -1 when it ran past the deadline (it is then killed).
  static int Finish(pid_t pid, std::chrono::steady_clock::time_point deadline) {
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

  std::string host_, guest_, alone_, vethHost_, vethGuest_, out_;
};

TEST_F(Lan, AnEmptyHostSearchFindsTheHostsGameAndTheGuestJoins) {
  ASSERT_TRUE(Ip("netns add " + host_));
  ASSERT_TRUE(Ip("netns add " + guest_));
  ASSERT_TRUE(Ip("link add " + vethHost_ + " type veth peer name " + vethGuest_));
  ASSERT_TRUE(Ip("link set " + vethHost_ + " netns " + host_));
  ASSERT_TRUE(Ip("link set " + vethGuest_ + " netns " + guest_));
  struct Side {
    std::string ns, dev, address;
  } sides[] = {{host_, vethHost_, "10.219.7.1/24"}, {guest_, vethGuest_, "10.219.7.2/24"}};
  for (auto& s : sides) {
    ASSERT_TRUE(Ip("-n " + s.ns + " addr add " + s.address + " brd + dev " + s.dev));
    ASSERT_TRUE(Ip("-n " + s.ns + " link set " + s.dev + " up"));
    ASSERT_TRUE(Ip("-n " + s.ns + " link set lo up"));
    // Only the LAN's own route: no default route to fall back on.
    EXPECT_FALSE(Ip("-n " + s.ns + " route get 10.220.0.1")) << s.ns << " has a way off the LAN";
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  pid_t host = Start(host_, "Host");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pid_t guest = Start(guest_, "Guest");
  int guestStatus = Finish(guest, deadline);
  int hostStatus = Finish(host, deadline);
  std::string guestOut = Read(out_ + "Guest.txt"), hostOut = Read(out_ + "Host.txt");
  EXPECT_EQ(0, guestStatus) << guestOut;
  EXPECT_EQ(0, hostStatus) << hostOut;
  for (const std::string* text : {&guestOut, &hostOut}) {
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("guest:", 0) == 0 || line.rfind("host:", 0) == 0) std::printf("%s\n", line.c_str());
  }
  EXPECT_NE(std::string::npos, guestOut.find("found \"LAN Table\" at 10.219.7.1"));
}

TEST_F(Lan, ASearchWithNowhereToSendEndsAsFailed) {
  ASSERT_TRUE(Ip("netns add " + alone_));
  ASSERT_TRUE(Ip("-n " + alone_ + " link set lo up"));
  pid_t alone = Start(alone_, "Nowhere");
  int status = Finish(alone, std::chrono::steady_clock::now() + std::chrono::seconds(20));
  EXPECT_EQ(0, status) << Read(out_ + "Nowhere.txt");
}

}  // namespace
