// Result names and the trace reporter.
#include <gtest/gtest.h>

#include <algorithm>

#include "d3d8.h"
#include "dplay8.h"
#include "dxerr8.h"
#include "win32/user_hooks.h"

namespace {

// Checks how result codes are turned into names and how DXTrace reports them. The first test looks
// up a table of codes, including one that has no name. The second captures standard error and
// recorded message boxes around DXTrace, so both of its outputs can be compared with the same
// call.
TEST(DxErr, NamesOfTheCodesTheGameMeets) {
  struct Case {
    HRESULT hr;
    const char* name;
  } cases[] = {
      {S_OK, "S_OK"},
      {E_FAIL, "E_FAIL"},
      {E_INVALIDARG, "E_INVALIDARG"},  // shared with DPNERR_INVALIDPARAM
      {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
      {DPNERR_CONNECTIONLOST, "DPNERR_CONNECTIONLOST"},
      {DPNERR_BUFFERTOOSMALL, "DPNERR_BUFFERTOOSMALL"},
      {DPNERR_SESSIONFULL, "DPNERR_SESSIONFULL"},
      {DPNSUCCESS_PENDING, "DPNSUCCESS_PENDING"},
      {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
      {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
      {static_cast<HRESULT>(0x80991234), "Unknown"},
  };
  for (auto& c : cases) EXPECT_STREQ(c.name, DXGetErrorString8(c.hr)) << std::hex << c.hr;
}

TEST(DxErr, TraceWritesALineAndShowsTheBoxOnlyWhenAsked) {
  // Recording covers both rounds of the loop, and the calls are counted only after it: the FALSE
  // round must add none and the TRUE round exactly one.
  user_hooks::RecordMessageBoxes(true);
  for (BOOL box : {FALSE, TRUE}) {
    testing::internal::CaptureStderr();
    // DXTrace hands back the code it was given, so a caller can trace and return in one
    // expression.
    EXPECT_EQ(DPNERR_CONNECTIONLOST, DXTrace("Game/multi", 123, DPNERR_CONNECTIONLOST, "DoConnectWizard", box));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("Game/multi(123): DoConnectWizard hr=DPNERR_CONNECTIONLOST")) << err;
    // One newline in each round means that the report stays on a single line, with or without the
    // box.
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n'));
  }
  auto calls = user_hooks::MessageBoxCalls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("Unexpected error encountered", calls[0].caption);
  EXPECT_NE(std::string::npos, calls[0].text.find("DPNERR_CONNECTIONLOST"));
  EXPECT_NE(std::string::npos, calls[0].text.find("DoConnectWizard"));
  EXPECT_NE(std::string::npos, calls[0].text.find("Game/multi"));
  EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), calls[0].type);
  user_hooks::RecordMessageBoxes(false);
}

}  // namespace
