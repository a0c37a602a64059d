// Hosting and joining a session of the game on this computer (127.0.0.1), as the loopback
// tests of several suites do with peers of the network layer.
#pragma once

#include "session_test.h"

namespace loopback {

// Hosts the game's session for two players on `port`.
inline HRESULT HostOn(IDirectPlay8Peer* peer, DWORD port) {
  DPN_APPLICATION_DESC desc = dplay8_test::Desc(L"Brisk Harbor Evening", 2);
  IDirectPlay8Address* device = dplay8_test::NewAddress(nullptr, port);
  const HRESULT hr = peer->Host(&desc, &device, 1, nullptr, nullptr, nullptr, 0);
  device->Release();
  return hr;
}

// Starts joining the session hosted on `port`; the connect completes on the peer's thread.
inline HRESULT JoinOn(IDirectPlay8Peer* peer, DWORD port) {
  DPN_APPLICATION_DESC join = dplay8_test::Desc(nullptr, 0);
  IDirectPlay8Address* address = dplay8_test::NewAddress(L"127.0.0.1", port);
  IDirectPlay8Address* local = dplay8_test::NewAddress(nullptr, 0);
  DPNHANDLE handle = 0;
  const HRESULT hr = peer->Connect(&join, address, local, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &handle, 0);
  address->Release();
  local->Release();
  return hr;
}

}  // namespace loopback
