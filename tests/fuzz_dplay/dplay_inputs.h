// The network layer's own wire formats as bytes from outside, over loopback: session
// packets that a guest sends to a listening host, session packets that a host sends to a
// connecting guest, and enumeration datagrams (queries at a host on its enumeration and
// session ports, replies at a searching peer). One input is a series of records
// [kind][length, 16 bits little-endian][bytes]. Shared by the bounded test, the fuzz
// targets and the seed writer.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <objbase.h>

#include "dplay8.h"
#include "dplay8_hooks.h"
#include "internal.h"
#include "session_test.h"
#include "wire.h"

namespace dplayfuzz {

using dplay8_test::Desc;
using dplay8_test::FreePort;
using dplay8_test::NewAddress;

using Bytes = std::vector<uint8_t>;

constexpr const GUID& kApp = dplay8_test::kAppGuid;

inline void Expect(bool sound, const char* what) {
  if (sound) return;
  std::fprintf(stderr, "fault: %s\n", what);
  std::abort();
}

struct Record {
  uint8_t kind;
  Bytes bytes;
};

inline std::vector<Record> Records(const uint8_t* data, size_t size) {
  std::vector<Record> out;
  size_t at = 0;
  while (at < size && out.size() < 32) {
    Record r{data[at++], {}};
    size_t n = at + 1 < size ? (data[at] | (data[at + 1] << 8)) : 0;
    at += 2;
    if (at > size) at = size;
    n = std::min(n, size - at);
    r.bytes.assign(data + at, data + at + n);
    at += n;
    out.push_back(std::move(r));
  }
  return out;
}

inline Bytes Join(const std::vector<Record>& records) {
  Bytes b;
  for (const Record& r : records) {
    b.push_back(r.kind);
    b.push_back(static_cast<uint8_t>(r.bytes.size()));
    b.push_back(static_cast<uint8_t>(r.bytes.size() >> 8));
    b.insert(b.end(), r.bytes.begin(), r.bytes.end());
  }
  return b;
}

// What reached the game's side, for the tests of the seeds.
struct Seen {
  std::atomic<int> connected{0}, received{0}, hostsFound{0};
};
inline Seen& Counts() {
  static Seen* seen = new Seen;
  return *seen;
}

// The game's side: takes every message as it comes (buffers stay with the layer).
inline HRESULT WINAPI TakeEverything(void*, DWORD type, void* message) {
  if (type == DPN_MSGID_CONNECT_COMPLETE && static_cast<DPNMSG_CONNECT_COMPLETE*>(message)->hResultCode == S_OK)
    ++Counts().connected;
  if (type == DPN_MSGID_RECEIVE) ++Counts().received;
  if (type == DPN_MSGID_ENUM_HOSTS_RESPONSE) ++Counts().hostsFound;
  return S_OK;
}

inline IDirectPlay8Peer* NewPeer(const wchar_t* name) {
  IDirectPlay8Peer* peer = nullptr;
  Expect(SUCCEEDED(CoCreateInstance(CLSID_DirectPlay8Peer, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Peer,
                                    reinterpret_cast<void**>(&peer))),
         "no peer object");
  Expect(SUCCEEDED(peer->Initialize(nullptr, TakeEverything, 0)), "the peer does not initialise");
  DPN_PLAYER_INFO info{};
  info.dwSize = sizeof(info);
  info.dwInfoFlags = DPNINFO_NAME;
  info.pwszName = const_cast<WCHAR*>(name);
  peer->SetPeerInfo(&info, nullptr, nullptr, DPNSETPEERINFO_SYNC);
  return peer;
}

// A peer hosting a session on loopback, with its session and enumeration ports; made once
// per process and kept.
struct Host {
  uint16_t sessionPort = 0, enumPort = 0;
  IDirectPlay8Peer* peer = nullptr;
  static Host& Get() {
    static Host* host = new Host;
    return *host;
  }

