// IDirectPlay8LobbiedApplication over Unix sockets in the user's runtime folder, and the
// framing that the lobby client shares.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "internal.h"
#include "lobby_wire.h"
#include "wire.h"

namespace dplay8 {

namespace {

// A frame is this 4-byte word, a 32-bit body length and the encoded settings, so its header is 8
// bytes and the largest whole frame is 8200. The receiver answers a frame it has accepted with a
// single byte of 1.
constexpr char kFrameMagic[4] = {'D', 'P', 'L', '8'};
constexpr uint32_t kMaxFrame = 8192;

// A folder of ours alone: made with 0700 when missing, refused when it is anything else.
bool OwnFolder(const std::string& path) {
  // EEXIST is not a failure here: the checks below decide whether the existing entry will do.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st{};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the S_ISDIR test.
  if (lstat(path.c_str(), &st) != 0) return false;
  // No group or other bits may be set: 0700 & 0077 is 0 and passes, while 0750 & 0077 is 0050 and
  // is refused.
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0077) == 0;
}

// The kernel supplies these credentials for a Unix socket, so the other end cannot state a
// different user by what it sends.
bool PeerIsUs(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool FillAddress(const std::string& path, sockaddr_un& a) {
  a = sockaddr_un{};
  a.sun_family = AF_UNIX;
  // The size test leaves room for the terminator, which the copy includes. A path that is too long
  // is refused rather than cut, since a cut path would name another socket.
  if (path.empty() || path.size() >= sizeof(a.sun_path)) return false;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool WaitFd(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  // A timeout, an error or a hangup without the requested event all answer false. An interrupted
  // poll is not retried.
  return poll(&p, 1, timeoutMs) == 1 && (p.revents & events);
}

// Reads exactly n bytes within the time left.
bool ReadAll(int fd, uint8_t* buf, size_t n, std::chrono::steady_clock::time_point end) {
  size_t got = 0;
  while (got < n) {
    // The time left is worked out again before each recv, so a sender that trickles single bytes
    // cannot stretch the total wait beyond end.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0 || !WaitFd(fd, POLLIN, static_cast<int>(left))) return false;
    ssize_t r = recv(fd, buf + got, n - got, 0);
    // Zero means the other end closed before all n bytes came, which is as much a failure as an
    // error.
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* buf, size_t n) {
  while (n) {
    // MSG_NOSIGNAL turns a closed other end into an error return; without it SIGPIPE could end the
    // whole program. send may take only part of the data, hence the loop.
    ssize_t r = send(fd, buf, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    buf += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

std::string LobbyFolder() {
  std::string base;
  // The variable counts only if it is an absolute path to an existing folder of this user;
  // otherwise base stays empty and the folder under /tmp is used, such as /tmp/dplay8-lobby-1000
  // for user id 1000.
  if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && rt[0] == '/') {
    struct stat st{};
    if (stat(rt, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) base = rt;
  }
  std::string folder = base.empty() ? "/tmp/dplay8-lobby-" + std::to_string(getuid()) : base + "/dplay8-lobby";
  return OwnFolder(folder) ? folder : std::string();
}

// The order and widths of the fields are the wire format and must match DecodeLobbySettings step
// for step. Both names are always written, and hasPlayerName separately tells a missing player
// name from an empty one.
std::vector<uint8_t> EncodeLobbySettings(const LobbySettings& s) {
  Writer w;
  w.u32(s.host ? DPLCONNECTSETTINGS_HOST : 0);
  w.u32(s.sessionFlags);
  w.guid(s.instance);
  w.guid(s.application);
  w.u32(s.maxPlayers);
  w.wstr(s.sessionName);
  w.wstr(Widen(s.hostName));
  w.u16(s.hostPort);
  w.u16(s.devicePort);
  w.u8(s.hasPlayerName ? 1 : 0);
  w.wstr(s.playerName);
  return std::move(w.data());
}

bool DecodeLobbySettings(const uint8_t* data, size_t size, LobbySettings& s) {
  Reader r(data, size);
  DWORD flags = r.u32();
  s.host = flags & DPLCONNECTSETTINGS_HOST;
  s.sessionFlags = r.u32();
  s.instance = r.guid();
  s.application = r.guid();
  s.maxPlayers = r.u32();
  s.sessionName = r.wstr();
  s.hostName = Narrow(r.wstr());
  s.hostPort = r.u16();
  s.devicePort = r.u16();
  uint8_t hasName = r.u8();
  s.playerName = r.wstr();
  s.hasPlayerName = hasName == 1;
  // Refuses unknown flag bits, a name marker other than 0 or 1, and a joining record that names no
  // host. s has been overwritten by then, so callers must not use it after a false answer.
  return r.done() && hasName <= 1 && (flags & ~DPLCONNECTSETTINGS_HOST) == 0 && (s.host || !s.hostName.empty());
}

int ListenLobbySocket(const std::string& path) {
  sockaddr_un a;
  if (!FillAddress(path, a)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // bind fails when the path already exists, so a socket file left by an earlier run is removed
  // first.
  unlink(path.c_str());
  // The folder is ours alone; the socket is narrowed to this user as well before anyone
  // can be told of it.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || chmod(path.c_str(), 0600) != 0 ||
      listen(fd, 4) != 0) {
    close(fd);
    unlink(path.c_str());
    return -1;
  }
  return fd;
}

int ConnectLobbySocket(const std::string& path) {
  sockaddr_un a;
  if (!FillAddress(path, a)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || !PeerIsUs(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

// A timeout of 0 only checks whether a connection is already waiting, which is how Serve uses it.
int AcceptLobbyConnection(int listenFd, int timeoutMs) {
  if (!WaitFd(listenFd, POLLIN, timeoutMs)) return -1;
  int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  if (!PeerIsUs(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendLobbySettings(int fd, const LobbySettings& s, int timeoutMs) {
  std::vector<uint8_t> body = EncodeLobbySettings(s);
  Writer w;
  w.bytes(kFrameMagic, 4);
  w.u32(static_cast<uint32_t>(body.size()));
  w.bytes(body.data(), body.size());
  if (!WriteAll(fd, w.data().data(), w.data().size())) return false;
  uint8_t ack = 0;
  // The receiver sends its byte only after the program's handler has returned, so timeoutMs has to
  // cover the handler's running time too.
  return ReadAll(fd, &ack, 1, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) && ack == 1;
}

// How many bytes the frame in b[0..n) still lacks: 0 when it is whole, -1 when it is
// broken (a wrong magic word or a length beyond kMaxFrame).
long FrameMissing(const uint8_t* b, size_t n) {
  // Compares as many bytes of the magic word as have come, so a wrong first byte is refused
  // without waiting for the other three.
  if (n && std::memcmp(b, kFrameMagic, std::min<size_t>(n, 4)) != 0) return -1;
  if (n < 8) return static_cast<long>(8 - n);
  Reader r(b + 4, 4);
  uint32_t body = r.u32();
  if (body > kMaxFrame) return -1;
  // With an 8-byte header announcing a body of 100, the answer is 108 - 8 = 100. Callers read no
  // more than this number, so a frame never runs past its end into later bytes.
  return static_cast<long>(8 + body) - static_cast<long>(n);
}

bool DecodeFrame(const std::vector<uint8_t>& frame, LobbySettings& s) {
  return frame.size() >= 8 && DecodeLobbySettings(frame.data() + 8, frame.size() - 8, s);
}

bool ReceiveLobbySettings(int fd, LobbySettings& s, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<uint8_t> frame;
  // Usually takes two rounds: an empty frame lacks 8 bytes, then the header tells how long the
  // body is. Both share the one deadline.
  for (long missing; (missing = FrameMissing(frame.data(), frame.size())) != 0;) {
    if (missing < 0) return false;
    size_t have = frame.size();
    frame.resize(have + static_cast<size_t>(missing));
    if (!ReadAll(fd, frame.data() + have, static_cast<size_t>(missing), end)) return false;
  }
  return DecodeFrame(frame, s);
}

bool SendLobbyAck(int fd) {
  uint8_t ack = 1;
  return WriteAll(fd, &ack, 1);
}

bool OfferToRunningProgram(const LobbySettings& s, std::string* which) {
  std::string folder = LobbyFolder();
  if (folder.empty()) return false;
  DIR* d = opendir(folder.c_str());
  if (!d) return false;
  std::vector<std::string> names;
  // The prefix is the one SetAppAvailable gives its sockets. The paths are gathered first and the
  // folder closed before any slow connection work starts.
  while (dirent* e = readdir(d))
    if (std::strncmp(e->d_name, "app-", 4) == 0) names.push_back(folder + "/" + e->d_name);
  closedir(d);
  for (auto& path : names) {
    int fd = ConnectLobbySocket(path);
    // A socket file whose program has gone refuses the connection and is passed over.
    if (fd < 0) continue;
    // A program that connects but does not acknowledge within ten seconds counts as not having
    // taken the settings, and the next one is tried.
    bool ok = SendLobbySettings(fd, s, 10000);
    close(fd);
    if (ok) {
      if (which) *which = path;
      return true;
    }
  }
  return false;
}

namespace {

// One program's end of the lobby. A non-null handler_ marks the object as initialized, and mu_
// guards the handler, the connections and the listening state. Connections come either from the
// socket named in the environment, during Initialize, or from the listener thread; both ways end
// in Deliver, and the accepted sockets stay open until Close.
class LobbiedApp final : public RefCounted<IDirectPlay8LobbiedApplication, IID_IDirectPlay8LobbiedApplication> {
 public:
  // Destroying a std::thread that is still joinable ends the program, so the listener must be
  // stopped here. After an earlier Close this call just answers DPNERR_UNINITIALIZED.
  ~LobbiedApp() override { Close(0); }


  STDMETHODIMP Initialize(PVOID ctx, PFNDPNMESSAGEHANDLER pfn, DPNHANDLE* connection, DWORD) override {
    if (!pfn) return DPNERR_INVALIDPARAM;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // A second Initialize is refused until Close has cleared the handler.
      if (handler_) return DPNERR_ALREADYINITIALIZED;
      handler_ = pfn;
      userContext_ = ctx;
    }
    if (connection) *connection = 0;
    // Started by a lobby client: take its settings now, so that the program knows of
    // them when Initialize returns.
    const char* path = std::getenv(kLobbySocketVariable);
    // The lock has been given up by now because Deliver takes mu_ itself. A failed connection
    // leaves the handle 0 and Initialize still succeeds.
    if (path && *path) {
      DPNHANDLE h = 0;
      std::string p = path;
      // The handler runs on a worker thread, as it does for connections from the listener, and the
      // join makes Initialize wait until it has returned.
      std::thread t([&] {
        int fd = ConnectLobbySocket(p);
        if (fd >= 0) h = TakeConnection(fd);
      });
      t.join();
      if (connection) *connection = h;
    }
    return S_OK;
  }

  STDMETHODIMP RegisterProgram(PDPL_PROGRAM_DESC desc, DWORD) override {
    if (!desc) return E_POINTER;
    // The structure size must match exactly. Only the application name and executable file name
    // are required; the other strings may be null.
    if (desc->dwSize != sizeof(DPL_PROGRAM_DESC) || !desc->pwszApplicationName || !desc->pwszExecutableFilename)
      return DPNERR_INVALIDPARAM;
    char key[128];
    const GUID& g = desc->guidApplication;
    // The key ends in the GUID's usual text form in braces. The whole path takes 72 characters,
    // well within the buffer.
    std::snprintf(key, sizeof(key),
                  "Software\\DirectPlay8\\Applications\\{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    HKEY hk = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &hk,
                        nullptr) != ERROR_SUCCESS)
      return DPNERR_GENERIC;
    auto put = [&](const char* name, const WCHAR* value) {
      // A null string writes nothing, so a value stored by an earlier registration stays as it
      // was.
      if (!value) return;
      std::string v = Narrow(FromWide(value));
      // The size of a REG_SZ value counts the terminator, hence the + 1.
      RegSetValueExA(hk, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()), static_cast<DWORD>(v.size() + 1));
    };
    put("ApplicationName", desc->pwszApplicationName);
    put("ExecutableFilename", desc->pwszExecutableFilename);
    put("ExecutablePath", desc->pwszExecutablePath);
    put("CommandLine", desc->pwszCommandLine);
    put("CurrentDirectory", desc->pwszCurrentDirectory);
    RegCloseKey(hk);
    return S_OK;
  }

  STDMETHODIMP SetAppAvailable(BOOL available, DWORD) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!handler_) return DPNERR_UNINITIALIZED;
    if (!available) {
      StopListening();
      return S_OK;
    }
    if (listenFd_ >= 0) return S_OK;
    std::string folder = LobbyFolder();
    if (folder.empty()) return DPNERR_GENERIC;
    static std::atomic<int> serial{0};
    // The process id keeps programs apart and the serial keeps several objects or repeated calls
    // in one process apart: the first socket of process 4120 is app-4120-1.sock.
    listenPath_ = folder + "/app-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".sock";
    listenFd_ = ListenLobbySocket(listenPath_);
    if (listenFd_ < 0) return DPNERR_GENERIC;
    // StopListening leaves the flag true, so it has to be cleared before the new thread starts or
    // Serve would return at once.
    stop_ = false;
    listener_ = std::thread([this, fd = listenFd_] { Serve(fd); });
    return S_OK;
  }

  STDMETHODIMP GetConnectionSettings(DPNHANDLE h, DPL_CONNECTION_SETTINGS* buf, DWORD* size, DWORD) override {
    if (!size) return E_POINTER;
    std::lock_guard<std::mutex> lock(mu_);
    if (!handler_) return DPNERR_UNINITIALIZED;
    auto it = connections_.find(h);
    if (it == connections_.end()) return DPNERR_INVALIDHANDLE;
    const LobbySettings& s = it->second->settings;
    size_t sessionBytes = (s.sessionName.size() + 1) * sizeof(WCHAR);
    size_t playerBytes = s.hasPlayerName ? (s.playerName.size() + 1) * sizeof(WCHAR) : 0;
    // Everything goes into one block: the structure, one device address pointer, the session name
    // and, if given, the player name. "Duel" and "Ann" add 5 and 4 WCHARs with their terminators.
    DWORD need = static_cast<DWORD>(sizeof(DPL_CONNECTION_SETTINGS) + sizeof(IDirectPlay8Address*) + sessionBytes +
                                    playerBytes);
    if (!buf || *size < need) {
      *size = need;
      return DPNERR_BUFFERTOOSMALL;
    }
    // The pointer slot comes before the text so that it stays aligned directly behind the
    // structure.
    auto* devices = reinterpret_cast<IDirectPlay8Address**>(buf + 1);
    auto* session = reinterpret_cast<WCHAR*>(devices + 1);
    auto* player = reinterpret_cast<WCHAR*>(reinterpret_cast<uint8_t*>(session) + sessionBytes);
    FillSettings(s, *buf, devices, session, s.hasPlayerName ? player : nullptr);
    *size = need;
    return S_OK;
  }

  STDMETHODIMP Close(DWORD) override {
    std::unique_lock<std::mutex> lock(mu_);
    if (!handler_) return DPNERR_UNINITIALIZED;
    // The listener goes first: while it runs it can still add a connection through Deliver, and
    // one added after the loop below would miss its close.
    StopListening();
    for (auto& [h, c] : connections_) close(c->fd);
    connections_.clear();
    handler_ = nullptr;
    return S_OK;
  }

 private:
  // Owns its socket through fd, but has no destructor to close it; whoever removes an entry must
  // do so.
  struct Connection {
    int fd = -1;
    LobbySettings settings;
  };

  // Caller holds mu_.
  void StopListening() {
    if (listenFd_ < 0) return;
    // Serve looks at the flag at least every 100 ms while idle, so the join below normally ends
    // soon after.
    stop_ = true;
    mu_.unlock();  // the listener may be delivering a connection, which takes mu_
    if (listener_.joinable()) listener_.join();
    mu_.lock();
    // Closed only after the join, since Serve polls this descriptor until it returns.
    close(listenFd_);
    unlink(listenPath_.c_str());
    listenFd_ = -1;
  }

  // The caller supplies the storage: one slot in devices, and text buffers with room for the
  // terminators. A null player means that the lobby gave no name.
  static void FillSettings(const LobbySettings& s, DPL_CONNECTION_SETTINGS& out, IDirectPlay8Address** devices,
                           WCHAR* session, WCHAR* player) {
    std::memcpy(session, s.sessionName.c_str(), (s.sessionName.size() + 1) * sizeof(WCHAR));
    if (player) std::memcpy(player, s.playerName.c_str(), (s.playerName.size() + 1) * sizeof(WCHAR));
    out = DPL_CONNECTION_SETTINGS{};
    out.dwSize = sizeof(DPL_CONNECTION_SETTINGS);
    out.dwFlags = s.host ? DPLCONNECTSETTINGS_HOST : 0;
    out.dpnAppDesc.dwSize = sizeof(DPN_APPLICATION_DESC);
    out.dpnAppDesc.dwFlags = s.sessionFlags;
    out.dpnAppDesc.guidInstance = s.instance;
    out.dpnAppDesc.guidApplication = s.application;
    out.dpnAppDesc.dwMaxPlayers = s.maxPlayers;
    out.dpnAppDesc.pwszSessionName = session;
    // Each address made here carries one reference that the receiver of the settings must release.
    // A hosting program gets no host address.
    out.pdp8HostAddress = s.host ? nullptr : MakeAddress(s.hostName, s.hostPort);
    devices[0] = MakeAddress("", s.devicePort);
    out.ppdp8DeviceAddresses = devices;
    out.cNumDeviceAddresses = 1;
    out.pwszPlayerName = player;
  }

  // Reads one settings record from a lobby client and delivers it (on the calling
  // worker thread). Answers the new connection's handle, or 0 for a client that sent
  // nothing sound, which is dropped.
  DPNHANDLE TakeConnection(int fd) {
    LobbySettings s;
    if (!ReceiveLobbySettings(fd, s, kClientTimeMs)) {
      close(fd);
      return 0;
    }
    return Deliver(fd, s);
  }

  // The listener serves every client at once: each sends its record at its own pace
  // within kClientTimeMs, so a client that is slow or idle holds up nobody. Beyond
  // kMaxClients waiting at once, the oldest is dropped.
  void Serve(int listenFd) {
    struct Client {
      int fd;
      std::vector<uint8_t> frame;
      std::chrono::steady_clock::time_point end;
    };
    std::vector<Client> clients;
    // Removing a client shifts the later ones down, so indexes above i are no longer valid
    // afterwards.
    auto drop = [&](size_t i) {
      close(clients[i].fd);
      clients.erase(clients.begin() + static_cast<long>(i));
    };
    while (!stop_) {
      // Rebuilt each round: the listening socket is entry 0 and client i is entry i + 1.
      std::vector<pollfd> fds{{listenFd, POLLIN, 0}};
      for (auto& c : clients) fds.push_back({c.fd, POLLIN, 0});
      // After a timeout or an interruption the round goes on, so that overdue clients are still
      // dropped.
      if (poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) break;
      auto now = std::chrono::steady_clock::now();
      std::vector<bool> ready(clients.size());
      // Counts errors and hangups as ready too, so that the recv below finds them.
      for (size_t i = 0; i < clients.size(); ++i) ready[i] = fds[i + 1].revents != 0;
      // Runs backwards because entries are erased on the way; the ones not yet visited keep their
      // indexes.
      for (size_t i = clients.size(); i-- > 0;) {
        Client& c = clients[i];
        long missing = FrameMissing(c.frame.data(), c.frame.size());
        if (ready[i] && missing > 0) {
          size_t have = c.frame.size();
          c.frame.resize(have + static_cast<size_t>(missing));
          ssize_t got = recv(c.fd, c.frame.data() + have, static_cast<size_t>(missing), MSG_DONTWAIT);
          // Cuts the frame back to what really came: if 8 bytes were asked for and 3 arrived, it
          // holds 3 and still lacks 5.
          c.frame.resize(have + static_cast<size_t>(got > 0 ? got : 0));
          // Zero means the client closed early. EAGAIN and EINTR only mean nothing could be read
          // now, so the client stays until its time is up.
          if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) missing = -1;
          else missing = FrameMissing(c.frame.data(), c.frame.size());
        }
        if (missing == 0) {
          LobbySettings s;
          // Copied out because the erase below ends the life of c. Deliver then owns the
          // descriptor, so it must no longer be in clients.
          int fd = c.fd;
          bool sound = DecodeFrame(c.frame, s);
          clients.erase(clients.begin() + static_cast<long>(i));
          if (sound)
            Deliver(fd, s);
          else
            close(fd);
        } else if (missing < 0 || now >= c.end) {
          drop(i);
        }
      }
      // New clients join only after the pass above, which relies on ready and clients having the
      // same length.
      if (fds[0].revents & POLLIN) {
        int fd = AcceptLobbyConnection(listenFd, 0);
        if (fd >= 0) {
          // New clients are appended and erasing keeps their order, so index 0 is the one that has
          // waited longest.
          if (clients.size() >= kMaxClients) drop(0);
          clients.push_back(Client{fd, {}, now + std::chrono::milliseconds(kClientTimeMs)});
        }
      }
    }
    for (auto& c : clients) close(c.fd);
  }

  // Hands a client's settings to the program and answers the client; the connection's
  // handle, or 0 when the object has been closed meanwhile.
  DPNHANDLE Deliver(int fd, const LobbySettings& s) {
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->settings = s;
    PFNDPNMESSAGEHANDLER handler;
    void* ctx;
    DPNHANDLE h;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Close may have run while the settings were being read; the descriptor still belongs to
      // this call and is closed here.
      if (!handler_) {
        close(fd);
        return 0;
      }
      handler = handler_;
      ctx = userContext_;
      h = nextHandle_++;
      // Stored before the handler runs, so the program can already pass this handle to
      // GetConnectionSettings from within it.
      connections_[h] = std::move(c);
    }
    size_t sessionBytes = (s.sessionName.size() + 1) * sizeof(WCHAR);
    std::vector<WCHAR> session(sessionBytes / sizeof(WCHAR)), player(s.playerName.size() + 1);
    DPL_CONNECTION_SETTINGS settings;
    IDirectPlay8Address* devices[1];
    FillSettings(s, settings, devices, session.data(), s.hasPlayerName ? player.data() : nullptr);
    DPL_MESSAGE_CONNECT m{sizeof(m), h, &settings, nullptr, 0, nullptr};
    // Called without mu_, because a handler that calls GetConnectionSettings takes that lock
    // itself.
    handler(ctx, DPL_MSGID_CONNECT, &m);
    // Drops the references FillSettings made. A handler that wants to keep an address must add its
    // own.
    if (settings.pdp8HostAddress) settings.pdp8HostAddress->Release();
    devices[0]->Release();
    // Sent last, so the lobby client learns that the program has handled the settings and not
    // merely received them.
    SendLobbyAck(fd);
    return h;
  }

  static constexpr int kClientTimeMs = 5000;
  static constexpr size_t kMaxClients = 16;

  std::mutex mu_;
  PFNDPNMESSAGEHANDLER handler_ = nullptr;
  void* userContext_ = nullptr;
  std::map<DPNHANDLE, std::unique_ptr<Connection>> connections_;
  // Starts at 1 because 0 stands for no connection.
  DPNHANDLE nextHandle_ = 1;
  int listenFd_ = -1;
  std::string listenPath_;
  // Atomic because Serve reads it without holding mu_.
  std::atomic<bool> stop_{false};
  std::thread listener_;
};

}  // namespace

HRESULT CreateLobbiedApplication(REFIID riid, void** ppv) { return CreateObject<LobbiedApp>(riid, ppv); }

}  // namespace dplay8
