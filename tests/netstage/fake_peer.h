// A peer that records what the staging area sends and gives back, for tests without a
// network.
#pragma once

#include <cstring>
#include <map>
#include <vector>

#include "dplay8.h"

namespace netstage_test {

// Stands in for the network: sends are copied into a list, returned buffer handles are noted, and
// a few queries are answered from fields the test sets. Nothing is delivered from here, so a test
// hands incoming messages to its stage itself and afterwards reads the two lists in the order they
// were filled. Calls the tests do not need answer E_NOTIMPL.
struct SentMessage {
  DPNID target;
  DWORD flags;
  std::vector<BYTE> data;
  DWORD Type() const {
    DWORD t = 0;
    // A message shorter than four bytes has type 0. The copy avoids reading a DWORD from storage
    // held as bytes.
    if (data.size() >= 4) memcpy(&t, data.data(), 4);
    return t;
  }
};

// A record's bytes as they travel.
template <class T>
std::vector<BYTE> Bytes(const T& record) {
  // A raw copy, padding included, so the record must be trivially copyable. Comparing two results
  // compares every byte.
  std::vector<BYTE> b(sizeof(T));
  memcpy(b.data(), &record, sizeof(T));
  return b;
}

class FakePeer : public IDirectPlay8Peer {
 public:
  std::vector<SentMessage> sent;
  std::vector<DPNHANDLE> returned;
  DWORD maxPlayers = 2;
  std::map<DPNID, void*> contexts;  // the players GetPlayerContext knows
  HRESULT descFailure = S_OK;         // what GetApplicationDesc answers when set

  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  // The count is constant and nothing is ever deleted: the test owns the object and must keep it
  // alive as long as its users.
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  // The message handler passed in is not stored, so the peer never calls back.
  STDMETHOD(Initialize)(PVOID, PFNDPNMESSAGEHANDLER, DWORD) override { return S_OK; }
  STDMETHOD(EnumServiceProviders)(const GUID*, const GUID*, DPN_SERVICE_PROVIDER_INFO*, DWORD*, DWORD*,
                                  DWORD) override {
    return E_NOTIMPL;
  }
  STDMETHOD(CancelAsyncOperation)(DPNHANDLE, DWORD) override { return S_OK; }
  STDMETHOD(Connect)(const DPN_APPLICATION_DESC*, IDirectPlay8Address*, IDirectPlay8Address*,
                     const DPN_SECURITY_DESC*, const DPN_SECURITY_CREDENTIALS*, const void*, DWORD, void*, void*,
                     DPNHANDLE*, DWORD) override {
    return E_NOTIMPL;
  }
  STDMETHOD(SendTo)(DPNID dpnid, const DPN_BUFFER_DESC* desc, DWORD count, DWORD, void*, DPNHANDLE* handle,
                    DWORD flags) override {
    SentMessage m{dpnid, flags, {}};
    // The pieces are joined into one message and copied, so the caller's buffers may go away after
    // the call.
    for (DWORD i = 0; i < count; i++)
      m.data.insert(m.data.end(), desc[i].pBufferData, desc[i].pBufferData + desc[i].dwBufferSize);
    sent.push_back(std::move(m));
    if (handle) *handle = 1;
    // Reports the send as under way, but no completion message ever follows. The handle is 1 for
    // each send.
    return DPNSUCCESS_PENDING;
  }
  STDMETHOD(Host)(const DPN_APPLICATION_DESC*, IDirectPlay8Address**, DWORD, const DPN_SECURITY_DESC*,
                  const DPN_SECURITY_CREDENTIALS*, void*, DWORD) override {
    return E_NOTIMPL;
  }
  STDMETHOD(GetApplicationDesc)(DPN_APPLICATION_DESC* desc, DWORD* size, DWORD) override {
    if (FAILED(descFailure)) return descFailure;
    // Follows DirectPlay's two-call pattern: the first call, without a buffer, learns the size,
    // and the second fills it. Only the player limit is written.
    if (!desc || *size < sizeof(DPN_APPLICATION_DESC)) {
      *size = sizeof(DPN_APPLICATION_DESC);
      return DPNERR_BUFFERTOOSMALL;
    }
    desc->dwMaxPlayers = maxPlayers;
    return S_OK;
  }
  STDMETHOD(SetApplicationDesc)(const DPN_APPLICATION_DESC* desc, DWORD) override {
    // Keeps the player limit alone; other changes to the description are not recorded.
    maxPlayers = desc->dwMaxPlayers;
    return S_OK;
  }
  STDMETHOD(SetPeerInfo)(const DPN_PLAYER_INFO*, PVOID, DPNHANDLE*, DWORD) override { return E_NOTIMPL; }
  // Players whose information is asked for answer with these flags and no name; others fail.
  std::map<DPNID, DWORD> playerFlags;
  STDMETHOD(GetPeerInfo)(DPNID id, DPN_PLAYER_INFO* info, DWORD* size, DWORD) override {
    auto it = playerFlags.find(id);
    if (it == playerFlags.end()) return E_NOTIMPL;
    if (!info || *size < sizeof(DPN_PLAYER_INFO)) {
      *size = sizeof(DPN_PLAYER_INFO);
      return DPNERR_BUFFERTOOSMALL;
    }
    info->pwszName = nullptr;
    info->dwPlayerFlags = it->second;
    return S_OK;
  }
  STDMETHOD(Close)(DWORD) override { return S_OK; }
  STDMETHOD(EnumHosts)(PDPN_APPLICATION_DESC, IDirectPlay8Address*, IDirectPlay8Address*, PVOID, DWORD, DWORD,
                       DWORD, DWORD, PVOID, DPNHANDLE*, DWORD) override {
    return E_NOTIMPL;
  }
  STDMETHOD(DestroyPeer)(DPNID, const void*, DWORD, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(ReturnBuffer)(DPNHANDLE handle, DWORD) override {
    // No check against handles given out, so a buffer returned twice appears twice and a test can
    // see it.
    returned.push_back(handle);
    return S_OK;
  }
  STDMETHOD(GetPlayerContext)(DPNID id, PVOID* context, DWORD) override {
    auto it = contexts.find(id);
    // An unknown id leaves the caller's pointer untouched. For a known one no reference is added
    // to the context.
    if (it == contexts.end()) return DPNERR_INVALIDPLAYER;
    *context = it->second;
    return S_OK;
  }
  STDMETHOD(GetSPCaps)(const GUID*, DPN_SP_CAPS*, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(RegisterLobby)(DPNHANDLE, IDirectPlay8LobbiedApplication*, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(TerminateSession)(void*, DWORD, DWORD) override { return E_NOTIMPL; }
};

}  // namespace netstage_test
