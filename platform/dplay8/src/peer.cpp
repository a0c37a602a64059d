// IDirectPlay8Peer on ENet: sessions run through the host, which relays messages between
// guests. Host enumeration uses plain UDP datagrams. One network thread owns the sockets;
// one dispatch thread calls the game's handler, in the order the events happened.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "dplay8_hooks.h"
#include "internal.h"
#include "wire.h"

namespace dplay8 {

// Implements a peer that either hosts a session or joins one, along with the search for hosts and
// the hooks set by tests and by the surrounding program. Public calls and the network thread
// change the session under mu_; what the game must hear is queued as a closure by Post and run by
// DispatchLoop without that lock, so a handler may call back into the object. ENet packets go
// through HandleEvent to HostPacket or GuestPacket, which update players_ and post the matching
// messages. Search queries are picked out before ENet parses them, or read from a second socket.
// Initialize comes first, then Host or Connect; Close leads back to the uninitialized state.
std::atomic<DPNHANDLE> g_registeredLobby{0};

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<uint16_t> g_enumPort{0};
// One-shot request, shared by the peers of the process: LoseThisWelcome clears it with exchange,
// so one request costs one datagram even when several guests are joining.
std::atomic<bool> g_dropWelcome{false};
std::atomic<unsigned> g_welcomesDropped{0};
// Zero stands for the built-in default, see TimeoutMs.
std::atomic<DWORD> g_timeoutMs{0};
// Function-local, so that an installer running among the static constructors finds
// them already made.
std::mutex& QueryMutex() {
  static std::mutex m;
  return m;
}
DPlay8AddressQuery& Query() {
  static DPlay8AddressQuery q;
  return q;
}

// Queries may arrive at the session port among ENet traffic, so four leading bytes tell them apart
// before ENet parses the datagram. Replies carry a different mark, so a query that a searching
// socket receives is not taken for an answer.
constexpr char kQueryMagic[4] = {'D', 'P', 'Q', '8'};
constexpr char kReplyMagic[4] = {'D', 'P', 'R', '8'};
constexpr size_t kMaxPacket = 256 * 1024;
// Upper bound for the counts read from the wire, and for the players a host admits. A host's own
// links run out earlier: 32 ENet slots plus the local player make 33.
constexpr size_t kMaxPlayers = 64;
constexpr size_t kMaxEnetPeers = 32;
// Connections that have not said hello yet: how long each may take, and how many may wait
// from one address and in all. When a limit is reached the oldest waiting one goes, so a
// new guest always gets its round trip's time to say hello.
constexpr DWORD kHelloTimeoutMs = 2000;
constexpr size_t kMaxHalfOpenPerAddress = 4;
constexpr size_t kMaxHalfOpen = 8;
// Ids count up from here: the host takes this one and its first guest 0x00200002. They must not
// start at 0, because HostPacket reads a zero in a link's data as "no player yet".
constexpr DPNID kFirstPlayerId = 0x00200001;
// Received messages of one sender that may wait for the handler, and that the program may
// keep (answered DPNSUCCESS_PENDING and not yet returned); beyond them more are dropped.
constexpr size_t kMaxQueuedPerSender = 512;
// Both the count and the byte limit apply. The largest payload SendTo accepts is 262128 bytes, so
// eight of them (2097024) fit under 2097152 and a ninth waiting one is dropped, long before the
// count of 512 matters.
constexpr size_t kMaxQueuedBytesPerSender = 2 * 1024 * 1024;
constexpr size_t kMaxKeptPerSender = 256;
constexpr size_t kMaxKeptBytesPerSender = 2 * 1024 * 1024;
// Packets that reach a joining guest before its welcome wait for it, up to these bounds.
constexpr size_t kMaxEarlyPackets = 64;
constexpr size_t kMaxEarlyBytes = 256 * 1024;
constexpr const wchar_t* kProviderName = L"DirectPlay8 TCP/IP Service Provider";

// Read anew at each use, so a changed port affects later searches and sessions, while a listener
// that is already bound keeps its port.
uint16_t EnumPort() {
  uint16_t p = g_enumPort.load();
  return p ? p : kDefaultEnumPort;
}
// Zero selects 5000 ms. SetTimeout applies the value to a link, and Connect allows twice as much
// for the whole attempt.
DWORD TimeoutMs() {
  DWORD t = g_timeoutMs.load();
  return t ? t : 5000;
}
// Cut to 32 bits, so it wraps after about 49.7 days. It serves for differences in unsigned
// arithmetic, which stay right across one wrap.
uint32_t NowMs() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// ENet is set up once for the whole process, however many peers are initialized and from whichever
// thread.
void InitEnet() {
  static std::once_flag once;
  std::call_once(once, [] { enet_initialize(); });
}

struct AppDesc {
  DWORD flags = 0;
  GUID instance{};
  GUID app{};
  DWORD maxPlayers = 0;
  std::wstring name;
};

// The field order is the wire format and must match ReadDesc. It is shared by the welcome, the
// description update and the answer to a query, so a change here alters all three.
void WriteDesc(Writer& w, const AppDesc& d, DWORD current) {
  w.u32(d.flags);
  w.guid(d.instance);
  w.guid(d.app);
  w.u32(d.maxPlayers);
  w.u32(current);
  w.wstr(d.name);
}

bool ReadDesc(Reader& r, AppDesc& d, DWORD& current) {
  d.flags = r.u32();
  d.instance = r.guid();
  d.app = r.guid();
  d.maxPlayers = r.u32();
  current = r.u32();
  d.name = r.wstr();
  // The reads are checked together here. Bytes left over are not an error at this point, since a
  // welcome goes on with its player list; callers that expect nothing more test done() themselves.
  // The player count is bounded because it comes from the other side.
  return r.ok() && current <= kMaxPlayers;
}

// Accepts the struct's size in this build and one other fixed size. Fields are read by this
// build's layout in both cases, so the size is a check on the caller and does not select a layout.
bool DescSizeOk(DWORD size) { return size == sizeof(DPN_APPLICATION_DESC) || size == DPN_APPLICATION_DESC_SIZE32; }
bool InfoSizeOk(DWORD size) { return size == sizeof(DPN_PLAYER_INFO) || size == DPN_PLAYER_INFO_SIZE32; }

// Sixteen random bytes with no version bits set. Host uses one as the instance id, which lets
// searchers tell two sessions of the same application apart.
GUID RandomGuid() {
  static std::mutex m;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard<std::mutex> lock(m);
  GUID g;
  uint64_t a = rng(), b = rng();
  std::memcpy(&g, &a, 8);
  std::memcpy(reinterpret_cast<char*>(&g) + 8, &b, 8);
  return g;
}

// A 32-bit value nobody outside can guess, for the tokens that tie answers to queries.
uint32_t RandomToken() {
  uint32_t v = 0;
  // The kernel's random source is tried first; the library's device is the fallback when it fails
  // or returns fewer than four bytes. The result may be 0, which NewEnumToken refuses.
  if (getrandom(&v, sizeof(v), 0) != static_cast<ssize_t>(sizeof(v))) {
    static std::mutex m;
    static std::random_device rd;
    std::lock_guard<std::mutex> lock(m);
    v = rd();
  }
  return v;
}

// One record per known player, on host and guest alike. It outlives the departure: gone is set at
// once, and the record is erased after the handler has seen DESTROY_PLAYER, so lookups made from
// that handler still work. Code that counts or sends must therefore test gone.
struct Player {
  std::wstring name;
  std::vector<uint8_t> data;
  DWORD flags = 0;
  void* context = nullptr;
  bool created = false;  // its CREATE_PLAYER has been handled
  bool gone = false;     // left; the record stays until its DESTROY_PLAYER is handled
  // Null for the host's own player and for players known to a guest. Loops that send use it to
  // pick the directly connected players.
  ENetPeer* link = nullptr;  // host side: the guest's connection
};

// One running search. RunEnums sends its queries and ends it; ReadEnumReplies finds it again by
// token. The element's removal from enums_ is what a synchronous EnumHosts waits for.
struct EnumOp {
  DPNHANDLE handle = 0;
  uint32_t token = 0;  // carried by the queries and their answers
  void* context = nullptr;
  GUID app{};
  sockaddr_in target{};
  bool broadcast = false;
  DWORD remaining = 0;  // 0xFFFFFFFF: endless
  DWORD retryMs = 0;
  DWORD timeoutMs = 0;  // after the last query; 0xFFFFFFFF: none
  // When the next query is due. EnumHosts sets it to the present, so the first one goes out on the
  // network thread's next turn.
  Clock::time_point nextSend;
  Clock::time_point end;
  bool sentAll = false;
  std::vector<uint8_t> userData;
  bool sync = false;
};

class PeerImpl;
// The peer whose ENet host this thread is servicing. ENet's intercept callback has no user
// pointer, so Intercept finds its object here; it has to be set around enet_host_service calls and
// cleared afterwards.
thread_local PeerImpl* t_servicing = nullptr;

// The lock order is mu_ before qmu_; no path here takes mu_ while holding qmu_. Deliver is called
// with neither held, because the handler may call methods that lock them and std::mutex is not
// recursive.
class PeerImpl final : public RefCounted<IDirectPlay8Peer, IID_IDirectPlay8Peer> {
 public:
  // Does nothing more when the peer was closed before: Shut finds the state Idle and returns.
  // Otherwise it waits for a running handler without a time limit, since the object cannot outlive
  // this call.
  ~PeerImpl() override { Shut(false); }


  STDMETHODIMP Initialize(PVOID ctx, PFNDPNMESSAGEHANDLER pfn, DWORD) override {
    if (!pfn) return DPNERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ != State::Idle) return DPNERR_ALREADYINITIALIZED;
    InitEnet();
    handler_ = pfn;
    userContext_ = ctx;
    state_ = State::Ready;
    uint64_t generation;
    {
      std::lock_guard<std::mutex> qlock(qmu_);
      stopDispatch_ = false;
      busy_ = false;
      // A new number for each run of the object. A dispatch thread left behind by an earlier Close
      // still carries the old number and stops instead of taking messages of the new run.
      generation = ++dispatchGeneration_;
    }
    stopNet_ = false;
    // Assigning to a std::thread that is still joinable would end the process. Shut joins or
    // detaches the dispatcher and joins the network thread before it returns to Idle, so both are
    // free here.
    dispatcher_ = std::thread([this, generation] { DispatchLoop(generation); });
    net_ = std::thread([this] { NetLoop(); });
    return S_OK;
  }

  STDMETHODIMP EnumServiceProviders(const GUID* sp, const GUID*, DPN_SERVICE_PROVIDER_INFO* buf, DWORD* size,
                                    DWORD* count, DWORD) override {
    if (!size || !count) return E_POINTER;
    if (!Initialized()) return DPNERR_UNINITIALIZED;
    if (sp && *sp != CLSID_DP8SP_TCPIP) return DPNERR_DOESNOTEXIST;
    size_t nameBytes = (std::wcslen(kProviderName) + 1) * sizeof(WCHAR);
    DWORD need = static_cast<DWORD>(sizeof(DPN_SERVICE_PROVIDER_INFO) + nameBytes);
    // The usual two-step call: a null or short buffer yields the size needed and no entry. The
    // name is stored right behind the struct, in the caller's buffer, so it lives as long as that
    // buffer.
    if (!buf || *size < need) {
      *size = need;
      *count = 0;
      return DPNERR_BUFFERTOOSMALL;
    }
    auto* name = reinterpret_cast<WCHAR*>(buf + 1);
    std::memcpy(name, kProviderName, nameBytes);
    *buf = DPN_SERVICE_PROVIDER_INFO{0, CLSID_DP8SP_TCPIP, name, nullptr, 0};
    *size = need;
    *count = 1;
    return S_OK;
  }

