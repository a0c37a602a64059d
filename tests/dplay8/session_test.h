// Shared pieces of the network tests: a recording message handler and peers on 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dplay8.h"
#include "dplay8_hooks.h"

namespace dplay8_test {

// Builds the loopback sessions the network tests run on and turns the messages of each peer into
// events a test can wait for. A Recorder is passed to its peer as the handler's context; it copies
// each message into an Event on the layer's thread and stores it under a mutex, where the test
// thread looks for it. TestPeer ties one recorder to one peer object, and Session owns a host and
// a guest with ports picked anew for every test. The order matters: Create comes before any other
// call on a peer, and StartHost before Join.
DEFINE_GUID(kAppGuid, 0x2D6D17EC, 0xEFEF, 0xA499, 0x20, 0x00, 0x00, 0x02, 0x01, 0x07, 0x00, 0x03);

// A UDP socket bound to a free port of the loopback address, and that port.
inline int LoopbackUdp(uint16_t& port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The port stays 0, which lets the system choose a free one at bind; getsockname then tells
  // which it was.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  // The caller owns the descriptor and has to close it.
  return fd;
}

// A UDP port on the loopback address that nobody uses at the moment.
inline uint16_t FreePort() {
  uint16_t port = 0;
  // The number is stored before the socket is closed, and the close frees the port for a peer to
  // bind.
  close(LoopbackUdp(port));
  return port;
}

// One flat record for all message types: only the fields its type supplies are filled, the rest
// keep their defaults. Contents are copied, so an event outlives its message.
struct Event {
  DWORD type = 0;
  DPNID id = 0;
  void* context = nullptr;
  HRESULT hr = S_OK;
  DWORD reason = 0;
  // The buffer's handle for a received message, the operation's handle for a completion.
  DPNHANDLE handle = 0;
  std::vector<uint8_t> data;
  // Points into the layer's own buffer, so it may be read only while that buffer is kept; data
  // holds a lasting copy.
  const BYTE* pointer = nullptr;
  std::wstring name;      // player name (create player) or session name (enumeration)
  DWORD playerFlags = 0;  // create player: from GetPeerInfo
  std::string host;       // enumeration: the sender's address
  DWORD port = 0;
  DWORD current = 0, max = 0;
  GUID instance{};
  std::thread::id thread;
};

// Records every message of one peer; each player gets a context of its own on creation.
class Recorder {
 public:
  static HRESULT WINAPI Handler(PVOID ctx, DWORD type, PVOID msg) {
    return static_cast<Recorder*>(ctx)->Handle(type, msg);
  }

  // Not owned. It has to be set before messages arrive, because the handling of a new player calls
  // back through it.
  IDirectPlay8Peer* peer = nullptr;
  // Atomic because the test thread sets it while the handler's threads read it.
  std::atomic<bool> keepBuffers{false};

