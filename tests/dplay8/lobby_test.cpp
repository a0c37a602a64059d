// The lobbied application: its socket's permissions, settings from a lobby client that
// finds the running program, a program started by a lobby client, and clients that send
// garbage.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "dplobby8.h"
#include "lobby_wire.h"
#include "session_test.h"

using namespace dplay8_test;

namespace {

// One connect message as the handler saw it. Handler fills it in on whatever thread delivers the
// message, and a test reads it later, so names are held as owned strings rather than as pointers
// into the message.
struct Connect {
  DPNHANDLE handle = 0;
  bool host = false;
  std::wstring player, session;
  std::string hostName;
  DWORD hostPort = 0, devices = 0;
  std::thread::id thread;
};

// Gives each test its own runtime folder, so the sockets it finds there come from its own program.
// Connect messages travel from Handler through connects_, guarded by mu_, and cv_ wakes a test
// waiting in WaitConnect.
class Lobby : public ::testing::Test {
 protected:
  // The callback is a plain function pointer, so the fixture arrives through ctx: the tests pass
  // this as the first argument of Initialize.
  static HRESULT WINAPI Handler(PVOID ctx, DWORD type, PVOID msg) {
    auto* self = static_cast<Lobby*>(ctx);
    if (type != DPL_MSGID_CONNECT) return S_OK;
    auto* m = static_cast<DPL_MESSAGE_CONNECT*>(msg);
    Connect c;
    c.handle = m->hConnectId;
    c.thread = std::this_thread::get_id();
    // A message may come without settings; the record is still queued, with its defaults, so the
    // connect itself is counted.
    if (auto* s = m->pdplConnectionSettings) {
      c.host = s->dwFlags & DPLCONNECTSETTINGS_HOST;
      // A missing name gets a visible marker, which keeps it distinct from an empty one and avoids
      // building a wstring from null.
      c.player = s->pwszPlayerName ? s->pwszPlayerName : L"(none)";
      c.session = s->dpnAppDesc.pwszSessionName;
      c.devices = s->cNumDeviceAddresses;
    }
    std::lock_guard<std::mutex> lock(self->mu_);
    self->connects_.push_back(c);
    self->cv_.notify_all();
    return S_OK;
  }

  void SetUp() override {
    CoInitialize(nullptr);
    // mkdtemp writes the unique suffix over the X's, so the template has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/dplay8-rt-XXXXXX";
    runtime_ = mkdtemp(tmpl);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    // A value left in the environment would make Initialize act as if a lobby had started this
    // program. The test that wants this sets the variable itself.
    unsetenv(dplay8::kLobbySocketVariable);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DirectPlay8LobbiedApplication, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IDirectPlay8LobbiedApplication, reinterpret_cast<void**>(&app_)));
  }
  // The application is closed before its folder is removed, so the folder is not deleted from
  // under a listening socket.
  void TearDown() override {
    app_->Close(0);
    app_->Release();
    unsetenv(dplay8::kLobbySocketVariable);
    std::filesystem::remove_all(runtime_);
    CoUninitialize();
  }

  // The condition is checked before sleeping, so a connect that arrived before the call counts
  // too. The record stays in the list: a second call returns the same first one. On a timeout *out
  // is left as it was.
  bool WaitConnect(Connect* out, int ms = 5000) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !connects_.empty(); })) return false;
    *out = connects_.front();
    return true;
  }

  static dplay8::LobbySettings JoinSettings() {
    dplay8::LobbySettings s;
    s.host = false;
    s.application = kAppGuid;
    s.sessionName = L"Lobby Game";
    s.hostName = "127.0.0.1";
    s.hostPort = 40000;
    s.hasPlayerName = true;
    s.playerName = L"Lobby Player";
    return s;
  }

  std::string runtime_;
  IDirectPlay8LobbiedApplication* app_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Connect> connects_;
};