 private:
  Host() {
    CoInitialize(nullptr);
    enet_initialize();
    enumPort = FreePort();
    sessionPort = FreePort();
    DPlay8SetEnumPortForTests(enumPort);
    peer = NewPeer(L"Silver");
    DPN_APPLICATION_DESC d = Desc(L"Evening", 4);
    IDirectPlay8Address* device = NewAddress(nullptr, sessionPort);
    Expect(peer->Host(&d, &device, 1, nullptr, nullptr, nullptr, 0) == S_OK, "the session is not hosted");
    device->Release();
  }
};

// Services an ENet host of our own for about `ms` milliseconds, answering what the far
// side needs answered; the first connection seen goes to *connected.
inline void Service(ENetHost* h, int ms, ENetPeer** connected = nullptr) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  ENetEvent ev;
  do {
    while (enet_host_service(h, &ev, 1) > 0) {
      if (ev.type == ENET_EVENT_TYPE_CONNECT && connected && !*connected) *connected = ev.peer;
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
      if (ev.type == ENET_EVENT_TYPE_DISCONNECT && connected && *connected == ev.peer) *connected = nullptr;
    }
  } while (std::chrono::steady_clock::now() < end && !(connected && *connected && ms == 0));
}

inline void Send(ENetPeer* to, const Record& r) {
  // Bit 0 of the kind: the reliable channel (1) or the unreliable one (0).
  const bool reliable = r.kind & 1;
  ENetPacket* p = enet_packet_create(r.bytes.data(), r.bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (enet_peer_send(to, reliable ? 1 : 0, p) != 0) enet_packet_destroy(p);
}

// A guest of our own making sends the records to the host, over a new connection.
inline void GuestPacketsAtHost(const uint8_t* data, size_t size) {
  Host& host = Host::Get();
  static ENetHost* raw = enet_host_create(nullptr, 1, 2, 0, 0);
  ENetAddress a{};
  enet_address_set_host(&a, "127.0.0.1");
  a.port = host.sessionPort;
  ENetPeer* link = enet_host_connect(raw, &a, 2, dplay8::kConnectMagic);
  ENetPeer* connected = nullptr;
  for (int i = 0; i < 200 && !connected; ++i) Service(raw, 0, &connected);
  if (connected) {
    for (const Record& r : Records(data, size)) Send(connected, r);
    enet_host_flush(raw);
    Service(raw, 3);
  }
  // Said goodbye, so that the host lets the player go at once and stays open to the next
  // connection rather than filling up with players it still waits for.
  enet_peer_disconnect_now(link, 0);
  enet_host_flush(raw);
}

// The host side is ours: the guest peer connects to it and we answer with the records.
inline void HostPacketsAtGuest(const uint8_t* data, size_t size) {
  Host::Get();  // COM and ENet
  static uint16_t port = FreePort();
  static ENetHost* raw = [] {
    ENetAddress a{};
    enet_address_set_host(&a, "127.0.0.1");
    a.port = port;
    return enet_host_create(&a, 4, 2, 0, 0);
  }();
  Expect(raw != nullptr, "no listening host of our own");
  IDirectPlay8Peer* guest = NewPeer(L"Gold");
  DPN_APPLICATION_DESC d = Desc(nullptr, 0);
  IDirectPlay8Address* to = NewAddress(L"127.0.0.1", port);
  DPNHANDLE handle = 0;
  const HRESULT hr = guest->Connect(&d, to, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &handle, 0);
  to->Release();
  if (hr == DPNSUCCESS_PENDING) {
    ENetPeer* link = nullptr;
    for (int i = 0; i < 200 && !link; ++i) Service(raw, 0, &link);
    if (link) {
      Service(raw, 1);  // the guest's hello
      for (const Record& r : Records(data, size)) Send(link, r);
      enet_host_flush(raw);
      Service(raw, 3);
      enet_peer_disconnect_now(link, 0);
      enet_host_flush(raw);
    }
  }
  guest->Close(0);
  guest->Release();
}

// Datagrams of the search: kind % 3 picks a query at the host's enumeration port (0) or
// its session port (1), or a reply at a searching peer (2), whose query names the token
// that the reply's bytes 4..7 then carry.
inline void EnumDatagrams(const uint8_t* data, size_t size) {
  Host& host = Host::Get();
  static int sock = [] {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    return fd;
  }();
  static IDirectPlay8Peer* searcher = [] {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len);
    IDirectPlay8Peer* p = NewPeer(L"Searcher");
    DPN_APPLICATION_DESC d = Desc(nullptr, 0);
    IDirectPlay8Address* at = NewAddress(L"127.0.0.1", ntohs(a.sin_port));
    DPNHANDLE h = 0;
    p->EnumHosts(&d, at, nullptr, nullptr, 0, 0x7FFFFFFF, 5, 0x7FFFFFFF, nullptr, &h, 0);
    at->Release();
    return p;
  }();
  (void)searcher;
  static sockaddr_in searcherAt{};
  static uint32_t token = 0;
  uint8_t query[2048];
  for (;;) {
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    const ssize_t n = recvfrom(sock, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) break;
    if (n >= 4 + 16 + 4) {
      searcherAt = from;
      std::memcpy(&token, query + 4 + 16, 4);
    }
  }
  for (Record r : Records(data, size)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    switch (r.kind % 3) {
      case 0: to.sin_port = htons(host.enumPort); break;
      case 1: to.sin_port = htons(host.sessionPort); break;
      default:
        if (!searcherAt.sin_port) continue;
        to = searcherAt;
        if (r.bytes.size() >= 8) std::memcpy(r.bytes.data() + 4, &token, 4);
        break;
    }
    sendto(sock, r.bytes.data(), r.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Seeds: sound packets of each kind.
inline void PutDesc(dplay8::Writer& w, const wchar_t* name, uint32_t maxPlayers, uint32_t current) {
  w.u32(0);
  w.guid(GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}});
  w.guid(kApp);
  w.u32(maxPlayers);
  w.u32(current);
  w.wstr(name);
}

inline std::vector<Bytes> GuestSeeds() {
  dplay8::Writer hello;
  hello.u8(dplay8::kPacketHello);
  hello.guid(kApp);
  hello.wstr(L"Gold");
  hello.blob({1, 2, 3});
  dplay8::Writer data;
  data.u8(dplay8::kPacketData);
  data.u32(0x0A0001);
  data.u32(DPNID_ALL_PLAYERS_GROUP);
  data.bytes("\x05\x06", 2);
  dplay8::Writer info;
  info.u8(dplay8::kPacketInfo);
  info.u32(0x0A0001);
  info.wstr(L"Golden");
  info.blob({});
  return {Join({{1, hello.data()}, {1, data.data()}, {0, data.data()}, {1, info.data()}}), Join({{1, hello.data()}})};
}

inline std::vector<Bytes> HostSeeds() {
  const uint32_t me = 0x0B0002, hostId = 0x0A0001, other = 0x0B0003;
  dplay8::Writer welcome;
  welcome.u8(dplay8::kPacketWelcome);
  welcome.u32(me);
  welcome.u32(hostId);
  PutDesc(welcome, L"Evening", 4, 2);
  welcome.u32(2);
  for (uint32_t id : {hostId, me}) {
    welcome.u32(id);
    welcome.u32(id == hostId ? DPNPLAYER_HOST : 0);
    welcome.wstr(id == hostId ? L"Silver" : L"Gold");
    welcome.blob({});
  }
  dplay8::Writer add;
  add.u8(dplay8::kPacketAddPlayer);
  add.u32(other);
  add.u32(0);
  add.wstr(L"Third");
  add.blob({9});
  dplay8::Writer data;
  data.u8(dplay8::kPacketData);
  data.u32(hostId);
  data.u32(me);
  data.bytes("\x01\x02\x03", 3);
  dplay8::Writer desc;
  desc.u8(dplay8::kPacketAppDesc);
  PutDesc(desc, L"Night", 4, 3);
  dplay8::Writer remove;
  remove.u8(dplay8::kPacketRemovePlayer);
  remove.u32(other);
  remove.u32(DPNDESTROYPLAYERREASON_NORMAL);
  dplay8::Writer terminate;
  terminate.u8(dplay8::kPacketTerminate);
  terminate.blob({7, 7});
  dplay8::Writer reject;
  reject.u8(dplay8::kPacketReject);
  reject.u32(static_cast<uint32_t>(DPNERR_SESSIONFULL));
  return {Join({{1, welcome.data()}, {1, add.data()}, {0, data.data()}, {1, desc.data()}, {1, remove.data()},
                {1, terminate.data()}}),
          Join({{1, reject.data()}})};
}

inline std::vector<Bytes> EnumSeeds() {
  dplay8::Writer query;
  query.bytes("DPQ8", 4);
  query.guid(kApp);
  query.u32(1);
  query.u32(0);
  query.blob({});
  dplay8::Writer reply;
  reply.bytes("DPR8", 4);
  reply.u32(0);
  reply.u32(0);
  reply.u16(2302);
  PutDesc(reply, L"Evening", 4, 1);
  return {Join({{0, query.data()}, {1, query.data()}, {2, reply.data()}})};
}

}  // namespace dplayfuzz