  HRESULT Handle(DWORD type, PVOID msg) {
    Event e;
    e.type = type;
    e.thread = std::this_thread::get_id();
    HRESULT answer = S_OK;
    switch (type) {
      case DPN_MSGID_CREATE_PLAYER: {
        auto* m = static_cast<DPNMSG_CREATE_PLAYER*>(msg);
        e.id = m->dpnidPlayer;
        DWORD size = 0;
        // Asks from inside the handler, while the player is still being created. If the query
        // fails, name and flags stay empty and the event is recorded anyway.
        if (peer->GetPeerInfo(m->dpnidPlayer, nullptr, &size, 0) == DPNERR_BUFFERTOOSMALL) {
          std::vector<uint8_t> buf(size);
          auto* info = reinterpret_cast<DPN_PLAYER_INFO*>(buf.data());
          info->dwSize = sizeof(DPN_PLAYER_INFO);
          if (SUCCEEDED(peer->GetPeerInfo(m->dpnidPlayer, info, &size, 0))) {
            e.name = info->pwszName;
            e.playerFlags = info->dwPlayerFlags;
          }
        }
        e.context = m->pvPlayerContext;  // what the creator passed (the local player)
        // Writing into the message is how a handler gives the player its context; later messages
        // about that player carry it.
        m->pvPlayerContext = ContextFor(m->dpnidPlayer);
        break;
      }
      case DPN_MSGID_DESTROY_PLAYER: {
        auto* m = static_cast<DPNMSG_DESTROY_PLAYER*>(msg);
        e.id = m->dpnidPlayer;
        e.context = m->pvPlayerContext;
        e.reason = m->dwReason;
        break;
      }
      case DPN_MSGID_RECEIVE: {
        auto* m = static_cast<DPNMSG_RECEIVE*>(msg);
        e.id = m->dpnidSender;
        e.context = m->pvPlayerContext;
        e.data.assign(m->pReceiveData, m->pReceiveData + m->dwReceiveDataSize);
        e.pointer = m->pReceiveData;
        e.handle = m->hBufferHandle;
        // Tells the layer that the application keeps the buffer, which then has to be given back
        // with ReturnBuffer and the recorded handle.
        if (keepBuffers) answer = DPNSUCCESS_PENDING;
        break;
      }
      case DPN_MSGID_TERMINATE_SESSION: {
        auto* m = static_cast<DPNMSG_TERMINATE_SESSION*>(msg);
        e.hr = m->hResultCode;
        auto* d = static_cast<const uint8_t*>(m->pvTerminateData);
        // Without data the pointer may be null, and the event's data stays empty.
        if (d) e.data.assign(d, d + m->dwTerminateDataSize);
        break;
      }
      case DPN_MSGID_ASYNC_OP_COMPLETE: {
        auto* m = static_cast<DPNMSG_ASYNC_OP_COMPLETE*>(msg);
        e.handle = m->hAsyncOp;
        e.hr = m->hResultCode;
        e.context = m->pvUserContext;
        break;
      }
      case DPN_MSGID_CONNECT_COMPLETE: {
        auto* m = static_cast<DPNMSG_CONNECT_COMPLETE*>(msg);
        e.handle = m->hAsyncOp;
        e.hr = m->hResultCode;
        e.context = m->pvUserContext;
        break;
      }
      case DPN_MSGID_PEER_INFO: {
        auto* m = static_cast<DPNMSG_PEER_INFO*>(msg);
        e.id = m->dpnidPeer;
        e.context = m->pvPlayerContext;
        break;
      }
      case DPN_MSGID_ENUM_HOSTS_RESPONSE: {
        auto* m = static_cast<DPNMSG_ENUM_HOSTS_RESPONSE*>(msg);
        const DPN_APPLICATION_DESC* d = m->pApplicationDescription;
        e.name = d->pwszSessionName ? d->pwszSessionName : L"";
        e.current = d->dwCurrentPlayers;
        e.max = d->dwMaxPlayers;
        e.instance = d->guidInstance;
        e.context = m->pvUserContext;
        WCHAR host[64] = {};
        // Counted in bytes, not characters.
        DWORD size = sizeof(host), dtype = 0;
        if (SUCCEEDED(m->pAddressSender->GetComponentByName(DPNA_KEY_HOSTNAME, host, &size, &dtype)))
          e.host = std::string(host, host + std::wcslen(host));
        // Set again because the call above uses the same variable for its own length.
        size = sizeof(e.port);
        m->pAddressSender->GetComponentByName(DPNA_KEY_PORT, &e.port, &size, &dtype);
        // Runs before the event is recorded and while the message is still valid, so a test that
        // has seen the event can rely on what the hook did.
        if (onEnumResponse) onEnumResponse(m);
        break;
      }
      default:
        break;
    }
    std::shared_ptr<const std::function<void(const Event&)>> hook;
    {
      std::lock_guard<std::mutex> lock(mu_);
      events_.push_back(e);
      cv_.notify_all();
      // Copying the pointer under the lock keeps the function alive if OnEvent replaces it
      // meanwhile. It is called after the lock is released, since a hook that uses the recorder
      // would otherwise block on the same mutex.
      hook = onEvent_;
    }
    if (hook) (*hook)(e);
    return answer;
  }

  // Derives the context from the id, so a test can work out the expected value without asking: id
  // 0x12 gives 0x51000012. It is a marker and must never be dereferenced.
  static void* ContextFor(DPNID id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(0x51000000u + id)); }