  // The caller fills in dwSize beforehand. The defaults reported for count, retry and timeout are
  // the ones EnumHosts uses when it is given zeros.
  STDMETHODIMP GetSPCaps(const GUID* sp, DPN_SP_CAPS* caps, DWORD) override {
    if (!sp || !caps) return E_POINTER;
    if (caps->dwSize != sizeof(DPN_SP_CAPS)) return DPNERR_INVALIDPARAM;
    if (!Initialized()) return DPNERR_UNINITIALIZED;
    if (*sp != CLSID_DP8SP_TCPIP) return DPNERR_DOESNOTEXIST;
    *caps = DPN_SP_CAPS{sizeof(DPN_SP_CAPS), 0, 2, kDefaultEnumCount, kDefaultEnumRetryMs, kDefaultEnumTimeoutMs,
                        static_cast<DWORD>(kMaxBlobBytes), 0, 0};
    return S_OK;
  }

  STDMETHODIMP Host(const DPN_APPLICATION_DESC* desc, IDirectPlay8Address** devices, DWORD deviceCount,
                    const DPN_SECURITY_DESC* security, const DPN_SECURITY_CREDENTIALS* credentials,
                    void* playerContext, DWORD) override {
    if (!desc) return E_POINTER;
    if (!DescSizeOk(desc->dwSize) || security || credentials || (deviceCount && !devices)) return DPNERR_INVALIDPARAM;
    std::string host;
    uint16_t port = 0;
    // Of the devices just the first is read, and of its address just the port is used; the session
    // listens on every interface.
    if (deviceCount) ReadAddress(devices[0], host, port);
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (state_ == State::Idle) return DPNERR_UNINITIALIZED;
      if (state_ != State::Ready) return DPNERR_ALREADYCONNECTED;
      ENetAddress addr{};
      addr.host = ENET_HOST_ANY;
      ENetHost* h = nullptr;
      // A port the program asked for is used or the call fails; no other one is tried, as guests
      // may have been told that number.
      if (port) {
        addr.port = port;
        h = enet_host_create(&addr, kMaxEnetPeers, 2, 0, 0);
        if (!h) return DPNERR_ADDRESSING;
      } else {
        // Tries kDefaultSessionPort and the 15 ports after it, then port 0, which lets the system
        // choose. With i = 3 it tries the default plus 3; i = 16 is the system's choice.
        for (int i = 0; i <= 16 && !h; ++i) {
          addr.port = static_cast<uint16_t>(i < 16 ? kDefaultSessionPort + i : 0);
          h = enet_host_create(&addr, kMaxEnetPeers, 2, 0, 0);
        }
        if (!h) return DPNERR_ADDRESSING;
      }
      enet_ = h;
      enet_->maximumPacketSize = kMaxPacket;
      // Lets queries sent straight to the session port be answered from it, which works even when
      // the enumeration port could not be bound.
      enet_->intercept = &PeerImpl::Intercept;
      // Asked back from the socket, because with port 0 the real number is known after binding.
      // Answers to queries carry it so that searchers connect to the right port.
      sessionPort_ = ListenPort(enet_->socket);
      OpenEnumListener();
      desc_ = AppDesc{desc->dwFlags, RandomGuid(), desc->guidApplication, desc->dwMaxPlayers,
                      FromWide(desc->pwszSessionName)};
      isHost_ = true;
      nextId_ = kFirstPlayerId;
      // The host is its own first player. It takes the first id and enters players_ without a
      // link.
      localId_ = hostId_ = nextId_++;
      Player& me = players_[localId_];
      me.name = localName_;
      me.data = localData_;
      me.flags = DPNPLAYER_LOCAL | DPNPLAYER_HOST;
      me.context = playerContext;
      state_ = State::Hosting;
      PostCreatePlayer(localId_);
    }
    // Called after mu_ is released, because the posted CREATE_PLAYER locks it. On return the game
    // has normally handled its own player's creation; a handler that takes longer than two seconds
    // is not waited for.
    WaitDispatched();
    return S_OK;
  }

  STDMETHODIMP Connect(const DPN_APPLICATION_DESC* desc, IDirectPlay8Address* hostAddr, IDirectPlay8Address*,
                       const DPN_SECURITY_DESC* security, const DPN_SECURITY_CREDENTIALS* credentials,
                       const void* userData, DWORD userDataSize, void* playerContext, void* asyncContext,
                       DPNHANDLE* handle, DWORD flags) override {
    if (!desc || !hostAddr) return E_POINTER;
    if (!DescSizeOk(desc->dwSize) || security || credentials || (userDataSize && !userData))
      return DPNERR_INVALIDPARAM;
    bool sync = flags & DPNCONNECT_SYNC;
    if (!sync && !handle) return E_POINTER;
    std::string host;
    uint16_t port = 0;
    ReadAddress(hostAddr, host, port);
    // The query callback may block, so it runs before the lock is taken. When no callback is
    // installed the host stays empty and the next line refuses the call.
    if (host.empty() && (flags & DPNCONNECT_OKTOQUERYFORADDRESSING) && !AskForHost(host)) return DPNERR_USERCANCEL;
    if (host.empty()) return DPNERR_INVALIDHOSTADDRESS;
    ENetAddress addr{};
    if (enet_address_set_host(&addr, host.c_str()) != 0) return DPNERR_INVALIDHOSTADDRESS;
    addr.port = port ? port : kDefaultSessionPort;
    DPNHANDLE h;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (state_ == State::Idle) return DPNERR_UNINITIALIZED;
      if (state_ == State::Connecting) return DPNERR_CONNECTING;
      if (state_ != State::Ready) return DPNERR_ALREADYCONNECTED;
      // A guest needs one outgoing link and no fixed port. The two channels match SendPacket,
      // which puts reliable and unreliable traffic on separate ones.
      enet_ = enet_host_create(nullptr, 1, 2, 0, 0);
      if (!enet_) return DPNERR_OUTOFMEMORY;
      enet_->maximumPacketSize = kMaxPacket;
      enet_->intercept = &PeerImpl::Intercept;
      early_.clear();
      // The last argument reaches the host as the event data of its CONNECT event; HandleEvent
      // there resets links that bring another value.
      hostLink_ = enet_host_connect(enet_, &addr, 2, kConnectMagic);
      if (!hostLink_) {
        enet_host_destroy(enet_);
        enet_ = nullptr;
        return DPNERR_OUTOFMEMORY;
      }
      SetTimeout(hostLink_);
      isHost_ = false;
      desc_ = AppDesc{};
      // The application id is kept for the hello, which goes out when ENet reports the connection.
      // The rest of desc_ is filled in by the welcome.
      desc_.app = desc->guidApplication;
      h = NewHandle();
      // The deadline covers the whole way to the welcome: with the default timeout of 5000 ms that
      // is 10 seconds. It ends attempts in which ENet connects but the host sends no welcome.
      connect_ = ConnectOp{h, asyncContext, playerContext, Clock::now() + std::chrono::milliseconds(2 * TimeoutMs()),
                           true, sync, S_OK, false};
      state_ = State::Connecting;
      enet_host_flush(enet_);
    }
    if (!sync) {
      *handle = h;
      return DPNSUCCESS_PENDING;
    }
    std::unique_lock<std::mutex> lock(mu_);
    // The second condition covers a Close or a newer Connect that has replaced connect_ before
    // this thread woke; the attempt then counts as cancelled.
    doneCv_.wait(lock, [&] { return connect_.finished || connect_.handle != h; });
    HRESULT hr = connect_.handle == h ? connect_.result : DPNERR_USERCANCEL;
    lock.unlock();
    // Lets the handler see the new players and the connect result before the synchronous call
    // returns, within the bound of WaitDispatched.
    WaitDispatched();
    return hr;
  }

  // Joins the buffers into one payload and queues it on the links. A guest sends everything for
  // others to the host, which passes it on. Messages to oneself skip the network and go straight
  // to PostReceive.
  STDMETHODIMP SendTo(DPNID to, const DPN_BUFFER_DESC* bufs, DWORD count, DWORD, void* asyncContext,
                      DPNHANDLE* handle, DWORD flags) override {
    if (count && !bufs) return E_POINTER;
    bool sync = flags & DPNSEND_SYNC;
    if (!sync && !handle) return E_POINTER;
    std::vector<uint8_t> payload;
    for (DWORD i = 0; i < count; ++i) {
      if (bufs[i].dwBufferSize && !bufs[i].pBufferData) return E_POINTER;
      // The 16 bytes leave room for the header SendData adds, one type byte and two 32-bit ids, so
      // the finished packet stays within the maximumPacketSize set on both sides.
      if (payload.size() + bufs[i].dwBufferSize > kMaxPacket - 16) return DPNERR_SENDTOOLARGE;
      payload.insert(payload.end(), bufs[i].pBufferData, bufs[i].pBufferData + bufs[i].dwBufferSize);
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ == State::Idle) return DPNERR_UNINITIALIZED;
    if (state_ != State::Hosting && state_ != State::Connected) return DPNERR_NOCONNECTION;
    if (to != DPNID_ALL_PLAYERS_GROUP) {
      auto it = players_.find(to);
      if (it == players_.end() || it->second.gone) return DPNERR_INVALIDPLAYER;
    }
    bool reliable = flags & DPNSEND_GUARANTEED;
    if (to != localId_) {
      if (isHost_) {
        for (auto& [id, p] : players_)
          if (p.link && !p.gone && (to == DPNID_ALL_PLAYERS_GROUP || to == id)) SendData(p.link, localId_, to, payload, reliable);
      } else if (hostLink_ && !suspended_) {
        SendData(hostLink_, localId_, to, payload, reliable);
      }
      if (enet_ && !suspended_) enet_host_flush(enet_);
    }
    // Done after the sends because it moves the payload away. The no-loopback flag matters for
    // group messages; a message addressed to oneself is delivered regardless.
    if (to == localId_ || (to == DPNID_ALL_PLAYERS_GROUP && !(flags & DPNSEND_NOLOOPBACK)))
      PostReceive(localId_, std::move(payload));
    // A synchronous send returns as soon as the packet is queued; it does not wait for the
    // receiver.
    if (sync) return S_OK;
    DPNHANDLE h = NewHandle();
    *handle = h;
    if (!(flags & DPNSEND_NOCOMPLETE)) {
      // Posted right after queuing, so the S_OK it carries says nothing about arrival. The handle
      // is stored in the caller's variable first, because the dispatch thread may run this before
      // SendTo returns.
      Post([this, h, asyncContext] {
        DPNMSG_SEND_COMPLETE m{sizeof(m), h, asyncContext, S_OK, 0};
        Deliver(DPN_MSGID_SEND_COMPLETE, &m);
      });
    }
    return DPNSUCCESS_PENDING;
  }

  STDMETHODIMP GetApplicationDesc(DPN_APPLICATION_DESC* buf, DWORD* size, DWORD) override {
    if (!size) return E_POINTER;
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ == State::Idle) return DPNERR_UNINITIALIZED;
    if (state_ != State::Hosting && state_ != State::Connected) return DPNERR_NOCONNECTION;
    size_t nameBytes = (desc_.name.size() + 1) * sizeof(WCHAR);
    DWORD need = static_cast<DWORD>(sizeof(DPN_APPLICATION_DESC) + nameBytes);
    // Checked before buf->dwSize is read, so a caller asking for the size may pass null. With a
    // large enough buffer, dwSize must have been filled in.
    if (!buf || *size < need) {
      *size = need;
      return DPNERR_BUFFERTOOSMALL;
    }
    if (!DescSizeOk(buf->dwSize)) return DPNERR_INVALIDPARAM;
    auto* name = reinterpret_cast<WCHAR*>(buf + 1);
    // Copied behind the struct, so the returned name pointer refers into the caller's buffer and
    // not to desc_, which a later update may replace.
    std::memcpy(name, desc_.name.c_str(), nameBytes);
    *buf = DPN_APPLICATION_DESC{};
    buf->dwSize = sizeof(DPN_APPLICATION_DESC);
    buf->dwFlags = desc_.flags;
    buf->guidInstance = desc_.instance;
    buf->guidApplication = desc_.app;
    buf->dwMaxPlayers = desc_.maxPlayers;
    buf->dwCurrentPlayers = CurrentPlayers();
    buf->pwszSessionName = name;
    *size = need;
    return S_OK;
  }

  STDMETHODIMP SetApplicationDesc(const DPN_APPLICATION_DESC* desc, DWORD) override {
    if (!desc) return E_POINTER;
    if (!DescSizeOk(desc->dwSize)) return DPNERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ == State::Idle) return DPNERR_UNINITIALIZED;
    // A connected guest is told it is not the host; in any other state there is no session to
    // change.
    if (state_ != State::Hosting) return isHost_ || state_ != State::Connected ? DPNERR_NOCONNECTION : DPNERR_NOTHOST;
    // Zero means no limit. Otherwise the limit may not fall below the players present: with 5 in
    // the session, 4 is refused and 5 is accepted, which closes it to newcomers.
    if (desc->dwMaxPlayers && desc->dwMaxPlayers < CurrentPlayers()) return DPNERR_INVALIDPARAM;
    // Name, limit and flags can change during a session; the application and instance ids stay as
    // Host set them.
    desc_.maxPlayers = desc->dwMaxPlayers;
    desc_.name = FromWide(desc->pwszSessionName);
    desc_.flags = desc->dwFlags;
    Writer w;
    w.u8(kPacketAppDesc);
    WriteDesc(w, desc_, CurrentPlayers());
    for (auto& [id, p] : players_)
      if (p.link && !p.gone) SendPacket(p.link, w.data(), true);
    return S_OK;
  }

  // Works before a session too: name and data are then kept, and Host or Connect uses them later.
  // Within a session the change is also sent on and reported to the local handler.
  STDMETHODIMP SetPeerInfo(const DPN_PLAYER_INFO* info, PVOID asyncContext, DPNHANDLE* handle, DWORD flags) override {
    if (!info) return E_POINTER;
    if (!InfoSizeOk(info->dwSize) || (info->dwInfoFlags & ~(DPNINFO_NAME | DPNINFO_DATA))) return DPNERR_INVALIDPARAM;
    if ((info->dwInfoFlags & DPNINFO_DATA) && info->dwDataSize && !info->pvData) return E_POINTER;
    if ((info->dwInfoFlags & DPNINFO_DATA) && info->dwDataSize > kMaxBlobBytes) return DPNERR_INVALIDPARAM;
    bool sync = flags & DPNSETPEERINFO_SYNC;
    if (!sync && !handle) return E_POINTER;
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ == State::Idle) return DPNERR_UNINITIALIZED;
    if (info->dwInfoFlags & DPNINFO_NAME) localName_ = FromWide(info->pwszName);
    if (info->dwInfoFlags & DPNINFO_DATA) {
      const auto* d = static_cast<const uint8_t*>(info->pvData);
      localData_.assign(d, d + info->dwDataSize);
    }
    if (state_ == State::Hosting || state_ == State::Connected) {
      Player& me = players_[localId_];
      me.name = localName_;
      me.data = localData_;
      Writer w;
      w.u8(kPacketInfo);
      w.u32(localId_);
      w.wstr(localName_);
      w.blob(localData_);
      // The host tells all its guests. A guest tells the host, which repeats the change to the
      // others under the id it knows for that link.
      if (isHost_) {
        for (auto& [id, p] : players_)
          if (p.link && !p.gone) SendPacket(p.link, w.data(), true);
      } else if (hostLink_) {
        SendPacket(hostLink_, w.data(), true);
      }
      PostPeerInfo(localId_);
    }
    if (sync) return S_OK;
    DPNHANDLE h = NewHandle();
    *handle = h;
    PostAsyncComplete(h, asyncContext, S_OK);
    return DPNSUCCESS_PENDING;
  }

  // Does not test gone, so the details of a departing player can still be read until its
  // DESTROY_PLAYER has been handled.
  STDMETHODIMP GetPeerInfo(DPNID id, DPN_PLAYER_INFO* info, DWORD* size, DWORD) override {
    if (!size) return E_POINTER;
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ == State::Idle) return DPNERR_UNINITIALIZED;
    auto it = players_.find(id);
    if (it == players_.end()) return DPNERR_INVALIDPLAYER;
    const Player& p = it->second;
    size_t nameBytes = (p.name.size() + 1) * sizeof(WCHAR);
    DWORD need = static_cast<DWORD>(sizeof(DPN_PLAYER_INFO) + nameBytes + p.data.size());
    if (!info || *size < need) {
      *size = need;
      return DPNERR_BUFFERTOOSMALL;
    }
    if (!InfoSizeOk(info->dwSize)) return DPNERR_INVALIDPARAM;
    auto* name = reinterpret_cast<WCHAR*>(info + 1);
    std::memcpy(name, p.name.c_str(), nameBytes);
    // Layout of the buffer: struct, name with its terminator, then the player's data. The data
    // follows the name directly, so it has no particular alignment.
    auto* data = reinterpret_cast<uint8_t*>(name) + nameBytes;
    if (!p.data.empty()) std::memcpy(data, p.data.data(), p.data.size());
    *info = DPN_PLAYER_INFO{sizeof(DPN_PLAYER_INFO), DPNINFO_NAME | DPNINFO_DATA, name,
                            p.data.empty() ? nullptr : data, static_cast<DWORD>(p.data.size()), p.flags};
    *size = need;
    return S_OK;
  }

  STDMETHODIMP GetPlayerContext(DPNID id, PVOID* ctx, DWORD) override {
    if (!ctx) return E_POINTER;
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ == State::Idle) return DPNERR_UNINITIALIZED;
    auto it = players_.find(id);
    // Refused until CREATE_PLAYER has been handled, because that handler may still replace the
    // context.
    if (it == players_.end() || !it->second.created) return DPNERR_INVALIDPLAYER;
    *ctx = it->second.context;
    return S_OK;
  }

  // No state is checked and Shut leaves buffers_ alone, so a program can still hand back a buffer
  // after Close. A handle that was already returned is reported as invalid.
  STDMETHODIMP ReturnBuffer(DPNHANDLE h, DWORD) override {
    std::lock_guard<std::mutex> lock(mu_);
    return ForgetBuffer(h) ? S_OK : DPNERR_INVALIDHANDLE;
  }

  STDMETHODIMP EnumHosts(PDPN_APPLICATION_DESC desc, IDirectPlay8Address* hostAddr, IDirectPlay8Address*,
                         PVOID userData, DWORD userDataSize, DWORD count, DWORD retryMs, DWORD timeoutMs,
                         PVOID asyncContext, DPNHANDLE* handle, DWORD flags) override {
    if (desc && !DescSizeOk(desc->dwSize)) return DPNERR_INVALIDPARAM;
    if ((userDataSize && !userData) || userDataSize > kMaxBlobBytes) return DPNERR_INVALIDPARAM;
    bool sync = flags & DPNENUMHOSTS_SYNC;
    if (!sync && !handle) return E_POINTER;
    if (!Initialized()) return DPNERR_UNINITIALIZED;
    std::string host;
    uint16_t port = 0;
    if (hostAddr) ReadAddress(hostAddr, host, port);
    if (host.empty() && (flags & DPNENUMHOSTS_OKTOQUERYFORADDRESSING) && !AskForHost(host)) return DPNERR_USERCANCEL;
    EnumOp op;
    op.target.sin_family = AF_INET;
    op.target.sin_port = htons(port ? port : EnumPort());
    if (host.empty() && (flags & DPNENUMHOSTS_NOBROADCASTFALLBACK)) return DPNERR_INVALIDHOSTADDRESS;
    // Without a host name the search goes to the local network. SendQuery expands this into one
    // target per broadcast address.
    if (host.empty()) {
      op.broadcast = true;
      op.target.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    } else {
      ENetAddress a{};
      if (enet_address_set_host(&a, host.c_str()) != 0) return DPNERR_INVALIDHOSTADDRESS;
      op.target.sin_addr.s_addr = a.host;
    }
    op.context = asyncContext;
    op.app = desc ? desc->guidApplication : GUID{};
    op.remaining = count ? count : kDefaultEnumCount;
    op.retryMs = retryMs ? retryMs : kDefaultEnumRetryMs;
    op.timeoutMs = timeoutMs ? timeoutMs : kDefaultEnumTimeoutMs;
    op.nextSend = Clock::now();
    op.sync = sync;
    const auto* u = static_cast<const uint8_t*>(userData);
    if (userDataSize) op.userData.assign(u, u + userDataSize);
    DPNHANDLE h;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (state_ == State::Idle) return DPNERR_UNINITIALIZED;
      // One socket serves all searches of this peer; the tokens tell their answers apart. It stays
      // open until Close.
      if (enumSock_ < 0) {
        enumSock_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (enumSock_ < 0) return DPNERR_GENERIC;
        int one = 1;
        setsockopt(enumSock_, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
      }
      h = op.handle = NewHandle();
      op.token = NewEnumToken();
      enums_.push_back(std::move(op));
    }
    if (!sync) {
      *handle = h;
      return DPNSUCCESS_PENDING;
    }
    std::unique_lock<std::mutex> lock(mu_);
    // A search is over when its entry is gone, whether it ran out, failed or was cancelled. The
    // result is S_OK in each case; the completion message carries the real one.
    doneCv_.wait(lock, [&] {
      for (auto& e : enums_)
        if (e.handle == h) return false;
      return true;
    });
    lock.unlock();
    WaitDispatched();
    return S_OK;
  }

  STDMETHODIMP CancelAsyncOperation(DPNHANDLE h, DWORD flags) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ == State::Idle) return DPNERR_UNINITIALIZED;
    if (h) {
      for (auto it = enums_.begin(); it != enums_.end(); ++it)
        if (it->handle == h) {
          FinishEnum(it, DPNERR_USERCANCEL);
          return S_OK;
        }
      if (connect_.active && connect_.handle == h) {
        FailConnect(DPNERR_USERCANCEL);
        return S_OK;
      }
      // Handles are given out in rising order, so a smaller number was issued once but belongs to
      // nothing that can be stopped. With nextHandle_ at 8, handle 5 gives DPNERR_CANNOTCANCEL and
      // 9 gives DPNERR_INVALIDHANDLE.
      return h < nextHandle_ ? DPNERR_CANNOTCANCEL : DPNERR_INVALIDHANDLE;
    }
    if (flags & (DPNCANCEL_ENUM | DPNCANCEL_ALL_OPERATIONS))
      while (!enums_.empty()) FinishEnum(enums_.begin(), DPNERR_USERCANCEL);
    if ((flags & (DPNCANCEL_CONNECT | DPNCANCEL_ALL_OPERATIONS)) && connect_.active) FailConnect(DPNERR_USERCANCEL);
    return S_OK;
  }

  STDMETHODIMP DestroyPeer(DPNID id, const void* data, DWORD size, DWORD) override {
    if ((size && !data) || size > kMaxBlobBytes) return DPNERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ == State::Idle) return DPNERR_UNINITIALIZED;
    if (state_ != State::Hosting) return state_ == State::Connected ? DPNERR_NOTHOST : DPNERR_NOCONNECTION;
    auto it = players_.find(id);
    // The local player has no link and leaves by Close, not by this call.
    if (it == players_.end() || it->second.gone || id == localId_ || !it->second.link) return DPNERR_INVALIDPLAYER;
    ENetPeer* link = it->second.link;
    const auto* d = static_cast<const uint8_t*>(data);
    // The terminate packet must be queued before the disconnect. enet_peer_disconnect_later first
    // sends what is waiting; an immediate disconnect could lose it.
    SendTerminate(link, std::vector<uint8_t>(d, d + size));
    enet_peer_disconnect_later(link, 0);
    // Cuts the link from its player, so the disconnect event that follows finds id 0 in LinkLost
    // and does not remove anybody a second time.
    link->data = nullptr;
    RemovePlayer(id, DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER);
    return S_OK;
  }

  STDMETHODIMP TerminateSession(void* data, DWORD size, DWORD) override {
    if ((size && !data) || size > kMaxBlobBytes) return DPNERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ == State::Idle) return DPNERR_UNINITIALIZED;
    if (state_ != State::Hosting) return state_ == State::Connected ? DPNERR_NOTHOST : DPNERR_NOCONNECTION;
    const auto* d = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> blob(d, d + size);
    // Guests are told and their links released first; EndSession then reports the end to the local
    // handler. The peer stays in State::Ended until Close.
    for (auto& [id, p] : players_)
      if (p.link && !p.gone) {
        SendTerminate(p.link, blob);
        enet_peer_disconnect_later(p.link, 0);
        p.link->data = nullptr;
        p.link = nullptr;
      }
    EndSession(DPNERR_HOSTTERMINATEDSESSION, std::move(blob), DPNDESTROYPLAYERREASON_SESSIONTERMINATED);
    return S_OK;
  }

  // The handle is kept for the whole process, so the last registration wins, whichever peer made
  // it. The application pointer is checked but not stored.
  STDMETHODIMP RegisterLobby(DPNHANDLE h, IDirectPlay8LobbiedApplication* app, DWORD flags) override {
    if (flags == DPNLOBBY_REGISTER) {
      if (!app || !h) return DPNERR_INVALIDPARAM;
      g_registeredLobby = h;
      return S_OK;
    }
    if (flags == DPNLOBBY_UNREGISTER) {
      g_registeredLobby = 0;
      return S_OK;
    }
    return DPNERR_INVALIDFLAGS;
  }

  // Allowed from within a handler: Shut recognises the dispatch thread and does not wait for
  // itself.
  STDMETHODIMP Close(DWORD) override { return Shut(true); }

  // Simulates a computer that vanished: nothing is sent and incoming datagrams are thrown away,
  // while the sockets stay open and the other side sees silence.
  void Suspend(bool on) {
    std::lock_guard<std::mutex> lock(mu_);
    suspended_ = on;
  }

  uint64_t Dropped() const { return dropped_; }

 private:
  // Closes the peer. A handler still busy after the same bound as the synchronous calls
  // (it may be waiting for the closing thread) is left to finish on its own: what was
  // still queued is dropped and the thread keeps the object alive until it ends. Only the
  // destructor, which cannot keep the object, waits as long as it takes.
  HRESULT Shut(bool mayLeaveHandler) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (state_ == State::Idle) return DPNERR_UNINITIALIZED;
      while (!enums_.empty()) FinishEnum(enums_.begin(), DPNERR_USERCANCEL);
      if (connect_.active) FailConnect(DPNERR_USERCANCEL);
      if (state_ == State::Hosting) {
        for (auto& [id, p] : players_)
          if (p.link && !p.gone) {
            SendTerminate(p.link, {});
            enet_peer_disconnect_later(p.link, 0);
            p.link->data = nullptr;
            p.link = nullptr;
          }
      } else if (state_ == State::Connected && hostLink_) {
        // The 1 marks a deliberate departure. HandleEvent at the host turns it into
        // DPNDESTROYPLAYERREASON_NORMAL; a link that times out brings another value and counts as
        // lost.
        enet_peer_disconnect_later(hostLink_, 1);
      }
      // Every player still known is destroyed, the local one last.
      for (auto& [id, p] : players_)
        if (!p.gone && id != localId_) {
          p.gone = true;
          PostDestroyPlayer(id, DPNDESTROYPLAYERREASON_NORMAL);
        }
      auto me = players_.find(localId_);
      if (me != players_.end() && !me->second.gone) {
        me->second.gone = true;
        PostDestroyPlayer(localId_, DPNDESTROYPLAYERREASON_NORMAL);
      }
      // From here packets and lost links no longer change the session, while both threads go on:
      // the dispatcher to hand out what was posted, the network thread to send the goodbyes.
      state_ = State::Closing;
    }
    bool onDispatcher = std::this_thread::get_id() == dispatcher_.get_id();
    bool idle = onDispatcher || WaitDispatched(mayLeaveHandler);
    // mu_ must not be held while joining, because NetLoop locks it on each turn.
    stopNet_ = true;
    if (net_.joinable()) net_.join();
    bool leave = false;
    {
      std::lock_guard<std::mutex> lock(qmu_);
      stopDispatch_ = true;
      // Tested again under qmu_, as the handler may have returned since the wait gave up. Then the
      // thread is joined in the usual way.
      if (!idle && busy_) {
        leave = true;
        AddRef();  // released by the dispatch thread when its handler returns
        // The changed number tells the busy thread that it no longer belongs to the object. Queue
        // and counters are cleared at once, so no further message goes out when its handler
        // returns.
        ++dispatchGeneration_;
        q_.clear();
        queued_.clear();
        busy_ = false;
      }
    }
    qcv_.notify_all();
    if (onDispatcher || leave)
      dispatcher_.detach();
    else if (dispatcher_.joinable())
      dispatcher_.join();
    std::lock_guard<std::mutex> lock(mu_);
    if (enet_) {
      // Let the goodbyes out before the socket goes.
      for (int i = 0; i < 3 && !suspended_; ++i) {
        ENetEvent ev;
        // The network thread has ended, so this thread services the host and must name the object
        // itself. Intercept still swallows queries, but the Closing state keeps them unanswered.
        t_servicing = this;
        while (enet_host_service(enet_, &ev, 0) > 0)
          if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        t_servicing = nullptr;
        enet_host_flush(enet_);
      }
      enet_host_destroy(enet_);
      enet_ = nullptr;
    }
    hostLink_ = nullptr;
    CloseFd(enumListen_);
    CloseFd(enumSock_);
    players_.clear();
    halfOpen_.clear();
    early_.clear();
    {
      std::lock_guard<std::mutex> qlock(qmu_);
      q_.clear();
      queued_.clear();
    }
    connect_ = ConnectOp{};
    // Set after both threads are dealt with and the sockets are closed, so that Initialize cannot
    // start a new run among the remains of this one.
    state_ = State::Idle;
    handler_ = nullptr;
    return S_OK;
  }

  // Initialize leads from Idle to Ready, and Host or Connect to Hosting or Connecting. A welcome
  // makes Connecting into Connected, a failure brings it back to Ready. A session that ends goes
  // to Ended, from where Close is the way out; Closing lasts as long as Shut runs.
  enum class State { Idle, Ready, Connecting, Connected, Hosting, Ended, Closing };

  // The current or last connection attempt. active holds while the outcome is open; afterwards
  // finished and result stay for a synchronous Connect that has yet to wake up.
  struct ConnectOp {
    DPNHANDLE handle = 0;
    void* context = nullptr;
    void* playerContext = nullptr;
    Clock::time_point deadline;
    bool active = false;
    bool sync = false;
    HRESULT result = S_OK;
    bool finished = false;
  };

  bool Initialized() {
    std::lock_guard<std::mutex> lock(mu_);
    return state_ != State::Idle;
  }

  // Called with mu_ held. Numbering starts at 1, so 0 can mean "no handle" in CancelAsyncOperation
  // and RegisterLobby.
  DPNHANDLE NewHandle() { return nextHandle_++; }

  // A token that no running search has (caller holds mu_).
  uint32_t NewEnumToken() {
    for (;;) {
      uint32_t t = RandomToken();
      // Zero is refused because it is the value of a token not yet set. A clash with a running
      // search would give that search's answers to the wrong one.
      bool taken = t == 0;
      for (auto& e : enums_) taken |= e.token == t;
      if (!taken) return t;
    }
  }

  // Players whose DESTROY_PLAYER is still waiting are not counted, so a seat is free for a
  // newcomer as soon as somebody has left.
  DWORD CurrentPlayers() const {
    DWORD n = 0;
    for (auto& [id, p] : players_)
      if (!p.gone) ++n;
    return n;
  }

  static void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }

  // Gives the bound port in host byte order, or 0 when the socket cannot be asked.
  static uint16_t ListenPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
  }

  static bool AskForHost(std::string& host) {
    DPlay8AddressQuery q;
    {
      std::lock_guard<std::mutex> lock(QueryMutex());
      // Copied under the lock and called without it, so a callback that takes its time does not
      // block DPlay8SetAddressQuery.
      q = Query();
    }
    if (!q) return true;  // nobody to ask: search the local network
    return q(host);
  }

  // With equal minimum and maximum, the retry limit of 32 has no influence: ENet gives the link up
  // once a reliable packet has gone unacknowledged for TimeoutMs.
  void SetTimeout(ENetPeer* p) { enet_peer_timeout(p, 32, TimeoutMs(), TimeoutMs()); }

  // ---- dispatch -------------------------------------------------------------------------
  void Post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> lock(qmu_);
      q_.push_back(std::move(fn));
    }
    qcv_.notify_all();
  }

  // Runs the queued closures one at a time with qmu_ released. It ends when it is told to stop and
  // the queue is empty, so messages posted before a normal Close are still handled.
  void DispatchLoop(uint64_t generation) {
    std::unique_lock<std::mutex> lock(qmu_);
    bool left = false;
    for (;;) {
      qcv_.wait(lock, [&] { return stopDispatch_ || !q_.empty() || dispatchGeneration_ != generation; });
      if (dispatchGeneration_ != generation || q_.empty()) break;
      auto fn = std::move(q_.front());
      q_.pop_front();
      // Set before the lock is released. Otherwise WaitDispatched would see an empty queue and
      // report idle while the last handler is still running.
      busy_ = true;
      lock.unlock();
      fn();
      lock.lock();
      if (dispatchGeneration_ != generation) {
        left = true;  // Close gave up waiting for this handler
        break;
      }
      busy_ = false;
      qcv_.notify_all();
    }
    // Must come before Release, which may destroy the object together with qmu_.
    lock.unlock();
    if (left) Release();
  }

  HRESULT Deliver(DWORD type, void* message) { return handler_.load()(userContext_.load(), type, message); }

  // Waits until every message posted so far has been handled (not on the dispatch thread);
  // false when it gave up. Bounded, it gives up after a while, so that a handler that
  // waits for the caller's thread cannot hold it for ever.
  bool WaitDispatched(bool bounded = true) {
    // On the dispatch thread the current message cannot finish while it waits for itself, so a
    // synchronous call made from a handler returns without waiting.
    if (std::this_thread::get_id() == dispatcher_.get_id()) return true;
    std::unique_lock<std::mutex> lock(qmu_);
    // stopDispatch_ counts as idle, so a thread waiting here is let go when another one closes the
    // peer.
    auto idle = [&] { return (q_.empty() && !busy_) || stopDispatch_; };
    if (bounded) return qcv_.wait_for(lock, std::chrono::seconds(2), idle);
    qcv_.wait(lock, idle);
    return true;
  }

  // The context the application gave a player; false once the player is gone.
  bool PlayerContext(DPNID id, void** ctx) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = players_.find(id);
    if (it == players_.end()) return false;
    *ctx = it->second.context;
    return true;
  }

  void PostCreatePlayer(DPNID id) {
    Post([this, id] {
      // A player who leaves before this runs still has its record, so the handler sees the
      // creation and then the destruction, in that order.
      void* ctx = nullptr;
      if (!PlayerContext(id, &ctx)) return;
      DPNMSG_CREATE_PLAYER m{sizeof(m), id, ctx};
      Deliver(DPN_MSGID_CREATE_PLAYER, &m);
      std::lock_guard<std::mutex> lock(mu_);
      auto it = players_.find(id);
      if (it == players_.end()) return;
      // The handler may have put its own context into the message. It is stored afterwards, under
      // the lock and after a new lookup, because the handler ran without the lock and the record
      // may have gone.
      it->second.context = m.pvPlayerContext;
      it->second.created = true;
    });
  }

  void PostDestroyPlayer(DPNID id, DWORD reason) {
    Post([this, id, reason] {
      void* ctx = nullptr;
      if (!PlayerContext(id, &ctx)) return;
      DPNMSG_DESTROY_PLAYER m{sizeof(m), id, ctx, reason};
      Deliver(DPN_MSGID_DESTROY_PLAYER, &m);
      std::lock_guard<std::mutex> lock(mu_);
      // The id disappears from players_ here; until then departing players can still be looked up.
      players_.erase(id);
    });
  }

  // A received message goes to the handler unless its sender already has too many
  // waiting to be handled, or too many kept by the program; then it is dropped and
  // counted, so that a flood grows no memory and the other senders still get through.
  void PostReceive(DPNID from, std::vector<uint8_t> data) {
    size_t bytes = data.size();
    {
      std::lock_guard<std::mutex> qlock(qmu_);
      // The waiting load is counted when the message is posted and reduced when its turn comes,
      // both under qmu_. A separate count in keptLoad_, under mu_, starts when the handler gets
      // the message.
      Load& waiting = queued_[from];
      if (waiting.count >= kMaxQueuedPerSender || waiting.bytes + bytes > kMaxQueuedBytesPerSender) {
        CountDropped(from);
        return;
      }
      ++waiting.count;
      waiting.bytes += bytes;
    }
    // Needs mu_, so callers of PostReceive must hold it. The handle later identifies the buffer
    // for ReturnBuffer.
    DPNHANDLE h = NewHandle();
    Post([this, from, h, bytes, data = std::move(data)]() mutable {
      {
        std::lock_guard<std::mutex> qlock(qmu_);
        auto w = queued_.find(from);
        // The entry is removed with its last message, so the map does not keep senders who have
        // left.
        if (w != queued_.end() && --w->second.count == 0) queued_.erase(w);
        else if (w != queued_.end()) w->second.bytes -= bytes;
      }
      DPNMSG_RECEIVE m{sizeof(m), from, nullptr, nullptr, static_cast<DWORD>(bytes), h};
      {
        std::lock_guard<std::mutex> lock(mu_);
        Load& held = keptLoad_[from];
        // The message being delivered counts as kept for the length of the handler. With 256
        // buffers outstanding the next message is dropped, even if the handler would have finished
        // with it at once.
        if (held.count >= kMaxKeptPerSender || held.bytes + bytes > kMaxKeptBytesPerSender) {
          CountDropped(from);
          return;
        }
        ++held.count;
        held.bytes += bytes;
        auto it = players_.find(from);
        if (it != players_.end()) m.pvPlayerContext = it->second.context;
        // Map nodes do not move when others are added or erased, so the data pointer given to the
        // handler stays valid until ForgetBuffer erases this one.
        auto& kept = buffers_[h];
        kept.from = from;
        kept.data = std::move(data);
        if (kept.data.empty()) kept.data.reserve(1);  // a valid pointer even for an empty message
        m.pReceiveData = kept.data.data();
      }
      HRESULT hr = Deliver(DPN_MSGID_RECEIVE, &m);
      // DPNSUCCESS_PENDING means the program keeps the buffer and returns it later. If the handler
      // has already returned it itself, this second attempt finds nothing and changes nothing.
      if (hr != DPNSUCCESS_PENDING) {
        std::lock_guard<std::mutex> lock(mu_);
        ForgetBuffer(h);
      }
    });
  }

  // Drops a kept buffer and its share of its sender's load (caller holds mu_).
  bool ForgetBuffer(DPNHANDLE h) {
    auto it = buffers_.find(h);
    if (it == buffers_.end()) return false;
    auto held = keptLoad_.find(it->second.from);
    if (held != keptLoad_.end()) {
      // The sender's load is reduced before the entry is erased, since the size is read from it.
      // The minimum keeps the unsigned count from wrapping below zero.
      held->second.bytes -= std::min(held->second.bytes, it->second.data.size());
      if (--held->second.count == 0) keptLoad_.erase(held);
    }
    buffers_.erase(it);
    return true;
  }

  // Callers hold either qmu_ or mu_, so it must take neither; the counter is atomic for that
  // reason. It reports the 1st, 1000th, 2000th drop and so on, to keep a flood from flooding the
  // log too.
  void CountDropped(DPNID from) {
    uint64_t n = ++dropped_;
    if (n == 1 || n % 1000 == 0) {
      char line[128];
      std::snprintf(line, sizeof(line), "dplay8: %llu received messages dropped so far (last from %08lx): the program is not keeping up\n",
                    static_cast<unsigned long long>(n), static_cast<unsigned long>(from));
      OutputDebugStringA(line);
    }
  }

  void PostPeerInfo(DPNID id) {
    Post([this, id] {
      void* ctx = nullptr;
      if (!PlayerContext(id, &ctx)) return;
      DPNMSG_PEER_INFO m{sizeof(m), id, ctx};
      Deliver(DPN_MSGID_PEER_INFO, &m);
    });
  }

  void PostAsyncComplete(DPNHANDLE h, void* ctx, HRESULT hr) {
    Post([this, h, ctx, hr] {
      DPNMSG_ASYNC_OP_COMPLETE m{sizeof(m), h, ctx, hr};
      Deliver(DPN_MSGID_ASYNC_OP_COMPLETE, &m);
    });
  }

  void PostConnectComplete(DPNHANDLE h, void* ctx, HRESULT hr) {
    Post([this, h, ctx, hr] {
      DPNMSG_CONNECT_COMPLETE m{sizeof(m), h, ctx, hr, nullptr, 0};
      Deliver(DPN_MSGID_CONNECT_COMPLETE, &m);
    });
  }

  // ---- session (caller holds mu_) -------------------------------------------------------
  void SendPacket(ENetPeer* to, const std::vector<uint8_t>& bytes, bool reliable) {
    if (suspended_) return;
    ENetPacket* pkt = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    // Reliable packets use channel 1, others channel 0. ENet keeps order within a channel, so a
    // resent reliable packet does not hold up the unreliable ones, but the two kinds can overtake
    // each other. A sent packet belongs to ENet; a refused one must be destroyed here.
    if (pkt && enet_peer_send(to, reliable ? 1 : 0, pkt) != 0) enet_packet_destroy(pkt);
  }

  // The header is type, sender and target, followed by the payload without a length: the receiver
  // takes the rest of the packet.
  void SendData(ENetPeer* to, DPNID from, DPNID target, const std::vector<uint8_t>& payload, bool reliable) {
    Writer w;
    w.u8(kPacketData);
    w.u32(from);
    w.u32(target);
    w.bytes(payload.data(), payload.size());
    SendPacket(to, w.data(), reliable);
  }

  void SendTerminate(ENetPeer* to, const std::vector<uint8_t>& data) {
    Writer w;
    w.u8(kPacketTerminate);
    w.blob(data);
    SendPacket(to, w.data(), true);
  }

  // The counterpart of ReadPlayer. Of the flags just the host mark travels; which player is local
  // depends on the reader.
  void WritePlayer(Writer& w, DPNID id, const Player& p) {
    w.u32(id);
    w.u32(p.flags & DPNPLAYER_HOST);
    w.wstr(p.name);
    w.blob(p.data);
  }

  // Takes a player out of the session on either side. At the host it also tells the remaining
  // guests. The gone mark is set before that loop, which keeps the leaving player out of it and
  // makes a second call do nothing.
  void RemovePlayer(DPNID id, DWORD reason) {
    auto it = players_.find(id);
    if (it == players_.end() || it->second.gone) return;
    it->second.gone = true;
    it->second.link = nullptr;
    if (isHost_) {
      Writer w;
      w.u8(kPacketRemovePlayer);
      w.u32(id);
      w.u32(reason);
      for (auto& [pid, p] : players_)
        if (p.link && !p.gone) SendPacket(p.link, w.data(), true);
    }
    PostDestroyPlayer(id, reason);
  }

  // The session is over for this peer: the terminate message, then every player's end.
  void EndSession(HRESULT hr, std::vector<uint8_t> data, DWORD reason) {
    // Makes the end happen once, for example when a link is lost after a terminate packet was
    // already handled.
    if (state_ != State::Connected && state_ != State::Hosting) return;
    state_ = State::Ended;
    Post([this, hr, data = std::move(data)]() mutable {
      // The data pointer refers to the closure's own copy, which goes when the closure is
      // destroyed; a handler that needs it longer has to copy it.
      DPNMSG_TERMINATE_SESSION m{sizeof(m), hr, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size())};
      Deliver(DPN_MSGID_TERMINATE_SESSION, &m);
    });
    for (auto& [id, p] : players_)
      if (!p.gone && id != localId_) {
        p.gone = true;
        p.link = nullptr;
        PostDestroyPlayer(id, reason);
      }
    // The local player goes last, after the others, in the same order as in Shut.
    auto me = players_.find(localId_);
    if (me != players_.end() && !me->second.gone) {
      me->second.gone = true;
      PostDestroyPlayer(localId_, reason);
    }
    if (hostLink_) {
      enet_peer_disconnect_now(hostLink_, 0);
      hostLink_ = nullptr;
    }
  }

  // Ends an open attempt and returns to Ready, so the program may call Connect again without a new
  // Initialize. The result is left in connect_ for a synchronous caller.
  void FailConnect(HRESULT hr) {
    if (!connect_.active) return;
    early_.clear();
    connect_.active = false;
    connect_.finished = true;
    connect_.result = hr;
    PostConnectComplete(connect_.handle, connect_.context, hr);
    if (hostLink_) {
      enet_peer_reset(hostLink_);
      hostLink_ = nullptr;
    }
    if (enet_) {
      // Frees the ENet host and with it the peers in it. Callers must not touch the link
      // afterwards, and NetLoop tests enet_ before each further service call.
      enet_host_destroy(enet_);
      enet_ = nullptr;
    }
    players_.clear();
    state_ = State::Ready;
    doneCv_.notify_all();
  }

  // Reports a search as finished and removes it. Erasing moves the following elements of the
  // vector, so references and iterators from before are invalid; callers go on with the returned
  // one.
  std::vector<EnumOp>::iterator FinishEnum(std::vector<EnumOp>::iterator it, HRESULT hr) {
    PostAsyncComplete(it->handle, it->context, hr);
    auto next = enums_.erase(it);
    doneCv_.notify_all();
    return next;
  }

  // A guest's packet at the host. Answers false for a packet that breaks the protocol.
  bool HostPacket(ENetPeer* from, const uint8_t* bytes, size_t size, bool reliable) {
    Reader r(bytes, size);
    uint8_t type = r.u8();
    // The link's data holds the player's id as a number in a pointer. Zero means that no hello was
    // accepted yet, and then a hello is the one thing allowed.
    DPNID id = static_cast<DPNID>(reinterpret_cast<uintptr_t>(from->data));
    if (!id) {
      if (type != kPacketHello) return false;
      GUID app = r.guid();
      std::wstring name = r.wstr();
      std::vector<uint8_t> data = r.blob();
      if (!r.done()) return false;
      HRESULT refuse = S_OK;
      if (app != desc_.app) refuse = DPNERR_INVALIDAPPLICATION;
      else if ((desc_.maxPlayers && CurrentPlayers() >= desc_.maxPlayers) || CurrentPlayers() >= kMaxPlayers)
        refuse = DPNERR_SESSIONFULL;
      if (refuse != S_OK) {
        Writer w;
        w.u8(kPacketReject);
        w.u32(static_cast<uint32_t>(refuse));
        SendPacket(from, w.data(), true);
        // The later form of the disconnect lets the rejection go out first, so the guest learns
        // the reason and not merely that the link closed.
        enet_peer_disconnect_later(from, 0);
        return true;
      }
      DPNID nid = nextId_++;
      from->data = reinterpret_cast<void*>(static_cast<uintptr_t>(nid));
      Player& np = players_[nid];
      np.name = std::move(name);
      np.data = std::move(data);
      np.link = from;
      Writer add;
      add.u8(kPacketAddPlayer);
      WritePlayer(add, nid, np);
      // The others hear of the newcomer by this packet, whereas the newcomer gets the complete
      // list, itself included, in its welcome. Leaving it out here avoids announcing it twice,
      // which GuestPacket treats as a protocol error.
      for (auto& [pid, p] : players_)
        if (p.link && !p.gone && pid != nid) SendPacket(p.link, add.data(), true);
      Writer w;
      w.u8(kPacketWelcome);
      w.u32(nid);
      w.u32(hostId_);
      WriteDesc(w, desc_, CurrentPlayers());
      DWORD count = 0;
      for (auto& [pid, p] : players_)
        if (!p.gone) ++count;
      w.u32(count);
      for (auto& [pid, p] : players_)
        if (!p.gone) WritePlayer(w, pid, p);
      SendPacket(from, w.data(), true);
      PostCreatePlayer(nid);
      return true;
    }
    auto self = players_.find(id);
    if (self == players_.end() || self->second.gone) return true;  // a straggler after removal
    switch (type) {
      case kPacketData: {
        r.u32();  // the sender named by the guest is not trusted: it is the link's player
        DPNID to = r.u32();
        if (!r.ok()) return false;
        std::vector<uint8_t> payload = r.rest();
        // Relayed with the guarantee the sender asked for.
        if (to == DPNID_ALL_PLAYERS_GROUP || to == localId_) {
          // The sender is left out of the relay, because its own SendTo has already looped the
          // message back if that was wanted.
          if (to == DPNID_ALL_PLAYERS_GROUP)
            for (auto& [pid, p] : players_)
              if (p.link && !p.gone && pid != id) SendData(p.link, id, to, payload, reliable);
          PostReceive(id, std::move(payload));
        } else {
          auto t = players_.find(to);
          // A target that has left meanwhile is no fault of the sender: the message is dropped
          // quietly and the link stays.
          if (t != players_.end() && t->second.link && !t->second.gone)
            SendData(t->second.link, id, to, payload, reliable);
        }
        return true;
      }
      case kPacketInfo: {
        // Skips the id in the packet; the id belonging to the link is used instead, so a guest can
        // change just its own details.
        r.u32();
        std::wstring name = r.wstr();
        std::vector<uint8_t> data = r.blob();
        if (!r.done()) return false;
        self->second.name = std::move(name);
        self->second.data = std::move(data);
        Writer w;
        w.u8(kPacketInfo);
        w.u32(id);
        w.wstr(self->second.name);
        w.blob(self->second.data);
        for (auto& [pid, p] : players_)
          if (p.link && !p.gone && pid != id) SendPacket(p.link, w.data(), true);
        PostPeerInfo(id);
        return true;
      }
      default:
        return false;
    }
  }

  bool ReadPlayer(Reader& r, DPNID& id, Player& p) {
    id = r.u32();
    p.flags = r.u32() & DPNPLAYER_HOST;
    p.name = r.wstr();
    p.data = r.blob();
    // The group id must not name a player, or a message to everyone could not be told from one to
    // that player.
    return r.ok() && id != DPNID_ALL_PLAYERS_GROUP;
  }

  // The host's packet at a guest. Answers false for a packet that breaks the protocol.
  bool GuestPacket(const uint8_t* bytes, size_t size) {
    Reader r(bytes, size);
    uint8_t type = r.u8();
    if (state_ == State::Connecting) {
      if (type == kPacketReject) {
        HRESULT hr = static_cast<HRESULT>(r.u32());
        // A malformed rejection, or one that carries a success code, still means no: without this
        // the program would be told that a failed attempt had succeeded.
        if (!r.done() || SUCCEEDED(hr)) hr = DPNERR_HOSTREJECTEDCONNECTION;
        FailConnect(hr);
        return true;
      }
      if (type != kPacketWelcome) {
        // The host's first messages travel unreliably and overtake a welcome that had
        // to be sent again: they wait for it.
        size_t held = size;
        for (auto& e : early_) held += e.size();
        // Packets beyond 64 in number or 256 KiB in total are dropped without failing the attempt;
        // a loss is acceptable for messages sent unreliably.
        if (early_.size() < kMaxEarlyPackets && held <= kMaxEarlyBytes) early_.emplace_back(bytes, bytes + size);
        return true;
      }
      DPNID me = r.u32();
      DPNID host = r.u32();
      AppDesc d;
      DWORD current = 0;
      if (!ReadDesc(r, d, current)) return false;
      DWORD count = r.u32();
      if (!r.ok() || count > kMaxPlayers) return false;
      std::map<DPNID, Player> list;
      for (DWORD i = 0; i < count; ++i) {
        DPNID id;
        Player p;
        if (!ReadPlayer(r, id, p) || list.count(id)) return false;
        list[id] = std::move(p);
      }
      // The whole welcome is checked before any member changes, so a broken one leaves no
      // half-built session. The list must contain both this player and the host, as two different
      // players.
      if (!r.done() || !list.count(me) || !list.count(host) || me == host) return false;
      desc_ = d;
      localId_ = me;
      hostId_ = host;
      players_ = std::move(list);
      // The local entry is replaced by what this side knows: its own name and data, and the
      // context given to Connect.
      Player& mine = players_[me];
      mine.flags = DPNPLAYER_LOCAL;
      mine.name = localName_;
      mine.data = localData_;
      mine.context = connect_.playerContext;
      players_[host].flags = DPNPLAYER_HOST;
      state_ = State::Connected;
      // The local player is announced first, then the others in order of id, and the connect
      // result last; by then the handler has heard of everyone in the welcome.
      PostCreatePlayer(me);
      for (auto& [id, p] : players_)
        if (id != me) PostCreatePlayer(id);
      connect_.active = false;
      connect_.finished = true;
      connect_.result = S_OK;
      PostConnectComplete(connect_.handle, connect_.context, S_OK);
      doneCv_.notify_all();
      // Moved out before replay, since an early packet may end the session. The state is Connected
      // now, so the nested calls take the branch below and do not store packets again.
      std::vector<std::vector<uint8_t>> early = std::move(early_);
      early_.clear();
      for (auto& e : early)
        if (!GuestPacket(e.data(), e.size())) return false;
      return true;
    }
    if (state_ != State::Connected) return true;
    switch (type) {
      case kPacketAddPlayer: {
        DPNID id;
        Player p;
        if (!ReadPlayer(r, id, p) || !r.done() || players_.count(id)) return false;
        // The host is known from the welcome, so a player added later gets no flags, whatever the
        // packet says.
        p.flags = 0;
        players_[id] = std::move(p);
        PostCreatePlayer(id);
        return true;
      }
      case kPacketRemovePlayer: {
        DPNID id = r.u32();
        DWORD reason = r.u32();
        if (!r.done()) return false;
        // A guest that is thrown out gets a terminate packet and the host does not leave by this
        // one, so either id here breaks the protocol.
        if (id == localId_ || id == hostId_) return false;
        // An unknown reason is replaced, so the handler sees just the values between NORMAL and
        // HOSTDESTROYEDPLAYER.
        if (reason < DPNDESTROYPLAYERREASON_NORMAL || reason > DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER)
          reason = DPNDESTROYPLAYERREASON_NORMAL;
        RemovePlayer(id, reason);
        return true;
      }
      case kPacketData: {
        DPNID from = r.u32();
        DPNID to = r.u32();
        if (!r.ok()) return false;
        auto it = players_.find(from);
        // Unreliable data can arrive before its sender's reliable add packet or after the removal.
        // It is ignored and not treated as an error.
        if (it == players_.end() || it->second.gone || from == localId_) return true;
        if (to != DPNID_ALL_PLAYERS_GROUP && to != localId_) return true;
        PostReceive(from, r.rest());
        return true;
      }
      case kPacketInfo: {
        DPNID id = r.u32();
        std::wstring name = r.wstr();
        std::vector<uint8_t> data = r.blob();
        if (!r.done()) return false;
        auto it = players_.find(id);
        if (it == players_.end() || it->second.gone || id == localId_) return true;
        it->second.name = std::move(name);
        it->second.data = std::move(data);
        PostPeerInfo(id);
        return true;
      }
      case kPacketAppDesc: {
        AppDesc d;
        DWORD current;
        if (!ReadDesc(r, d, current) || !r.done()) return false;
        // Replaces the whole description. The player count in the packet is dropped, as
        // CurrentPlayers counts the local records.
        desc_ = d;
        return true;
      }
      case kPacketTerminate: {
        std::vector<uint8_t> data = r.blob();
        if (!r.done()) return false;
        EndSession(DPNERR_HOSTTERMINATEDSESSION, std::move(data), DPNDESTROYPLAYERREASON_SESSIONTERMINATED);
        return true;
      }
      default:
        return false;
    }
  }

  void HandleEvent(ENetEvent& ev) {
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT:
        if (isHost_) {
          // A link without the right connect data, or one that comes after the session ended, is
          // reset before it can send a packet to HostPacket.
          if (ev.data != kConnectMagic || state_ != State::Hosting) {
            enet_peer_reset(ev.peer);
            break;
          }
          // Slots are reused by ENet, so the id field is cleared before the link is asked for its
          // hello.
          ev.peer->data = nullptr;
          SetTimeout(ev.peer);
        } else if (state_ == State::Connecting && ev.peer == hostLink_) {
          Writer w;
          w.u8(kPacketHello);
          w.guid(desc_.app);
          w.wstr(localName_);
          w.blob(localData_);
          SendPacket(hostLink_, w.data(), true);
        }
        break;
      case ENET_EVENT_TYPE_RECEIVE: {
        bool ok = true;
        if (isHost_) {
          if (state_ == State::Hosting) ok = HostPacket(ev.peer, ev.packet->data, ev.packet->dataLength,
                                                       ev.packet->flags & ENET_PACKET_FLAG_RELIABLE);
        } else if (ev.peer == hostLink_) {
          ok = GuestPacket(ev.packet->data, ev.packet->dataLength);
        }
        enet_packet_destroy(ev.packet);
        // Comes after the packet is destroyed. At a guest this can free the whole ENet host.
        if (!ok) DropLink(ev.peer);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT:
        LinkLost(ev.peer, ev.data == 1 ? DPNDESTROYPLAYERREASON_NORMAL : DPNDESTROYPLAYERREASON_CONNECTIONLOST);
        break;
      default:
        break;
    }
  }

  // A link that broke the protocol is cut at once.
  void DropLink(ENetPeer* p) {
    if (isHost_) {
      // The host side goes through LinkLost explicitly, because enet_peer_reset produces no
      // disconnect event and the player would otherwise stay in the session.
      LinkLost(p, DPNDESTROYPLAYERREASON_CONNECTIONLOST);
      enet_peer_reset(p);
    } else if (p == hostLink_) {
      // The order is reversed for a guest: while it is connecting, LinkLost leads to FailConnect,
      // which destroys the ENet host and with it this peer.
      enet_peer_reset(p);
      LinkLost(p, DPNDESTROYPLAYERREASON_CONNECTIONLOST);
    }
  }

  void LinkLost(ENetPeer* p, DWORD reason) {
    if (isHost_) {
      halfOpen_.erase(p);
      DPNID id = static_cast<DPNID>(reinterpret_cast<uintptr_t>(p->data));
      p->data = nullptr;
      if (id) RemovePlayer(id, reason);
      return;
    }
    if (p != hostLink_) return;
    // Cleared first, so FailConnect and EndSession do not try to close a link that is already
    // gone.
    hostLink_ = nullptr;
    if (state_ == State::Connecting) {
      FailConnect(DPNERR_NORESPONSE);
    } else if (state_ == State::Connected) {
      EndSession(DPNERR_CONNECTIONLOST, {}, DPNDESTROYPLAYERREASON_CONNECTIONLOST);
    }
  }

  // Every connection slot of the host that holds no player yet is waiting for its hello,
  // whether its ENet handshake is done or not. Each gets kHelloTimeoutMs; beyond the
  // limits per address and in all the oldest ones are dropped (caller holds mu_).
  void ReapHalfOpen(Clock::time_point now) {
    if (!isHost_ || !enet_) return;
    std::vector<std::pair<Clock::time_point, ENetPeer*>> waiting;
    for (size_t i = 0; i < enet_->peerCount; ++i) {
      ENetPeer* p = &enet_->peers[i];
      // The slot's data is what makes a player, so a link that was rejected or destroyed and is
      // still closing also counts as waiting and gets the same time limit.
      bool open = p->state != ENET_PEER_STATE_DISCONNECTED && p->state != ENET_PEER_STATE_ZOMBIE && !p->data;
      auto it = halfOpen_.find(p);
      if (!open) {
        if (it != halfOpen_.end()) halfOpen_.erase(it);
        continue;
      }
      // ENet reuses slots. A different connectID means another connection, whose time starts now
      // and not at the start of its predecessor.
      if (it == halfOpen_.end() || it->second.connectID != p->connectID)
        it = halfOpen_.insert_or_assign(p, HalfOpen{p->connectID, now}).first;
      waiting.emplace_back(it->second.since, p);
    }
    // Newest first: the ones counted beyond a limit are the oldest.
    std::sort(waiting.begin(), waiting.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::map<enet_uint32, size_t> perAddress;
    size_t kept = 0;
    for (auto& [since, p] : waiting) {
      size_t& fromHere = perAddress[p->address.host];
      // Example for one address with five waiting links, 10 to 50 ms old: the four youngest pass,
      // and the one of 50 ms meets fromHere = 4 and is cut. Ports are not compared, just the
      // address.
      if (now - since >= std::chrono::milliseconds(kHelloTimeoutMs) || fromHere >= kMaxHalfOpenPerAddress ||
          kept >= kMaxHalfOpen) {
        halfOpen_.erase(p);
        // This call raises no disconnect event, so the entry is erased here. There is no player to
        // remove, as the slot had no id.
        enet_peer_disconnect_now(p, 0);
        continue;
      }
      ++fromHere;
      ++kept;
    }
  }

  // ---- enumeration (caller holds mu_) ---------------------------------------------------
  void OpenEnumListener() {
    CloseFd(enumListen_);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    int one = 1;
    // Lets another host on the same computer bind the enumeration port as well, if it sets the
    // same option.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(EnumPort());
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      close(fd);  // the session port still answers queries sent to it
      return;
    }
    enumListen_ = fd;
  }

  // Answers a query datagram; false when it is not one.
  bool AnswerQuery(const uint8_t* bytes, size_t size, auto&& send) {
    if (size < 4 || std::memcmp(bytes, kQueryMagic, 4) != 0) return false;
    Reader r(bytes + 4, size - 4);
    GUID app = r.guid();
    uint32_t token = r.u32();
    uint32_t sentAt = r.u32();
    r.blob();
    if (!r.done()) return true;  // our magic, but broken: swallowed without an answer
    // An empty application id in the query matches any session. The datagram counts as consumed
    // even when no answer is sent.
    if (state_ != State::Hosting || (app != GUID{} && app != desc_.app)) return true;
    Writer w;
    w.bytes(kReplyMagic, 4);
    // Token and send time are returned as they came; the host does not interpret them. The
    // searcher uses them to find its search and to work out the round trip.
    w.u32(token);
    w.u32(sentAt);
    w.u16(sessionPort_);
    WriteDesc(w, desc_, CurrentPlayers());
    send(w.data());
    return true;
  }

  // Test hook: when asked, the next datagram that carries a welcome is lost, as if the
  // network had dropped it; the host sends it again.
  static bool LoseThisWelcome(const uint8_t* d, size_t n) {
    if (!g_dropWelcome.load() || n < 2) return false;
    uint16_t peerId = static_cast<uint16_t>(d[0] << 8 | d[1]);
    // The commands of a compressed datagram cannot be read here, so it is let through and the
    // request stays open for a later one.
    if (peerId & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return false;
    // The header is shorter when the sender left out the sent time. Commands start right behind
    // it, and each is a fixed part plus, for some kinds, data of the stated length.
    size_t pos = (peerId & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : sizeof(enet_uint16);
    while (pos + sizeof(ENetProtocolCommandHeader) <= n) {
      const auto* c = reinterpret_cast<const ENetProtocol*>(d + pos);
      uint8_t number = c->header.command & ENET_PROTOCOL_COMMAND_MASK;
      size_t size = enet_protocol_command_size(number);
      if (!size || pos + size > n) return false;
      size_t data = 0;
      switch (number) {
        case ENET_PROTOCOL_COMMAND_SEND_RELIABLE: data = ENET_NET_TO_HOST_16(c->sendReliable.dataLength); break;
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE: data = ENET_NET_TO_HOST_16(c->sendUnreliable.dataLength); break;
        case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED: data = ENET_NET_TO_HOST_16(c->sendUnsequenced.dataLength); break;
        case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT: data = ENET_NET_TO_HOST_16(c->sendFragment.dataLength); break;
        default: break;
      }
      // Matches a reliable command on the channel SendPacket uses for reliable packets, with the
      // welcome type as first byte. A welcome split into fragments is not recognised. The exchange
      // comes last, so the request is used up by a real match.
      if (number == ENET_PROTOCOL_COMMAND_SEND_RELIABLE && c->header.channelID == 1 && data && pos + size < n &&
          d[pos + size] == kPacketWelcome && g_dropWelcome.exchange(false)) {
        ++g_welcomesDropped;
        return true;
      }
      pos += size + data;
    }
    return false;
  }

  // Called by ENet for each datagram before it is parsed. Returning 1 consumes it, 0 hands it on
  // to ENet. A host looks for queries here, a guest just for the welcome a test wants lost.
  static int Intercept(ENetHost* host, ENetEvent*) {
    PeerImpl* self = t_servicing;
    if (!self || host != self->enet_) return 0;
    if (!self->isHost_) return LoseThisWelcome(host->receivedData, host->receivedDataLength) ? 1 : 0;
    ENetAddress from = host->receivedAddress;
    return self->AnswerQuery(host->receivedData, host->receivedDataLength, [&](std::vector<uint8_t>& reply) {
      ENetBuffer b{reply.data(), reply.size()};
      enet_socket_send(host->socket, &from, &b, 1);
    }) ? 1 : 0;
  }

  void ReadEnumListener() {
    uint8_t buf[2048];
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof(from);
      ssize_t n = recvfrom(enumListen_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
      // The socket does not block, so an error normally means that it is empty and the loop is
      // done.
      if (n < 0) return;
      if (suspended_) continue;
      AnswerQuery(buf, static_cast<size_t>(n), [&](std::vector<uint8_t>& reply) {
        sendto(enumListen_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof(from));
      });
    }
  }

  void ReadEnumReplies() {
    uint8_t buf[2048];
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof(from);
      ssize_t n = recvfrom(enumSock_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) return;
      if (suspended_ || n < 4 || std::memcmp(buf, kReplyMagic, 4) != 0) continue;
      Reader r(buf + 4, static_cast<size_t>(n) - 4);
      uint32_t token = r.u32();
      uint32_t sentAt = r.u32();
      uint16_t port = r.u16();
      AppDesc d;
      DWORD current = 0;
      if (!ReadDesc(r, d, current) || !r.done() || port == 0) continue;
      auto op = std::find_if(enums_.begin(), enums_.end(), [&](const EnumOp& e) { return e.token == token; });
      if (op == enums_.end() || (op->app != GUID{} && op->app != d.app)) continue;
      // A search of one named host takes answers from that host alone.
      if (!op->broadcast &&
          (from.sin_addr.s_addr != op->target.sin_addr.s_addr || from.sin_port != op->target.sin_port))
        continue;
      char ip[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &from.sin_addr, ip, sizeof(ip));
      // Unsigned subtraction survives a wrap of the clock: sent at 0xFFFFFFF0 and received at 0x10
      // gives 32 ms. A difference over a minute is taken as meaningless and reported as 0.
      DWORD latency = NowMs() - sentAt;
      if (latency > 60000) latency = 0;
      // The port is the one stated in the answer, not the one it came from, because a query to the
      // enumeration port is answered from there. Answers are not merged: a host that is reached by
      // several rounds is reported each time.
      PostEnumResponse(op->handle, op->context, std::string(ip), port, ListenPort(enumSock_), d, current, latency);
    }
  }

  void PostEnumResponse(DPNHANDLE h, void* ctx, std::string ip, uint16_t port, uint16_t localPort, AppDesc d,
                        DWORD current, DWORD latency) {
    Post([this, h, ctx, ip = std::move(ip), port, localPort, d = std::move(d), current, latency] {
      {
        std::lock_guard<std::mutex> lock(mu_);
        bool live = false;
        for (auto& e : enums_) live |= e.handle == h;
        if (!live) return;  // cancelled since the answer came
      }
      std::wstring name = d.name;
      DPN_APPLICATION_DESC desc{};
      desc.dwSize = sizeof(desc);
      desc.dwFlags = d.flags;
      desc.guidInstance = d.instance;
      desc.guidApplication = d.app;
      desc.dwMaxPlayers = d.maxPlayers;
      desc.dwCurrentPlayers = current;
      desc.pwszSessionName = name.data();
      IDirectPlay8Address* sender = MakeAddress(ip, port);
      IDirectPlay8Address* device = MakeAddress("", localPort);
      DPNMSG_ENUM_HOSTS_RESPONSE m{sizeof(m), sender, device, &desc, nullptr, 0, ctx, latency};
      Deliver(DPN_MSGID_ENUM_HOSTS_RESPONSE, &m);
      // The addresses belong to this message. A handler that wants to keep one has to take its own
      // reference.
      sender->Release();
      device->Release();
    });
  }

  // Where a search of the local network goes: the broadcast address of every interface
  // that is up and has one, and the limited broadcast address.
  static std::vector<sockaddr_in> BroadcastTargets(uint16_t port) {
    std::vector<sockaddr_in> to;
    auto add = [&](in_addr_t a) {
      for (auto& t : to)
        if (t.sin_addr.s_addr == a) return;
      sockaddr_in t{};
      t.sin_family = AF_INET;
      t.sin_port = port;
      t.sin_addr.s_addr = a;
      to.push_back(t);
    };
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
      for (ifaddrs* i = list; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP) &&
            (i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr && i->ifa_broadaddr->sa_family == AF_INET)
          add(reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
      freeifaddrs(list);
    }
    add(htonl(INADDR_BROADCAST));
    return to;
  }

  // Sends one round of a search's query; false when it could go nowhere (no route, no
  // interface), as opposed to a passing shortage of buffers.
  bool SendQuery(const EnumOp& e) {
    // Reports success so that the search goes on while the network is suspended, instead of ending
    // with an error.
    if (suspended_) return true;
    Writer w;
    w.bytes(kQueryMagic, 4);
    w.guid(e.app);
    w.u32(e.token);
    w.u32(NowMs());
    w.blob(e.userData);
    std::vector<sockaddr_in> targets = e.broadcast ? BroadcastTargets(e.target.sin_port) : std::vector{e.target};
    bool sent = false, passing = false;
    for (auto& t : targets) {
      if (sendto(enumSock_, w.data().data(), w.data().size(), 0, reinterpret_cast<const sockaddr*>(&t), sizeof(t)) >= 0)
        sent = true;
      else
        passing |= errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EINTR || errno == ENOMEM;
    }
    // One target that worked, or one failure that may pass, keeps the search running. With two
    // interfaces, one unreachable and one fine, the round counts as sent; when all fail for good,
    // RunEnums ends the search.
    return sent || passing;
  }

  // Example with count 3, retry 500 ms and timeout 1000 ms: queries go out at about 0, 500 and
  // 1000 ms, and the search ends at about 2000 ms. The timeout runs from the last query, not from
  // the first.
  void RunEnums(Clock::time_point now) {
    for (auto it = enums_.begin(); it != enums_.end();) {
      EnumOp& e = *it;
      if (!e.sentAll && now >= e.nextSend) {
        if (!SendQuery(e)) {
          // Nowhere to send to: the search ends as failed, through its completion.
          it = FinishEnum(it, DPNERR_NOCONNECTION);
          continue;
        }
        // The endless value is not counted down, so such a search runs until it is cancelled, the
        // peer is closed or sending fails.
        if (e.remaining != 0xFFFFFFFF) --e.remaining;
        e.nextSend = now + std::chrono::milliseconds(e.retryMs);
        if (e.remaining == 0) {
          e.sentAll = true;
          e.end = e.timeoutMs == 0xFFFFFFFF ? Clock::time_point::max() : now + std::chrono::milliseconds(e.timeoutMs);
        }
      }
      if (e.sentAll && now >= e.end) {
        it = FinishEnum(it, S_OK);
      } else {
        ++it;
      }
    }
  }

  // ---- network thread -------------------------------------------------------------------
  void NetLoop() {
    while (!stopNet_) {
      pollfd fds[3];
      int n = 0;
      {
        // The sockets are collected under the lock, but the wait happens without it, so public
        // calls are not held up. One may be closed meanwhile; therefore the poll result is not
        // used and the members are tested again afterwards.
        std::lock_guard<std::mutex> lock(mu_);
        if (enet_) fds[n++] = pollfd{enet_->socket, POLLIN, 0};
        if (enumListen_ >= 0) fds[n++] = pollfd{enumListen_, POLLIN, 0};
        if (enumSock_ >= 0) fds[n++] = pollfd{enumSock_, POLLIN, 0};
      }
      if (n)
        poll(fds, n, 5);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard<std::mutex> lock(mu_);
      if (suspended_) {
        // A vanished computer: whatever arrives is lost, nothing is answered.
        uint8_t sink[2048];
        if (enet_)
          while (recv(enet_->socket, sink, sizeof(sink), MSG_DONTWAIT) >= 0) {
          }
        if (enumListen_ >= 0)
          while (recv(enumListen_, sink, sizeof(sink), MSG_DONTWAIT) >= 0) {
          }
        // Skips the rest of the turn, so connect deadline, searches and the check of waiting links
        // stand still while suspended.
        continue;
      }
      auto now = Clock::now();
      if (enet_) {
        ENetEvent ev;
        t_servicing = this;
        while (enet_ && enet_host_service(enet_, &ev, 0) > 0) HandleEvent(ev);
        t_servicing = nullptr;
      }
      if (enumListen_ >= 0) ReadEnumListener();
      if (enumSock_ >= 0) {
        ReadEnumReplies();
        RunEnums(now);
      }
      // After the events, so that a hello received in this turn has already made its link a player
      // and is not counted as waiting.
      ReapHalfOpen(now);
      if (connect_.active && now >= connect_.deadline) FailConnect(DPNERR_NORESPONSE);
      if (enet_) enet_host_flush(enet_);
    }
  }

  // Guards the session: state, players, links, searches, kept buffers and handles. Functions below
  // the public ones mostly expect it to be held by the caller.
  std::mutex mu_;
  State state_ = State::Idle;
  // Atomic: a handler that Close gave up on may still be running when they change.
  std::atomic<PFNDPNMESSAGEHANDLER> handler_{nullptr};
  std::atomic<void*> userContext_{nullptr};
  bool isHost_ = false;
  bool suspended_ = false;
  ENetHost* enet_ = nullptr;
  ENetPeer* hostLink_ = nullptr;
  uint16_t sessionPort_ = 0;
  int enumListen_ = -1;
  int enumSock_ = -1;
  std::map<DPNID, Player> players_;
  struct HalfOpen {
    enet_uint32 connectID = 0;  // tells a slot's new connection from its last one
    Clock::time_point since;
  };
  std::map<ENetPeer*, HalfOpen> halfOpen_;
  std::vector<std::vector<uint8_t>> early_;  // guest: packets that came before the welcome
  DPNID localId_ = 0, hostId_ = 0, nextId_ = kFirstPlayerId;
  AppDesc desc_;
  std::wstring localName_;
  std::vector<uint8_t> localData_;
  struct Kept {
    DPNID from = 0;
    std::vector<uint8_t> data;
  };
  struct Load {
    size_t count = 0, bytes = 0;
  };
  std::map<DPNHANDLE, Kept> buffers_;     // receive buffers the program keeps
  std::map<DPNID, Load> keptLoad_;        // ... per sender
  DPNHANDLE nextHandle_ = 1;
  std::vector<EnumOp> enums_;
  ConnectOp connect_;
  // Used with mu_ and signalled when a connection attempt or a search ends; synchronous calls wait
  // on it.
  std::condition_variable doneCv_;

  // Guards the queue and the dispatcher's flags. It is separate from mu_ so that the dispatch
  // thread can take its next message while a session call is running.
  std::mutex qmu_;
  std::condition_variable qcv_;
  std::deque<std::function<void()>> q_;
  bool busy_ = false;
  bool stopDispatch_ = false;
  uint64_t dispatchGeneration_ = 0;  // a dispatch thread whose number is not this one stops
  std::map<DPNID, Load> queued_;      // received messages waiting in q_, per sender
  // Counts over the whole life of the object; Close does not reset it.
  std::atomic<uint64_t> dropped_{0};
  std::thread dispatcher_;
  std::atomic<bool> stopNet_{false};
  std::thread net_;
};

}  // namespace

