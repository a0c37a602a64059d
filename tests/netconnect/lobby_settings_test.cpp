// Connection settings from a lobby are outside input: a record with pieces missing or
// pointing outside itself is refused before the peer is asked to host or join, and the
// addresses it came with are still released.
#include <cstring>

#include "wizard_fixture.h"

using namespace netconnect_test;

namespace {

struct Layout {
  bool host = false;
  bool hostAddress = true;
  DWORD devices = 1;
  bool arrayInside = true;
  bool nameEnds = true;
};

// Hands out one settings record laid out in the caller's buffer as the layout says.
class FakeLobbiedApp : public IDirectPlay8LobbiedApplication {
 public:
  static constexpr DWORD kSize = 512;
  Layout layout;
  IDirectPlay8Address* hostAddress = nullptr;
  IDirectPlay8Address* device = nullptr;
  IDirectPlay8Address* outside[2] = {};

  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Initialize(PVOID, PFNDPNMESSAGEHANDLER, DPNHANDLE*, DWORD) override { return S_OK; }
  STDMETHODIMP RegisterProgram(PDPL_PROGRAM_DESC, DWORD) override { return S_OK; }
  STDMETHODIMP SetAppAvailable(BOOL, DWORD) override { return S_OK; }
  STDMETHODIMP Close(DWORD) override { return S_OK; }
  STDMETHODIMP GetConnectionSettings(DPNHANDLE, DPL_CONNECTION_SETTINGS* s, DWORD* size, DWORD) override {
    if (!s || *size < kSize) {
      *size = kSize;
      return DPNERR_BUFFERTOOSMALL;
    }
    auto* bytes = reinterpret_cast<uint8_t*>(s);
    std::memset(bytes, 0, kSize);
    auto** array = reinterpret_cast<IDirectPlay8Address**>(bytes + sizeof(*s));
    auto* name = reinterpret_cast<WCHAR*>(bytes + sizeof(*s) + 2 * sizeof(IDirectPlay8Address*));
    size_t room = (kSize - (reinterpret_cast<uint8_t*>(name) - bytes)) / sizeof(WCHAR);
    for (size_t i = 0; i < room; ++i) name[i] = L'x';
    if (layout.nameEnds) name[5] = L'\0';
    s->dwSize = sizeof(*s);
    s->dwFlags = layout.host ? DPLCONNECTSETTINGS_HOST : 0;
    s->dpnAppDesc.dwSize = sizeof(DPN_APPLICATION_DESC);
    s->dpnAppDesc.guidApplication = kAppGuid;
    s->dpnAppDesc.pwszSessionName = name;
    s->pdp8HostAddress = layout.hostAddress ? hostAddress : nullptr;
    array[0] = outside[0] = device;
    s->ppdp8DeviceAddresses = layout.arrayInside ? array : outside;
    s->cNumDeviceAddresses = layout.devices;
    return S_OK;
  }
};

TEST_F(WizardTest, LobbySettingsThatAreNotSoundAreRefused) {
  struct Case {
    const char* what;
    Layout layout;
    HRESULT expected;
    bool devicesReleased;  // an array that is not inside the record is not touched
  } cases[] = {
      {"joining without a host", {false, false, 1, true, true}, DPNERR_INVALIDPARAM, true},
      {"joining without a device", {false, true, 0, true, true}, DPNERR_INVALIDPARAM, false},
      {"devices outside the record", {true, false, 1, false, true}, DPNERR_INVALIDPARAM, false},
      {"more devices than the record holds", {true, false, 100, true, true}, DPNERR_INVALIDPARAM, false},
      {"a session name without its end", {true, false, 1, true, false}, DPNERR_INVALIDPARAM, true},
      {"sound, hosting", {true, false, 1, true, true}, S_OK, true},
  };
  FakeLobbiedApp lobby;
  wizard->SetNetInterfaces(peer, &lobby);
  EXPECT_EQ(E_INVALIDARG, wizard->ConnectUsingLobbySettings());  // no lobby connection yet
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    user_hooks::RecordMessageBoxes(false);
    user_hooks::RecordMessageBoxes(true);
    lobby.layout = c.layout;
    lobby.hostAddress = dplay8_test::NewAddress(L"127.0.0.1", 2400);
    lobby.device = dplay8_test::NewAddress(nullptr, dplay8_test::FreePort());
    lobby.hostAddress->AddRef();
    lobby.device->AddRef();
    wizard->m_hLobbyClient = 5;
    EXPECT_EQ(c.expected, wizard->ConnectUsingLobbySettings());
    EXPECT_EQ(c.expected == S_OK, !HostedDescription().empty());
    // The wizard let go of the references the record gave it.
    ULONG hostLeft = lobby.hostAddress->Release();
    EXPECT_EQ(c.layout.hostAddress ? 0u : 1u, hostLeft);
    if (hostLeft) lobby.hostAddress->Release();
    ULONG deviceLeft = lobby.device->Release();
    EXPECT_EQ(c.devicesReleased ? 0u : 1u, deviceLeft);
    if (deviceLeft) lobby.device->Release();
    EXPECT_EQ(FAILED(c.expected) ? 1u : 0u, user_hooks::MessageBoxCalls().size());
  }
}

}  // namespace
