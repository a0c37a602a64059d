// The real program on two computers of one LAN: two network namespaces joined by a veth
// pair, with no route but the LAN's own, and the program run in each as a process of its
// own on the virtual clock. The host creates a game; the guest leaves the host prompt of
// its search empty, so that the search goes out as broadcasts on the LAN, finds the host's
// game in its list and joins it; both come to the staging area and each sees the other's
// name in its slot. The guest then leaves the staging area, which the host sees as its
// slot opening again, the host leaves too, and both quit from the start menu. Needs root
// and iproute2's `ip netns`; skipped otherwise.
#include <atomic>
#include <optional>

#include "../e2e/two_sides.h"
#include "dplay8_hooks.h"
#include "lan_namespaces.h"
#include "multi.h"

using namespace e2e;

namespace {

constexpr const char* kSession = "Brisk Harbor Evening";
constexpr const char* kHostName = "Silver Host";
constexpr const char* kGuestName = "Gold Guest";

// How often the guest's layer asked where to search.
std::atomic<int> g_nAddressQueries{0};

std::vector<Step> HostScript() {
  std::vector<Step> s = ToTheSetup(kHostName);
  CreateTheGame(s, kSession);
  s.push_back(OnDialog(
      "the guest's slot seen", "Multiplayer Stage",
      [](HWND dlg) { return StageShown(dlg, 0) && ControlText(dlg, IDC_STAGE_SLOT + 1) == kGuestName; },
      [](HWND dlg) {
        EXPECT_TRUE(g_bIsHost);
        EXPECT_EQ(ControlText(dlg, IDC_STAGE_NAME + 0), kHostName);
      }));
  // The guest leaves once it has seen this side take the step above.
  s.push_back(OnDialog(
      "the guest's slot open again", "Multiplayer Stage",
      [](HWND dlg) { return ControlText(dlg, IDC_STAGE_SLOT + 1) == "Open"; },
      [](HWND dlg) { Post(dlg, IDCANCEL); }));
  QuitFromTheStartMenu(s);
  return s;
}

std::vector<Step> GuestScript() {
  std::vector<Step> s = ToTheSetup(kGuestName);
  // The layer has asked where to search, and the player left it empty.
  SearchAndJoin(s, kSession, 500, [] { EXPECT_GE(g_nAddressQueries.load(), 1); });
  s.push_back(OnDialog(
      "the host's slot seen", "Multiplayer Stage",
      [](HWND dlg) { return StageShown(dlg, 1) && ControlText(dlg, IDC_STAGE_NAME + 0) == kHostName; },
      [](HWND dlg) {
        EXPECT_FALSE(g_bIsHost);
        EXPECT_EQ(ControlText(dlg, IDC_STAGE_NAME + 1), kGuestName);
      }));
  s.push_back(OnDialog(
      "leaving the staging area", "Multiplayer Stage",
      [](HWND) { return OtherSideTook("host", "the guest's slot seen"); }, [](HWND dlg) { Post(dlg, IDCANCEL); }));
  QuitFromTheStartMenu(s);
  return s;
}

class LanGame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = lan::NamespacesUnavailable(); !why.empty()) GTEST_SKIP() << why;
    lan_.emplace("lan-game");
  }
  std::optional<lan::TwoComputerLan> lan_;
};

}  // namespace

// One side of the game; only a process started by the test below runs it.
TEST(LanGameRun, Side) {
  const char* role = std::getenv(kSideRoleVariable);
  if (!role) GTEST_SKIP() << "started by LanGame's test";
  const bool host = std::string(role) == "host";
  // The player leaves the host prompt empty: a search of the local network.
  DPlay8SetAddressQuery([](std::string& where) {
    ++g_nAddressQueries;
    where.clear();
    return true;
  });
  RunSide(role, host ? HostScript() : GuestScript());
}

TEST_F(LanGame, TheGuestsEmptyHostSearchFindsTheHostsGameAndBothComeToTheStagingArea) {
  ASSERT_NO_FATAL_FAILURE(lan_->Make());
  RunSides("LanGameRun.Side", {{"host", {}, lan_->host}, {"guest", {}, lan_->guest}}, std::chrono::seconds(50),
           std::chrono::seconds(15));
}