TEST_F(Lobby, TheSocketAndItsFolderBelongToTheUserAlone) {
  // Starts at 1 so that the 0 checked below must have been written by Initialize.
  DPNHANDLE h = 1;
  ASSERT_EQ(S_OK, app_->Initialize(this, &Handler, &h, 0));
  EXPECT_EQ(0u, h);  // not started by a lobby
  ASSERT_EQ(S_OK, app_->SetAppAvailable(TRUE, 0));
  std::string folder = runtime_ + "/dplay8-lobby";
  struct stat st{};
  ASSERT_EQ(0, stat(folder.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_EQ(getuid(), st.st_uid);
  // Counted because the checks in the loop would pass unnoticed on an empty folder.
  int sockets = 0;
  for (auto& e : std::filesystem::directory_iterator(folder)) {
    ASSERT_EQ(0, stat(e.path().c_str(), &st));
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777) << e.path();
    ++sockets;
  }
  EXPECT_EQ(1, sockets);
  // Withdrawn, the socket goes; a folder open to others is never used.
  ASSERT_EQ(S_OK, app_->SetAppAvailable(FALSE, 0));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  chmod(folder.c_str(), 0777);
  EXPECT_EQ("", dplay8::LobbyFolder());
  EXPECT_NE(S_OK, app_->SetAppAvailable(TRUE, 0));
}

TEST_F(Lobby, ARunningProgramTakesSettingsAfterGarbage) {
  ASSERT_EQ(S_OK, app_->Initialize(this, &Handler, nullptr, 0));
  ASSERT_EQ(S_OK, app_->SetAppAvailable(TRUE, 0));
  std::string folder = dplay8::LobbyFolder();
  // Takes the first entry of the folder, which relies on the program's socket being the one thing
  // in it.
  std::string path = std::filesystem::directory_iterator(folder)->path();
  // Garbage and a frame too long are dropped without a connect message.
  for (std::string junk : {std::string("hello"), std::string("DPL8\xff\xff\xff\x7f", 8), std::string("DPL8\x02\0\0\0xy", 10)}) {
    // The second and third strings carry explicit lengths, since a zero byte would otherwise end
    // the third after DPL8 and the 2. In low-byte-first order its four length bytes give 2,
    // matching the body "xy"; those of the second give 0x7FFFFFFF with no body at all.
    int fd = dplay8::ConnectLobbySocket(path);
    ASSERT_GE(fd, 0);
    // Without MSG_NOSIGNAL, a program that has already hung up would kill the test with SIGPIPE.
    send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
    // Ends the sending side, so the program sees the end of a short frame such as "hello" instead
    // of waiting for more, while the test can still receive.
    shutdown(fd, SHUT_WR);
    char c;
    // 0 is an orderly close and -1 a reset; both count as no answer, while 1 would mean a byte
    // came back.
    EXPECT_LE(recv(fd, &c, 1, 0), 0);  // closed without an answer
    close(fd);
  }
  EXPECT_TRUE(connects_.empty());

  std::string which;
  ASSERT_TRUE(dplay8::OfferToRunningProgram(JoinSettings(), &which));
  EXPECT_EQ(path, which);
  Connect c;
  ASSERT_TRUE(WaitConnect(&c));
  EXPECT_NE(std::this_thread::get_id(), c.thread);
  EXPECT_FALSE(c.host);
  EXPECT_EQ(L"Lobby Player", c.player);
  EXPECT_EQ(L"Lobby Game", c.session);
  EXPECT_EQ(1u, c.devices);

  // Asked first with no buffer, the call reports the bytes needed in size; the second call then
  // fills a buffer of just that length.
  DWORD size = 0;
  ASSERT_EQ(DPNERR_BUFFERTOOSMALL, app_->GetConnectionSettings(c.handle, nullptr, &size, 0));
  std::vector<uint8_t> buf(size);
  auto* s = reinterpret_cast<DPL_CONNECTION_SETTINGS*>(buf.data());
  ASSERT_EQ(S_OK, app_->GetConnectionSettings(c.handle, s, &size, 0));
  EXPECT_TRUE(s->dpnAppDesc.guidApplication == kAppGuid);
  ASSERT_NE(nullptr, s->pdp8HostAddress);
  WCHAR host[32];
  DWORD hs = sizeof(host), type;
  ASSERT_EQ(S_OK, s->pdp8HostAddress->GetComponentByName(DPNA_KEY_HOSTNAME, host, &hs, &type));
  EXPECT_STREQ(L"127.0.0.1", host);
  DWORD port = 0, ps = sizeof(port);
  ASSERT_EQ(S_OK, s->pdp8HostAddress->GetComponentByName(DPNA_KEY_PORT, &port, &ps, &type));
  EXPECT_EQ(40000u, port);
  // The addresses in the settings come with references the caller must give back.
  s->pdp8HostAddress->Release();
  for (DWORD i = 0; i < s->cNumDeviceAddresses; ++i) s->ppdp8DeviceAddresses[i]->Release();
  // size is already large enough here, so the refusal is about the unknown handle and not the
  // missing room.
  EXPECT_EQ(DPNERR_INVALIDHANDLE, app_->GetConnectionSettings(c.handle + 7, nullptr, &size, 0));
}

TEST_F(Lobby, AProgramStartedByALobbyHasItsSettingsWhenInitializeReturns) {
  // The test plays the lobby client: the socket must be listening and named in the environment
  // before Initialize looks for it.
  std::string path = dplay8::LobbyFolder() + "/client-test.sock";
  int listenFd = dplay8::ListenLobbySocket(path);
  ASSERT_GE(listenFd, 0);
  setenv(dplay8::kLobbySocketVariable, path.c_str(), 1);
  dplay8::LobbySettings settings;
  settings.host = true;
  settings.application = kAppGuid;
  settings.sessionName = L"Hosted";  // and no player name
  bool taken = false;
  // Needs its own thread because Initialize does not return until the settings have been handled.
  // The time limits let the thread end, and join return, even if the program does not connect.
  std::thread client([&] {
    int fd = dplay8::AcceptLobbyConnection(listenFd, 5000);
    if (fd >= 0) taken = dplay8::SendLobbySettings(fd, settings, 5000);
    if (fd >= 0) close(fd);
  });
  DPNHANDLE h = 0;
  ASSERT_EQ(S_OK, app_->Initialize(this, &Handler, &h, 0));
  EXPECT_NE(0u, h);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Deliberately no WaitConnect: waiting would hide a message delivered late.
    ASSERT_EQ(1u, connects_.size());  // handled before Initialize returned
    EXPECT_EQ(h, connects_[0].handle);
    EXPECT_TRUE(connects_[0].host);
    EXPECT_EQ(L"(none)", connects_[0].player);
  }
  // Joined before taken is read, as the thread writes it without a lock.
  client.join();
  EXPECT_TRUE(taken);
  close(listenFd);
}