  // Waits up to `ms` for an event that `match` accepts and returns a copy of it.
  bool WaitFor(const std::function<bool(const Event&)>& match, Event* out = nullptr, int ms = 5000) {
    std::unique_lock<std::mutex> lock(mu_);
    // Searches from the oldest event on every wake-up and removes nothing, so the same wait made
    // twice returns the same event. The match runs under the lock and must not call the recorder;
    // out is left alone when nothing matches.
    bool found = cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (auto& e : events_)
        if (match(e)) {
          if (out) *out = e;
          return true;
        }
      return false;
    });
    return found;
  }
  bool WaitType(DWORD type, Event* out = nullptr, int ms = 5000) {
    return WaitFor([&](const Event& e) { return e.type == type; }, out, ms);
  }
  // Returns a copy, so a caller can go through it while further messages arrive.
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    events_.clear();
  }

  // Unlike OnEvent this is not guarded by the lock, so set it before a search begins. It gets the
  // live message, valid only during the call.
  std::function<void(DPNMSG_ENUM_HOSTS_RESPONSE*)> onEnumResponse;
  // Runs `fn` on the handler's thread after each message has been recorded; may be set
  // while messages arrive.
  void OnEvent(std::function<void(const Event&)> fn) {
    std::lock_guard<std::mutex> lock(mu_);
    onEvent_ = std::make_shared<const std::function<void(const Event&)>>(std::move(fn));
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  std::shared_ptr<const std::function<void(const Event&)>> onEvent_;
};

// The caller releases the result. A null host or a port of 0 leaves that part out of the address.
inline IDirectPlay8Address* NewAddress(const wchar_t* host, DWORD port) {
  IDirectPlay8Address* a = nullptr;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_DirectPlay8Address, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Address,
                                   reinterpret_cast<void**>(&a)));
  a->SetSP(&CLSID_DP8SP_TCPIP);
  if (host)
    a->AddComponent(DPNA_KEY_HOSTNAME, host, static_cast<DWORD>((std::wcslen(host) + 1) * sizeof(WCHAR)),
                    DPNA_DATATYPE_STRING);
  if (port) a->AddComponent(DPNA_KEY_PORT, &port, sizeof(port), DPNA_DATATYPE_DWORD);
  return a;
}

// One peer object with its recorder.
struct TestPeer {
  Recorder rec;
  IDirectPlay8Peer* peer = nullptr;

  // Expects no live peer here, since the pointer is overwritten. The name is set before hosting or
  // joining so that the other side gets it with the new player.
  void Create(const wchar_t* name) {
    rec.Clear();
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DirectPlay8Peer, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Peer,
                                     reinterpret_cast<void**>(&peer)));
    rec.peer = peer;
    ASSERT_EQ(S_OK, peer->Initialize(&rec, &Recorder::Handler, 0));
    DPN_PLAYER_INFO info{};
    info.dwSize = sizeof(info);
    info.dwInfoFlags = DPNINFO_NAME;
    info.pwszName = const_cast<WCHAR*>(name);
    ASSERT_EQ(S_OK, peer->SetPeerInfo(&info, nullptr, nullptr, DPNSETPEERINFO_SYNC));
  }
  // Closes before releasing, so the handler gets its last messages while the recorder still
  // exists. A second call does nothing.
  void Destroy() {
    if (!peer) return;
    peer->Close(0);
    peer->Release();
    peer = nullptr;
  }
  ~TestPeer() { Destroy(); }

  // Waits for the local player's creation, which gives the id; after a time-out the test has
  // failed and 0 is returned.
  DPNID LocalId() {
    Event e;
    EXPECT_TRUE(rec.WaitFor([](const Event& x) { return x.type == DPN_MSGID_CREATE_PLAYER && (x.playerFlags & DPNPLAYER_LOCAL); }, &e));
    return e.id;
  }

  // Callers pass temporary vectors even for pending sends, which works because the layer copies
  // the bytes unless DPNSEND_NOCOPY is given.
  HRESULT Send(DPNID to, const std::vector<uint8_t>& bytes, DWORD flags) {
    DPN_BUFFER_DESC b{static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
    DPNHANDLE h = 0;
    return peer->SendTo(to, &b, 1, 0, nullptr, &h, flags);
  }
};

