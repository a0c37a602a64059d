// Shared pieces of the connect wizard's tests: a script that drives the wizard's modal
// dialogs from a thread timer, and a wizard with its own peer and lobbied application.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "lobby_wire.h"
#include "netconnect.h"
#include "session_test.h"
#include "win32/user_hooks.h"

namespace netconnect_test {

using dplay8_test::kAppGuid;

inline std::string Caption(HWND h) {
  char text[512] = {};
  GetWindowTextA(h, text, sizeof(text));
  return text;
}
inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
inline std::string ItemText(HWND dlg, int list, int index) {
  LRESULT n = SendDlgItemMessageA(dlg, list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n < 0) return "<none>";
  std::string text(static_cast<size_t>(n), '\0');
  SendDlgItemMessageA(dlg, list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  return text;
}
inline std::string SelectedText(HWND dlg, int list) {
  return ItemText(dlg, list, static_cast<int>(SendDlgItemMessageA(dlg, list, LB_GETCURSEL, 0, 0)));
}
inline int Count(HWND dlg, int list) { return static_cast<int>(SendDlgItemMessageA(dlg, list, LB_GETCOUNT, 0, 0)); }
inline bool Enabled(HWND dlg, int id) { return IsWindowEnabled(GetDlgItem(dlg, id)) != FALSE; }
// Posted, not sent: a command that opens another modal dialog then runs in the dialog's
// own loop, where the script keeps ticking.
inline void Post(HWND dlg, int id, int code = BN_CLICKED) {
  PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

// The search toggle clicked: checked, as a click leaves it, and its command.
inline void StartSearch(HWND dlg) {
  CheckDlgButton(dlg, IDC_SEARCH_CHECK, BST_CHECKED);
  Post(dlg, IDC_SEARCH_CHECK);
}

// Steps run one after another on a 20 ms thread timer against the dialog that has the
// focus; a step answers true when it is done. A script that is not done in time ends
// every dialog it meets, so that a failing test does not hang.
class Script {
 public:
  using Step = std::function<bool(HWND)>;
  // A step for the dialog whose caption ends with `caption`, once `ready` holds.
  static Step On(const std::string& caption, std::function<void(HWND)> action,
                 std::function<bool(HWND)> ready = nullptr) {
    return [=](HWND dlg) {
      if (!EndsWith(Caption(dlg), caption) || (ready && !ready(dlg))) return false;
      action(dlg);
      return true;
    };
  }

  explicit Script(std::deque<Step> steps, int seconds = 15)
      : steps_(std::move(steps)), deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(seconds)) {
    s_current = this;
    timer_ = SetTimer(nullptr, 0, 20, &Script::Tick);
  }
  ~Script() {
    KillTimer(nullptr, timer_);
    s_current = nullptr;
  }
  bool Finished() const { return steps_.empty() && !timedOut_; }
  size_t Left() const { return steps_.size(); }
  std::vector<std::string> seen;  // captions of the dialogs met, in order

 private:
  static HWND Current() {
    HWND dlg = GetFocus();
    if (dlg && (GetWindowLongA(dlg, GWL_STYLE) & WS_CHILD)) dlg = GetParent(dlg);
    return dlg ? dlg : GetActiveWindow();
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    Script* s = s_current;
    if (!s || s->busy_) return;
    HWND dlg = Current();
    if (!dlg) return;
    std::string caption = Caption(dlg);
    if (s->seen.empty() || s->seen.back() != caption) s->seen.push_back(caption);
    if (std::chrono::steady_clock::now() > s->deadline_) {
      s->timedOut_ = true;
      PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return;
    }
    if (s->steps_.empty()) return;
    s->busy_ = true;
    if (s->steps_.front()(dlg)) s->steps_.pop_front();
    s->busy_ = false;
  }

  std::deque<Step> steps_;
  std::chrono::steady_clock::time_point deadline_;
  UINT_PTR timer_ = 0;
  bool busy_ = false, timedOut_ = false;
  static inline Script* s_current = nullptr;
};

// A wizard with a peer and a lobbied application of its own, whose messages reach the
// wizard as the session set-up passes them on; message boxes are recorded.
class WizardTest : public ::testing::Test {
 protected:
  static HRESULT WINAPI PeerHandler(PVOID ctx, DWORD type, PVOID msg) {
    auto* self = static_cast<WizardTest*>(ctx);
    return self->wizard ? self->wizard->HandleNetMessage(type, msg) : S_OK;
  }
  static HRESULT WINAPI LobbyHandler(PVOID ctx, DWORD type, PVOID msg) {
    auto* self = static_cast<WizardTest*>(ctx);
    return self->wizard ? self->wizard->HandleLobbyMessage(nullptr, type, msg) : S_OK;
  }

  void SetUp() override {
    // Lobby clients find this process in a runtime folder of its own, so that tests
    // running side by side never meet each other's lobby sockets.
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    previousRuntime_ = runtime ? runtime : "";
    char folder[] = "/tmp/netconnect-rt-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    runtime_ = folder;
    setenv("XDG_RUNTIME_DIR", folder, 1);
    unsetenv(dplay8::kLobbySocketVariable);  // not started by a lobby client
    CoInitialize(nullptr);
    RegisterNetConnectDialogs();
    DPlay8SetEnumPortForTests(dplay8_test::FreePort());
    DPlay8SetTimeoutForTests(1000);
    // The search asks for a host; the test's host is on this computer.
    DPlay8SetAddressQuery([](std::string& host) {
      host = "127.0.0.1";
      return true;
    });
    user_hooks::RecordMessageBoxes(true);
    wizard = new CNetConnect(nullptr, "Table Test", &kAppGuid);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DirectPlay8Peer, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Peer,
                                     reinterpret_cast<void**>(&peer)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DirectPlay8LobbiedApplication, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IDirectPlay8LobbiedApplication, reinterpret_cast<void**>(&lobbyApp)));
    Attach();
    wizard->SetPlayerLimit(2);
    wizard->PutPlayerName("Gold");
    wizard->PutSessionName("Brisk Harbor Evening");
    wizard->PutProviderName("DirectPlay8 TCP/IP Service Provider");
  }
  // Hands the wizard its interfaces again, as every run of the set-up does.
  void Attach() {
    wizard->SetNetInterfaces(peer, lobbyApp);
    if (!initialized_) {
      ASSERT_EQ(S_OK, peer->Initialize(this, &PeerHandler, 0));
      ASSERT_EQ(S_OK, lobbyApp->Initialize(this, &LobbyHandler, nullptr, 0));
      initialized_ = true;
    }
  }
  void TearDown() override {
    wizard->ReleaseAddresses();
    lobbyApp->Close(0);
    lobbyApp->Release();
    peer->Close(0);
    peer->Release();
    delete wizard;
    wizard = nullptr;
    initialized_ = false;
    host.Destroy();
    user_hooks::RecordMessageBoxes(false);
    user_hooks::Reset();
    DPlay8SetAddressQuery(nullptr);
    DPlay8SetTimeoutForTests(0);
    CoUninitialize();
    std::filesystem::remove_all(runtime_);
    if (previousRuntime_.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", previousRuntime_.c_str(), 1);
  }

  // A game of this program hosted by another peer on 127.0.0.1.
  void StartHost(const wchar_t* session = L"Brisk Harbor Evening", DWORD maxPlayers = 2) {
    host.Create(L"Silver");
    DPN_APPLICATION_DESC d = dplay8_test::Desc(session, maxPlayers);
    hostPort = dplay8_test::FreePort();
    IDirectPlay8Address* dev = dplay8_test::NewAddress(nullptr, hostPort);
    ASSERT_EQ(S_OK, host.peer->Host(&d, &dev, 1, nullptr, nullptr, nullptr, 0));
    dev->Release();
  }

  // The wizard's peer's session description (empty when it has no session).
  std::vector<uint8_t> HostedDescription() {
    DWORD size = 0;
    if (peer->GetApplicationDesc(nullptr, &size, 0) != DPNERR_BUFFERTOOSMALL) return {};
    std::vector<uint8_t> buffer(size);
    auto* desc = reinterpret_cast<DPN_APPLICATION_DESC*>(buffer.data());
    desc->dwSize = sizeof(DPN_APPLICATION_DESC);
    if (peer->GetApplicationDesc(desc, &size, 0) != S_OK) return {};
    return buffer;
  }

  std::vector<std::string> BoxTexts() {
    std::vector<std::string> out;
    for (auto& c : user_hooks::MessageBoxCalls()) out.push_back(c.caption + ": " + c.text);
    return out;
  }

  CNetConnect* wizard = nullptr;
  IDirectPlay8Peer* peer = nullptr;
  IDirectPlay8LobbiedApplication* lobbyApp = nullptr;
  dplay8_test::TestPeer host;
  uint16_t hostPort = 0;

 private:
  bool initialized_ = false;
  std::string runtime_, previousRuntime_;
};

}  // namespace netconnect_test