TEST_F(Lobby, IdleClientsDelayNobodysOffer) {
  ASSERT_EQ(S_OK, app_->Initialize(this, &Handler, nullptr, 0));
  ASSERT_EQ(S_OK, app_->SetAppAvailable(TRUE, 0));
  std::string path = std::filesystem::directory_iterator(dplay8::LobbyFolder())->path();
  // Three clients ahead of the real one: two that say nothing, one that stops mid-frame.
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) {
    int fd = dplay8::ConnectLobbySocket(path);
    ASSERT_GE(fd, 0);
    // The four magic bytes and one byte of the length, leaving the reader with three more to wait
    // for.
    if (i == 2) send(fd, "DPL8\x10", 5, MSG_NOSIGNAL);
    idle.push_back(fd);
  }
  auto start = std::chrono::steady_clock::now();
  bool taken = dplay8::OfferToRunningProgram(JoinSettings(), nullptr);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::printf("lobby offer behind 3 idle clients: %s after %lld ms\n", taken ? "taken" : "not taken",
              static_cast<long long>(ms));
  EXPECT_TRUE(taken);
  EXPECT_LT(ms, 1000);
  Connect c;
  EXPECT_TRUE(WaitConnect(&c));
  EXPECT_EQ(L"Lobby Player", c.player);
  // Kept open until after the measurement; closed earlier, they would no longer stand in the
  // offer's way.
  for (int fd : idle) close(fd);
}