// Only borrows the name, which must outlive the result. Those who join or search pass null and 0,
// as the application's identifier is enough to find the session.
inline DPN_APPLICATION_DESC Desc(const wchar_t* name, DWORD maxPlayers) {
  DPN_APPLICATION_DESC d{};
  d.dwSize = sizeof(d);
  d.guidApplication = kAppGuid;
  d.dwMaxPlayers = maxPlayers;
  d.pwszSessionName = const_cast<WCHAR*>(name);
  return d;
}

// A host on 127.0.0.1 and a guest that joins it, with short time-outs.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    // A fresh enumeration port for each test keeps other sessions on the machine from answering
    // its searches.
    DPlay8SetEnumPortForTests(FreePort());
    DPlay8SetTimeoutForTests(1000);
    port = FreePort();
  }
  // The peers go before COM is shut down, and the guest before the host. The destructors that run
  // later find null pointers and do nothing.
  void TearDown() override {
    guest.Destroy();
    host.Destroy();
    DPlay8SetTimeoutForTests(0);
    CoUninitialize();
  }

  void StartHost(DWORD maxPlayers = 2) {
    host.Create(L"Silver");
    DPN_APPLICATION_DESC d = Desc(L"Brisk Harbor Evening", maxPlayers);
    IDirectPlay8Address* dev = NewAddress(nullptr, port);
    ASSERT_EQ(S_OK, host.peer->Host(&d, &dev, 1, nullptr, nullptr, &hostContext, 0));
    dev->Release();
    hostId = host.LocalId();
  }

  // Joins `who` to the host through 127.0.0.1 and the session port.
  HRESULT Join(TestPeer& who, const wchar_t* name, DWORD flags = 0) {
    // Creates a new peer object each time, so one still held from an earlier attempt has to be
    // destroyed first.
    who.Create(name);
    DPN_APPLICATION_DESC d = Desc(nullptr, 0);
    IDirectPlay8Address* addr = NewAddress(L"127.0.0.1", port);
    // Names no port, so the joining side can use any free one.
    IDirectPlay8Address* dev = NewAddress(nullptr, 0);
    DPNHANDLE h = 0;
    HRESULT hr = who.peer->Connect(&d, addr, dev, nullptr, nullptr, nullptr, 0, &guestContext, &connectContext, &h,
                                   flags);
    addr->Release();
    dev->Release();
    // A synchronous connect already has its final result, so there is nothing to wait for.
    if (flags & DPNCONNECT_SYNC) return hr;
    EXPECT_EQ(DPNSUCCESS_PENDING, hr);
    Event done;
    EXPECT_TRUE(who.rec.WaitType(DPN_MSGID_CONNECT_COMPLETE, &done));
    EXPECT_EQ(h, done.handle);
    EXPECT_EQ(&connectContext, done.context);
    return done.hr;
  }

  // Initialises `who` again after a Close and joins the host synchronously.
  HRESULT Rejoin(TestPeer& who) {
    // Drops the events from before the Close, so later waits see only the new session.
    who.rec.Clear();
    HRESULT hr = who.peer->Initialize(&who.rec, &Recorder::Handler, 0);
    if (FAILED(hr)) return hr;
    DPN_APPLICATION_DESC d = Desc(nullptr, 0);
    IDirectPlay8Address* addr = NewAddress(L"127.0.0.1", port);
    hr = who.peer->Connect(&d, addr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, DPNCONNECT_SYNC);
    addr->Release();
    return hr;
  }

  // Waits for both views: the guest knowing its own id does not mean the host has created that
  // player yet, and tests use the id on the host at once.
  void StartSession() {
    StartHost();
    ASSERT_EQ(S_OK, Join(guest, L"Gold"));
    guestId = guest.LocalId();
    ASSERT_TRUE(host.rec.WaitFor([&](const Event& e) { return e.type == DPN_MSGID_CREATE_PLAYER && e.id == guestId; }));
  }

  TestPeer host, guest;
  uint16_t port = 0;
  // Only the addresses matter, as distinct context pointers to compare; the values are not read.
  int hostContext = 0, guestContext = 0, connectContext = 0;
  DPNID hostId = 0, guestId = 0;
};

}  // namespace dplay8_test
