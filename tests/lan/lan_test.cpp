// Two computers on one LAN, made of two network namespaces joined by a veth pair, with no
// route but the LAN's own: the guest's search with an empty host finds the host's game and
// joins it. A third namespace with nothing but its loopback shows a search that can go
// nowhere ending as failed. Everything the test makes is removed again, even on failure.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lan_namespaces.h"

namespace {

using lan::Ip;

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Lan : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = lan::NamespacesUnavailable(); !why.empty()) GTEST_SKIP() << why;
    std::string id = std::to_string(getpid());
    lan_.emplace("lan");
    alone_ = "lan-alone-" + id;
    out_ = testing::TempDir() + "lan-" + id + "-";
    Ip("netns del " + alone_);
  }
  void TearDown() override {
    if (!lan_) return;
    lan_.reset();
    Ip("netns del " + alone_);
    for (const char* role : {"Host", "Guest", "Nowhere"}) unlink((out_ + role + ".txt").c_str());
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

  std::optional<lan::TwoComputerLan> lan_;
  std::string alone_, out_;
};

TEST_F(Lan, AnEmptyHostSearchFindsTheHostsGameAndTheGuestJoins) {
  ASSERT_NO_FATAL_FAILURE(lan_->Make());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  pid_t host = Start(lan_->host, "Host");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pid_t guest = Start(lan_->guest, "Guest");
  int guestStatus = lan::Finish(guest, deadline);
  int hostStatus = lan::Finish(host, deadline);
  std::string guestOut = Read(out_ + "Guest.txt"), hostOut = Read(out_ + "Host.txt");
  EXPECT_EQ(0, guestStatus) << guestOut;
  EXPECT_EQ(0, hostStatus) << hostOut;
  for (const std::string* text : {&guestOut, &hostOut}) {
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("guest:", 0) == 0 || line.rfind("host:", 0) == 0) std::printf("%s\n", line.c_str());
  }
  EXPECT_NE(std::string::npos, guestOut.find(std::string("found \"LAN Table\" at ") + lan::TwoComputerLan::kHostAddress));
}

TEST_F(Lan, ASearchWithNowhereToSendEndsAsFailed) {
  ASSERT_TRUE(Ip("netns add " + alone_));
  ASSERT_TRUE(Ip("-n " + alone_ + " link set lo up"));
  pid_t alone = Start(alone_, "Nowhere");
  int status = lan::Finish(alone, std::chrono::steady_clock::now() + std::chrono::seconds(20));
  EXPECT_EQ(0, status) << Read(out_ + "Nowhere.txt");
}

}  // namespace