TEST_F(Lobby, RegisterProgramRecordsTheProgramUnderItsApplication) {
  ASSERT_EQ(S_OK, app_->Initialize(this, &Handler, nullptr, 0));
  DPL_PROGRAM_DESC d{};
  d.dwSize = sizeof(d);
  d.guidApplication = kAppGuid;
  d.pwszApplicationName = const_cast<WCHAR*>(L"Table Game");
  d.pwszExecutableFilename = const_cast<WCHAR*>(L"game");
  d.pwszExecutablePath = const_cast<WCHAR*>(L"/opt/game");
  ASSERT_EQ(S_OK, app_->RegisterProgram(&d, 0));
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER,
                                         "Software\\DirectPlay8\\Applications\\{2D6D17EC-EFEF-A499-2000-000201070003}", 0,
                                         KEY_READ, &key));
  for (auto [name, want] : {std::pair{"ApplicationName", "Table Game"}, {"ExecutableFilename", "game"},
                            {"ExecutablePath", "/opt/game"}}) {
    char value[64] = {};
    DWORD size = sizeof(value), type = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size));
    EXPECT_STREQ(want, value);
  }
  RegCloseKey(key);
  // A size that does not match the structure must be refused, though the other fields are still
  // valid.
  d.dwSize = 4;
  EXPECT_EQ(DPNERR_INVALIDPARAM, app_->RegisterProgram(&d, 0));
}

#ifdef LOBBY_CLIENT_PATH
TEST_F(Lobby, TheLobbyClientFindsTheWaitingProgram) {
  ASSERT_EQ(S_OK, app_->Initialize(this, &Handler, nullptr, 0));
  // The client inherits XDG_RUNTIME_DIR from this process, so it searches the same temporary
  // folder.
  std::string command = std::string(LOBBY_CLIENT_PATH) + " --join 127.0.0.1:4000 --name Tool >/dev/null";
  EXPECT_NE(0, std::system(command.c_str()));  // nobody waits yet
  ASSERT_EQ(S_OK, app_->SetAppAvailable(TRUE, 0));
  EXPECT_EQ(0, std::system(command.c_str()));
  Connect c;
  ASSERT_TRUE(WaitConnect(&c));
  EXPECT_FALSE(c.host);
  EXPECT_EQ(L"Tool", c.player);
}
#endif

// Works on plain bytes and needs no fixture. The whole record must decode first, so that the
// refusals after it can be blamed on the cut. Lengths from 0 to one short of the full size fail,
// and so does one extra byte: a record has to be used up exactly.
TEST(LobbyWire, DecodingRefusesEveryCutOfARecord) {
  dplay8::LobbySettings s;
  s.host = false;
  s.hostName = "example";
  s.sessionName = L"S";
  s.hasPlayerName = true;
  s.playerName = L"P";
  std::vector<uint8_t> bytes = dplay8::EncodeLobbySettings(s);
  dplay8::LobbySettings out;
  ASSERT_TRUE(dplay8::DecodeLobbySettings(bytes.data(), bytes.size(), out));
  EXPECT_EQ("example", out.hostName);
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(dplay8::DecodeLobbySettings(bytes.data(), n, out)) << n;
  bytes.push_back(0);
  EXPECT_FALSE(dplay8::DecodeLobbySettings(bytes.data(), bytes.size(), out));
}

}  // namespace