// The new object is Idle and has no threads or sockets until Initialize and the later calls create
// them.
HRESULT CreatePeer(REFIID riid, void** ppv) { return CreateObject<PeerImpl>(riid, ppv); }

}  // namespace dplay8

// Zero restores the default port. Set it before the session or search that is to use it.
void DPlay8SetEnumPortForTests(WORD port) { dplay8::g_enumPort = port; }
WORD DPlay8GetEnumPort() { return dplay8::EnumPort(); }
// Applies to links and attempts set up afterwards; existing links keep the timeout they were
// given. Zero restores the default.
void DPlay8SetTimeoutForTests(DWORD ms) { dplay8::g_timeoutMs = ms; }
void DPlay8LoseNextWelcomeForTests() { dplay8::g_dropWelcome = true; }
unsigned DPlay8WelcomesLostForTests() { return dplay8::g_welcomesDropped; }
// Replaces the callback for all peers. An empty one means that nobody is asked: a search then
// broadcasts, and a Connect without an address fails.
void DPlay8SetAddressQuery(DPlay8AddressQuery query) {
  std::lock_guard<std::mutex> lock(dplay8::QueryMutex());
  dplay8::Query() = std::move(query);
}
// The cast gives null for an object of another class or a null pointer, which is reported as no
// drops.
unsigned long long DPlay8DroppedMessagesForTests(IDirectPlay8Peer* peer) {
  auto* p = dynamic_cast<dplay8::PeerImpl*>(peer);
  return p ? p->Dropped() : 0;
}
void DPlay8SuspendNetworkForTests(IDirectPlay8Peer* peer, bool suspended) {
  if (auto* p = dynamic_cast<dplay8::PeerImpl*>(peer)) p->Suspend(suspended);
}
