// Shared pieces of the network layer's objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dplay8.h"

namespace dplay8 {

// COM reference counting and the one interface of each of the layer's objects.
template <class Interface, const IID& kInterfaceId>
class RefCounted : public Interface {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == kInterfaceId) {
      AddRef();
      *ppv = static_cast<Interface*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// Makes an object and hands out the interface riid of it.
template <class T>
HRESULT CreateObject(REFIID riid, void** ppv) {
  auto* object = new T;
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

struct Component {
  DWORD type = 0;
  std::vector<uint8_t> data;
};

class AddressImpl final : public RefCounted<IDirectPlay8Address, IID_IDirectPlay8Address> {
 public:
  STDMETHODIMP Duplicate(PDIRECTPLAY8ADDRESS* ppdpaNewAddress) override;
  STDMETHODIMP Clear() override;
  STDMETHODIMP IsEqual(PDIRECTPLAY8ADDRESS other) override;
  STDMETHODIMP GetSP(GUID* pguidSP) override;
  STDMETHODIMP SetSP(const GUID* const pguidSP) override;
  STDMETHODIMP GetNumComponents(DWORD* pdwNumComponents) override;
  STDMETHODIMP GetComponentByName(const WCHAR* const pwszName, void* pvBuffer, DWORD* pdwBufferSize,
                                  DWORD* pdwDataType) override;
  STDMETHODIMP AddComponent(const WCHAR* const pwszName, const void* const lpvData, const DWORD dwDataSize,
                            const DWORD dwDataType) override;

  bool hasSP = false;
  GUID sp{};
  std::map<std::wstring, Component> components;
};

// A new address of the TCP/IP provider with the host (omitted when empty) and port
// (omitted when 0).
IDirectPlay8Address* MakeAddress(const std::string& host, uint16_t port);
// Reads the host name (narrow, empty when absent) and port (0 when absent) of an address.
void ReadAddress(IDirectPlay8Address* addr, std::string& host, uint16_t& port);

HRESULT CreatePeer(REFIID riid, void** ppv);
HRESULT CreateAddress(REFIID riid, void** ppv);
HRESULT CreateLobbiedApplication(REFIID riid, void** ppv);

// Narrow text to wide and back, for host names and the lobby's strings (UTF-8).
std::wstring Widen(const std::string& s);
std::string Narrow(const std::wstring& s);

// The lobby connection a peer has been registered with (0 when none).
extern std::atomic<DPNHANDLE> g_registeredLobby;

// Defaults of the provider, as GetSPCaps reports them and enumeration uses them.
constexpr DWORD kDefaultEnumCount = 5;
constexpr DWORD kDefaultEnumRetryMs = 1500;
constexpr DWORD kDefaultEnumTimeoutMs = 1500;
constexpr uint16_t kDefaultEnumPort = 28734;
constexpr uint16_t kDefaultSessionPort = 28735;

}  // namespace dplay8

namespace dplay8 {
// The ENet connect data of this layer's sessions; other connections are refused.
constexpr uint32_t kConnectMagic = 0x38504E44;
// Packet types of a session (first byte of every ENet packet).
enum PacketType : uint8_t {
  kPacketHello = 1,      // guest -> host: application, name, data
  kPacketWelcome,        // host -> guest: ids, description, players
  kPacketReject,         // host -> guest: result code
  kPacketAddPlayer,      // host -> guests
  kPacketRemovePlayer,   // host -> guests
  kPacketData,           // either way: from, to, payload
  kPacketInfo,           // either way: a player's new name and data
  kPacketAppDesc,        // host -> guests
  kPacketTerminate,      // host -> guest: the session ends for it, with data
};
}  // namespace dplay8
