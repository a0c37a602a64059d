// Addresses: components in and out, and what AddComponent refuses.
#include <cstring>

#include "session_test.h"

using namespace dplay8_test;

namespace {

// Checks the address object through its COM interface: reading components back by name, comparing
// and changing a duplicate, and refusing malformed data. Both tests initialise COM before they
// create an address and release their addresses before they uninitialise it.
TEST(Address, ComponentsRoundTripAndDuplicatesAreEqual) {
  CoInitialize(nullptr);
  IDirectPlay8Address* a = NewAddress(L"game.example", 2302);
  GUID sp{};
  ASSERT_EQ(S_OK, a->GetSP(&sp));
  EXPECT_TRUE(sp == CLSID_DP8SP_TCPIP);
  DWORD n = 0;
  a->GetNumComponents(&n);
  EXPECT_EQ(2u, n);

  DWORD size = 0, type = 0;
  // A null buffer with size 0 asks for the size needed, which is in bytes and includes the
  // terminator: 13 characters for this name.
  ASSERT_EQ(DPNERR_BUFFERTOOSMALL, a->GetComponentByName(DPNA_KEY_HOSTNAME, nullptr, &size, &type));
  EXPECT_EQ(sizeof(L"game.example"), size);
  std::vector<WCHAR> host(size / sizeof(WCHAR));
  ASSERT_EQ(S_OK, a->GetComponentByName(DPNA_KEY_HOSTNAME, host.data(), &size, &type));
  EXPECT_STREQ(L"game.example", host.data());
  EXPECT_EQ(DPNA_DATATYPE_STRING, type);
  DWORD port = 0;
  // The size is read as well as written, and it still holds the byte count of the host name.
  size = sizeof(port);
  ASSERT_EQ(S_OK, a->GetComponentByName(DPNA_KEY_PORT, &port, &size, &type));
  EXPECT_EQ(2302u, port);
  EXPECT_EQ(DPNERR_DOESNOTEXIST, a->GetComponentByName(L"device", &port, &size, &type));

  IDirectPlay8Address* b = nullptr;
  ASSERT_EQ(S_OK, a->Duplicate(&b));
  EXPECT_EQ(DPNSUCCESS_EQUAL, a->IsEqual(b));
  // Changing the port in the duplicate must break the equality, which shows that the two objects
  // do not share their components.
  DWORD other = 2303;
  b->AddComponent(DPNA_KEY_PORT, &other, sizeof(other), DPNA_DATATYPE_DWORD);
  EXPECT_EQ(DPNSUCCESS_NOTEQUAL, a->IsEqual(b));
  b->Clear();
  EXPECT_EQ(DPNERR_DOESNOTEXIST, b->GetSP(&sp));
  a->Release();
  b->Release();
  CoUninitialize();
}

TEST(Address, MalformedComponentsAreRefused) {
  CoInitialize(nullptr);
  IDirectPlay8Address* a = NewAddress(nullptr, 0);
  // Neither array ends in a zero. With its full size the wide one fails only for the missing
  // terminator, while 3 bytes is no whole number of wide characters and fails as a bad parameter.
  const WCHAR unterminated[3] = {L'a', L'b', L'c'};
  const char ansi[3] = {'a', 'b', 'c'};
  DWORD dw = 5;
  struct Case {
    const void* data;
    DWORD size;
    DWORD type;
    HRESULT hr;
  } cases[] = {
      {unterminated, sizeof(unterminated), DPNA_DATATYPE_STRING, DPNERR_INVALIDSTRING},
      {unterminated, 3, DPNA_DATATYPE_STRING, DPNERR_INVALIDPARAM},
      {ansi, 3, DPNA_DATATYPE_STRING_ANSI, DPNERR_INVALIDSTRING},
      {&dw, 2, DPNA_DATATYPE_DWORD, DPNERR_INVALIDPARAM},
      {&dw, 4, 99, DPNERR_INVALIDPARAM},
      {&dw, 4, DPNA_DATATYPE_DWORD, S_OK},
  };
  // The rows share one address and one name, so the last row also shows that a good value is still
  // taken after the refusals.
  for (auto& c : cases) EXPECT_EQ(c.hr, a->AddComponent(L"key", c.data, c.size, c.type)) << c.type << " " << c.size;
  a->Release();
  CoUninitialize();
}

}  // namespace
