// Two staging areas on real peers joined over 127.0.0.1: the guest is given a slot, both
// see the host's slot table, and the guest's Ready flag comes back to it through the host;
// the host's staging dialog starts the game on both computers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "../support/loopback_session.h"
#include "../support/wait_until.h"
#include "NetStage.h"
#include "session_test.h"
#include "win32/user_hooks.h"
#ifdef STAGE_GTK_VIEW
#include <gtk/gtk.h>

#include "../support/png_writer.h"
#include "../support/screen_area.h"
#include "win32_gtk.h"
#endif

using namespace dplay8_test;
using Clock = std::chrono::steady_clock;

namespace {

// Reads the staging area's state as its own threads do: under its lock.
template <class F>
auto Locked(CMultiplayerStage& stage, F read) {
  EnterCriticalSection(&stage.m_csStage);
  auto value = read();
  LeaveCriticalSection(&stage.m_csStage);
  return value;
}

// One computer of the session: its peer, the player records the session keeps and the
// staging area every message is passed to.
struct Side {
  IDirectPlay8Peer* peer = nullptr;
  CMultiplayerStage* stage = nullptr;

  static HRESULT WINAPI Handler(PVOID context, DWORD type, PVOID message) {
    auto* side = static_cast<Side*>(context);
    if (type == DPN_MSGID_CREATE_PLAYER) {
      auto* msg = static_cast<DPNMSG_CREATE_PLAYER*>(message);
      auto* player = new NetPlayerContext{};
      player->m_lRefs = 1;
      player->m_dpnid = msg->dpnidPlayer;
      DWORD size = 0;
      if (side->peer->GetPeerInfo(msg->dpnidPlayer, nullptr, &size, 0) == DPNERR_BUFFERTOOSMALL) {
        std::vector<BYTE> buffer(size);
        auto* info = reinterpret_cast<DPN_PLAYER_INFO*>(buffer.data());
        info->dwSize = sizeof(DPN_PLAYER_INFO);
        if (SUCCEEDED(side->peer->GetPeerInfo(msg->dpnidPlayer, info, &size, 0))) {
          player->m_dwPlayerFlags = info->dwPlayerFlags;
          for (int i = 0; i < 13 && info->pwszName && info->pwszName[i]; i++)
            player->m_szPlayer[i] = static_cast<char>(info->pwszName[i]);
        }
      }
      msg->pvPlayerContext = player;
    }
    HRESULT hr = side->stage ? side->stage->HandleNetMessage(type, message) : S_OK;
    if (type == DPN_MSGID_DESTROY_PLAYER) {
      auto* player = static_cast<NetPlayerContext*>(static_cast<DPNMSG_DESTROY_PLAYER*>(message)->pvPlayerContext);
      // A staging area that has ended its dialog leaves its reference to the session.
      EnterCriticalSection(&g_csPlayers);
      const bool held = player->m_lRefs > 1;
      LeaveCriticalSection(&g_csPlayers);
      if (side->stage && !side->stage->IsAttached() && held) ReleasePlayerContext(player);
      ReleasePlayerContext(player);
    }
    return hr == DPNSUCCESS_PENDING ? hr : S_OK;
  }

  void Create(const wchar_t* name, HWND dlg) {
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DirectPlay8Peer, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Peer,
                                     reinterpret_cast<void**>(&peer)));
    stage = new CMultiplayerStage(nullptr, "Title");
    ASSERT_EQ(S_OK, stage->AttachPeer(peer));
    stage->m_hDlg = dlg;
    ASSERT_EQ(S_OK, peer->Initialize(this, Handler, 0));
    DPN_PLAYER_INFO info{};
    info.dwSize = sizeof(info);
    info.dwInfoFlags = DPNINFO_NAME;
    info.pwszName = const_cast<WCHAR*>(name);
    ASSERT_EQ(S_OK, peer->SetPeerInfo(&info, nullptr, nullptr, DPNSETPEERINFO_SYNC));
  }

  void HostOn(DWORD port) {
    ASSERT_EQ(S_OK, loopback::HostOn(peer, port));
    ASSERT_TRUE(WaitUntil([&] { return Locked(*stage, [&] { return stage->m_dpnidHost != 0; }); }));
  }
  void JoinOn(DWORD port) { EXPECT_EQ(DPNSUCCESS_PENDING, loopback::JoinOn(peer, port)); }

  // The host's staging area as its dialog sets it up once the session is hosted.
  void ServeAsHost() {
    CMultiplayerStage& hs = *stage;
    EnterCriticalSection(&hs.m_csStage);
    hs.m_bHost = TRUE;
    hs.m_lMaxPlayers = 10;
    for (StageSlot& slot : hs.m_aSlots) slot = StageSlot{STAGESLOT_OPEN, {}, STAGE_NO_PLAYER};
    hs.m_aSlots[0] = StageSlot{STAGESLOT_TAKEN, "Silver", 0};
    hs.m_lLocalSlotNumber = 0;
    hs.m_bSlotKnown = TRUE;
    LeaveCriticalSection(&hs.m_csStage);
  }

  // The name in a slot of the slot table last received, and whether it is ready.
  std::string KeptName(int slot) {
    EnterCriticalSection(&stage->m_csStage);
    std::string name = stage->m_pStageDataMsg ? std::string(stage->m_pStageDataMsg->m_aSlots[slot].m_szPlayer, 0, 15) : "";
    LeaveCriticalSection(&stage->m_csStage);
    return name;
  }
  bool KeptReady(int slot) {
    EnterCriticalSection(&stage->m_csStage);
    bool ready = stage->m_pStageDataMsg && StageSlotIsReady(stage->m_pStageDataMsg->m_aSlots[slot]);
    LeaveCriticalSection(&stage->m_csStage);
    return ready;
  }

  void Close() {
    stage->ReleaseStageData();
    peer->Close(0);
    peer->Release();
    delete stage;
  }
};

TEST(StageLoopback, GuestJoinsTakesSlotOneAndItsReadyFlagComesBackFromTheHost) {
  CoInitialize(nullptr);
  DPlay8SetEnumPortForTests(FreePort());
  InitializeCriticalSection(&g_csPlayers);
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "StageLoopback";
  RegisterClassA(&wc);
  HWND dlg = CreateWindowExA(0, "StageLoopback", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  const DWORD port = FreePort();

  Side host, guest;
  host.Create(L"Silver", dlg);
  guest.Create(L"Gold", dlg);

  ASSERT_NO_FATAL_FAILURE(host.HostOn(port));
  CMultiplayerStage& hs = *host.stage;

  host.ServeAsHost();

  guest.JoinOn(port);

  CMultiplayerStage& gs = *guest.stage;
  ASSERT_TRUE(WaitUntil([&] { return Locked(gs, [&] { return gs.m_bSlotKnown != FALSE; }) && guest.KeptName(1) == "Gold"; }));
  EXPECT_EQ(Locked(gs, [&] { return gs.m_lLocalSlotNumber; }), 1);
  EXPECT_EQ(Locked(gs, [&] { return gs.m_dpnidHost; }), Locked(hs, [&] { return hs.m_dpnidHost; }));
  EXPECT_EQ(guest.KeptName(0), "Silver");
  // The host's own copy of the table comes back to it as well.
  EXPECT_TRUE(WaitUntil([&] { return host.KeptName(1) == "Gold"; }));

  ASSERT_EQ(S_OK, gs.ChangePlayerReadyStatus(dlg, TRUE));
  EXPECT_TRUE(WaitUntil([&] { return guest.KeptReady(1) && host.KeptReady(1); }));
  EXPECT_FALSE(guest.KeptReady(0));

  guest.Close();
  EXPECT_TRUE(WaitUntil([&] {
    EnterCriticalSection(&hs.m_csStage);
    bool open = hs.m_aSlots[1].m_dwStatus == STAGESLOT_OPEN;
    LeaveCriticalSection(&hs.m_csStage);
    return open;
  }));
  host.Close();
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  DestroyWindow(dlg);
  DeleteCriticalSection(&g_csPlayers);
  CoUninitialize();
}

// A message-only window (no native window is made) on a thread that pumps its messages
// until Stop; a WM_QUIT posted to the window itself is only a message, one posted to the
// thread ends the pump.
struct GuestWindow {
  HWND hwnd = nullptr;
  DWORD threadId = 0;
  std::thread pump;
  GuestWindow() {
    std::atomic<bool> made{false};
    pump = std::thread([this, &made] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = DefWindowProcA;
      wc.lpszClassName = "StageLoopbackGuest";
      RegisterClassA(&wc);
      hwnd = CreateWindowExA(0, "StageLoopbackGuest", "", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
      threadId = GetCurrentThreadId();
      made = true;
      MSG m;
      for (;;) {
        BOOL got = GetMessageA(&m, nullptr, 0, 0);
        if (got == 0 && m.hwnd == nullptr) break;
        if (got > 0) DispatchMessageA(&m);
      }
      DestroyWindow(hwnd);
    });
    while (!made) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void Stop() {
    if (!pump.joinable()) return;
    PostThreadMessageA(threadId, WM_QUIT, 0, 0);
    pump.join();
  }
  ~GuestWindow() { Stop(); }
};

// The host runs its staging dialog; steps act inside its loop from a thread timer, each
// run again on the next tick until it is done.
struct HostScript {
  static inline std::vector<std::function<bool(HWND)>> steps;
  static inline size_t next = 0;
  static inline int ticks = 0;
  static inline CMultiplayerStage* stage = nullptr;
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (++ticks > 1000) {
      PostMessageA(stage->m_hDlg, WM_QUIT, 0, 0);
      return;
    }
    if (next < steps.size() && steps[next](stage->m_hDlg)) next++;
  }
};

std::string DlgText(HWND dlg, int id) {
  char buf[64] = {};
  GetDlgItemTextA(dlg, id, buf, sizeof(buf));
  return buf;
}
void Click(HWND dlg, int id) {
  SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

TEST(StageLoopback, HostsDialogStartsTheGameOnBothComputersOnceBothAreReady) {
  CoInitialize(nullptr);
  DPlay8SetEnumPortForTests(FreePort());
  InitializeCriticalSection(&g_csPlayers);
  RegisterStageDialog();
  user_hooks::RecordMessageBoxes(true);
  // The guest has no dialog here: its posts go to a window of a thread of its own,
  // as on its own computer. On the host's thread the guest's ending WM_QUIT, which can
  // arrive before the host's own, would read as the program quitting.
  GuestWindow guestThread;
  HWND guestWnd = guestThread.hwnd;
  const DWORD port = FreePort();

  // The dialog procedure serves the staging object made last: the host's.
  Side guest, host;
  guest.Create(L"Gold", guestWnd);
  host.Create(L"Silver", nullptr);
  ASSERT_NO_FATAL_FAILURE(host.HostOn(port));
  CMultiplayerStage& hs = *host.stage;
  CMultiplayerStage& gs = *guest.stage;

  HostScript::stage = &hs;
  HostScript::next = 0;
  HostScript::ticks = 0;
  HostScript::steps = {
      [&](HWND) {
        guest.JoinOn(port);
        return true;
      },
      [&](HWND dlg) {
        if (DlgText(dlg, IDC_STAGE_SLOT + 1) != "Gold" || guest.KeptName(1) != "Gold") return false;
        EXPECT_TRUE(IsWindowVisible(dlg));
        EXPECT_EQ(DlgText(dlg, IDC_STAGE_STATUS), "Ready?  Flag the checkbox next to your name.");
        Click(dlg, IDC_STAGE_READY + 0);
        EXPECT_EQ(S_OK, gs.ChangePlayerReadyStatus(guestWnd, TRUE));
        return true;
      },
      [&](HWND dlg) {
        if (DlgText(dlg, IDC_STAGE_STATUS) != "All are ready! Waiting for you to start the game.") return false;
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, IDC_STAGE_STARTGAME)));
        Click(dlg, IDC_STAGE_STARTGAME);
        return true;
      },
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 10, HostScript::Tick);
  EXPECT_EQ(hs.RunStageDialog("Silver", TRUE), NETRESULT_FORWARD);
  KillTimer(nullptr, timer);
  EXPECT_EQ(HostScript::next, HostScript::steps.size());
  EXPECT_TRUE(WaitUntil([&] { return Locked(gs, [&] { return gs.m_hrResult; }) == NETRESULT_FORWARD; }));
  EXPECT_EQ(Locked(gs, [&] { return gs.m_lLocalSlotNumber; }), 1);
  EXPECT_TRUE(user_hooks::MessageBoxCalls().empty());

  guest.Close();
  host.Close();
  guestThread.Stop();
  user_hooks::RecordMessageBoxes(false);
  user_hooks::Reset();
  DeleteCriticalSection(&g_csPlayers);
  CoUninitialize();
}

// The guest's staging dialog ends as the host ended the game, whatever follows on the
// wire: the host cancels (its Cancel button or its close box, which both tell the guests)
// and closes its peer a moment later or at once, or rejects the guest; or the host has
// already cancelled and closed before the guest's dialog exists. The guest's dialog runs
// here; the host is driven through the calls its dialog makes.
TEST(StageLoopback, TheGuestKeepsTheHostsEndingOverTheLostSessionThatFollows) {
  enum Action { CancelThenClose, CloseBoxAtOnce, Reject, CancelBeforeTheDialog };
  struct Case {
    const char* what;
    Action action;
    const char* box;
  };
  const Case cases[] = {
      {"cancel", CancelThenClose, "The game was canceled."},
      {"close box", CloseBoxAtOnce, "The game was canceled."},
      {"reject", Reject, "You were dropped from the game."},
      {"cancelled before the guest's dialog", CancelBeforeTheDialog, "The game was canceled."},
  };
  CoInitialize(nullptr);
  DPlay8SetEnumPortForTests(FreePort());
  DPlay8SetTimeoutForTests(1000);
  InitializeCriticalSection(&g_csPlayers);
  RegisterStageDialog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    user_hooks::RecordMessageBoxes(true);
    user_hooks::ScriptMessageBoxAnswers({IDYES});  // the host's question whether to reject
    GuestWindow hostThread;
    const DWORD port = FreePort();
    // The dialog procedure serves the staging object made last: the guest's.
    Side host, guest;
    host.Create(L"Silver", hostThread.hwnd);
    guest.Create(L"Gold", nullptr);
    ASSERT_NO_FATAL_FAILURE(host.HostOn(port));
    CMultiplayerStage& hs = *host.stage;
    CMultiplayerStage& gs = *guest.stage;
    host.ServeAsHost();
    guest.JoinOn(port);
    ASSERT_TRUE(WaitUntil([&] { return guest.KeptName(1) == "Gold"; }));
    bool hostClosed = false;
    auto end = [&](bool atOnce) {
      ASSERT_EQ(S_OK, hs.CancelGame());
      if (!atOnce) std::this_thread::sleep_for(std::chrono::milliseconds(3));
      host.peer->Close(0);
      hostClosed = true;
    };
    if (c.action == CancelBeforeTheDialog) {
      end(true);
      ASSERT_TRUE(WaitUntil([&] { return Locked(gs, [&] { return gs.m_bEnded != FALSE; }); }));
    }

    HostScript::stage = &gs;
    HostScript::next = 0;
    HostScript::ticks = 0;
    HostScript::steps = {[&](HWND dlg) {
      if (c.action == CancelBeforeTheDialog) return true;
      if (!IsWindowVisible(dlg)) return false;
      if (c.action == Reject)
        EXPECT_EQ(S_OK, hs.ChangePlayerSlotStatus(hostThread.hwnd, 1));
      else
        end(c.action == CloseBoxAtOnce);
      return true;
    }};
    UINT_PTR timer = SetTimer(nullptr, 0, 10, HostScript::Tick);
    EXPECT_EQ(gs.RunStageDialog("Gold", FALSE), NETRESULT_BACK);
    KillTimer(nullptr, timer);
    // An ending from before the dialog ends it at once, not at the script's time limit.
    if (c.action != CancelBeforeTheDialog) EXPECT_EQ(HostScript::next, HostScript::steps.size());
    else EXPECT_LT(HostScript::ticks, 50);
    std::vector<user_hooks::MessageBoxCall> boxes = user_hooks::MessageBoxCalls();
    if (c.action == Reject) {
      ASSERT_EQ(boxes.size(), 2u);
      EXPECT_EQ(boxes[0].text, "Do you want to reject Gold?");
      boxes.erase(boxes.begin());
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(boxes[0].caption, "DirectPlay Multiplayer Stage");

    guest.Close();
    if (hostClosed) {
      host.peer->Release();
      delete host.stage;
    } else {
      host.Close();
    }
    hostThread.Stop();
    user_hooks::RecordMessageBoxes(false);
  }
  user_hooks::Reset();
  DeleteCriticalSection(&g_csPlayers);
  DPlay8SetTimeoutForTests(0);
  CoUninitialize();
}

// A joined guest floods the chat with about 2,800 lines a second for 30 s. The host's
// staging dialog answers a click (its Ready box) within a second all along and after, and
// the memory the flood took is given back.
// The heap the process holds, in kB (the sanitizers' allocators keep freed blocks in
// quarantine, so there the resident size says nothing about what the program gave back).
long HeldKb() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
#endif
}

long ResidentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct FloodScript {
  static inline std::function<bool(HWND)> step;
  static inline std::function<void(HWND)> watch;  // on every tick, on the dialog's thread
  static inline CMultiplayerStage* stage = nullptr;
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (step && step(stage->m_hDlg)) step = nullptr;
    if (watch && stage->m_hDlg) watch(stage->m_hDlg);
  }
};

#ifdef STAGE_GTK_VIEW
// The rows the GTK list of the chat has taken, counted as its store takes them.
void CountRow(GtkTreeModel*, GtkTreePath*, GtkTreeIter*, gpointer count) { ++*static_cast<long*>(count); }

// The dialog's window as it is on the display, saved as a PNG in the build folder.
bool SaveWindow(GtkWidget* window, const std::string& path) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!gdk) return false;
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  const int w = gdk_window_get_width(gdk), h = gdk_window_get_height(gdk);
  const std::vector<uint8_t> rgba = ScreenArea(x, y, w, h);
  return !rgba.empty() && WriteRgbaPng(path, rgba, w, h);
}
#endif

TEST(StageLoopback, TheHostsDialogAnswersWithinASecondThroughAChatFlood) {
#ifdef STAGE_GTK_VIEW
  if (!win32_gtk::Available()) GTEST_SKIP() << "no display";
  long gtkRows = 0;
  bool shot = false;
#endif
  CoInitialize(nullptr);
  DPlay8SetEnumPortForTests(FreePort());
  InitializeCriticalSection(&g_csPlayers);
  RegisterStageDialog();
  user_hooks::RecordMessageBoxes(true);
  const DWORD port = FreePort();
  Side host;
  host.Create(L"Silver", nullptr);
  ASSERT_NO_FATAL_FAILURE(host.HostOn(port));
  CMultiplayerStage& hs = *host.stage;

  TestPeer guest;
  guest.Create(L"Flood");
  std::atomic<bool> stop{false}, done{false};
  std::atomic<long> lines{0};
  std::vector<double> during, after;
  long before = 0, peak = 0, settled = 0, heapBefore = 0, heapPeak = 0, heapAfter = 0;
  // The dialog's thread's processor time, read from the prober's thread.
  clockid_t dialogClock;
  ASSERT_EQ(0, pthread_getcpuclockid(pthread_self(), &dialogClock));
  auto cpuSeconds = [&] {
    timespec t{};
    clock_gettime(dialogClock, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
  };
  double cpuDuring = 0, cpuAfter = 0;
  std::thread flood, probe;
  // A click is answered once the dialog has handled it: a text posted to its chat edit
  // right behind the click shows up there. (What the host then sends travels unreliably,
  // and the flood's traffic may see it dropped on the wire.)
  auto answeredWithin = [](HWND dlg, const std::string& mark, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      char text[32] = {};
      GetDlgItemTextA(dlg, IDC_STAGE_CHATEDIT, text, sizeof(text));
      if (mark == text) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  static std::string marks[200];

  FloodScript::stage = &hs;
  bool joined = false;
  FloodScript::step = [&](HWND dlg) {
    if (!joined) {
      loopback::JoinOn(guest.peer, port);
      joined = true;
      return false;
    }
    if (DlgText(dlg, IDC_STAGE_SLOT + 1) != "Flood") return false;
#ifdef STAGE_GTK_VIEW
    // The dialog is a GTK window on the display, and its chat list a tree view whose
    // store takes every line the dialog shows.
    GtkWidget* window = win32_gtk::WidgetOf(dlg);
    if (!window || !gtk_widget_get_mapped(window)) return false;
    GtkWidget* list = win32_gtk::WidgetOf(GetDlgItem(dlg, IDC_STAGE_CHATLIST));
    if (!list || !GTK_IS_TREE_VIEW(list)) {
      ADD_FAILURE() << "the chat list has no GTK tree view";
      done = true;
      return true;
    }
    g_signal_connect(gtk_tree_view_get_model(GTK_TREE_VIEW(list)), "row-inserted", G_CALLBACK(CountRow), &gtkRows);
    const auto floodStart = Clock::now();
    FloodScript::watch = [&shot, floodStart](HWND d) {
      if (shot || Clock::now() - floodStart < std::chrono::seconds(15)) return;
      shot = true;
      EXPECT_TRUE(SaveWindow(win32_gtk::WidgetOf(d), std::string(STAGE_SCREENSHOT_DIR) + "/stage_chat_flood.png"));
    };
#endif
    before = ResidentKb();
    heapBefore = HeldKb();
    flood = std::thread([&] {
      StageChatMsg chat{};
      chat.m_dwType = STAGE_MSGID_CHATTEXT;
      std::memset(chat.m_szChat, 'x', sizeof(chat.m_szChat) - 1);  // the longest line a peer can send
      std::vector<uint8_t> bytes(sizeof(chat));
      std::memcpy(bytes.data(), &chat, sizeof(chat));
      const auto start = Clock::now();
      while (!stop && Clock::now() - start < std::chrono::seconds(30)) {
        // Not back to the guest itself: the guest only watches what the host answers.
        for (int i = 0; i < 28; ++i) guest.Send(DPNID_ALL_PLAYERS_GROUP, bytes, DPNSEND_NOLOOPBACK);
        lines += 28;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    probe = std::thread([&, dlg] {
      const auto start = Clock::now();
      const double cpu0 = cpuSeconds();
      double cpu30 = 0;
      bool marked = false;
      for (int n = 0; Clock::now() - start < std::chrono::seconds(33) && n < 200; ++n) {
        guest.rec.Clear();  // the recorder keeps every send's completion: not the game's memory
        marks[n] = "click " + std::to_string(n);
        const auto t0 = Clock::now();
        PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDC_STAGE_READY + 0, BN_CLICKED), 0);
        PostMessageA(GetDlgItem(dlg, IDC_STAGE_CHATEDIT), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(marks[n].c_str()));
        const bool answered = answeredWithin(dlg, marks[n], 10000);
        const double ms = answered ? std::chrono::duration<double, std::milli>(Clock::now() - t0).count() : 1e9;
        const bool flooding = Clock::now() - start < std::chrono::seconds(30);
        if (!flooding && !marked) {
          cpu30 = cpuSeconds();
          cpuDuring = (cpu30 - cpu0) / std::chrono::duration<double>(Clock::now() - start).count();
          marked = true;
        }
        (flooding ? during : after).push_back(ms);
        peak = std::max(peak, ResidentKb());
        heapPeak = std::max(heapPeak, HeldKb());
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
      }
      settled = ResidentKb();
      heapAfter = HeldKb();
      cpuAfter = (cpuSeconds() - cpu30) / 3.0;
      done = true;
    });
    return true;
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 10, FloodScript::Tick);
  std::thread ender([&] {
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PostMessageA(hs.m_hDlg, WM_COMMAND, MAKEWPARAM(IDC_STAGE_CANCEL, BN_CLICKED), 0);
  });
  EXPECT_EQ(hs.RunStageDialog("Silver", TRUE), NETRESULT_BACK);
  KillTimer(nullptr, timer);
  FloodScript::watch = nullptr;
  stop = true;
  if (flood.joinable()) flood.join();
  if (probe.joinable()) probe.join();
  ender.join();
  const double worstDuring = during.empty() ? 1e9 : *std::max_element(during.begin(), during.end());
  const double worstAfter = after.empty() ? 1e9 : *std::max_element(after.begin(), after.end());
  std::printf("chat flood: %ld lines in 30 s, %ld dropped by the dialog's bound; click answered in at most "
              "%.1f ms during, %.1f ms after; dialog thread busy %.0f%% during, %.0f%% after; resident %ld kB before, %ld kB at most, %ld kB after; heap %ld kB "
              "before, %ld kB at most, %ld kB after\n",
              lines.load(), static_cast<long>(Locked(hs, [&] { return hs.m_lChatDropped; })), worstDuring, worstAfter, 100 * cpuDuring,
              100 * cpuAfter, before, peak,
              settled, heapBefore, heapPeak, heapAfter);
#ifdef STAGE_GTK_VIEW
  std::printf("GTK view: the chat list's store took %ld rows; screenshot %s\n", gtkRows,
              shot ? STAGE_SCREENSHOT_DIR "/stage_chat_flood.png" : "not taken");
  EXPECT_GT(gtkRows, 0);
  EXPECT_TRUE(shot);
#endif
  EXPECT_GT(during.size(), 20u);
  EXPECT_LT(worstDuring, 1000.0);
  EXPECT_LT(worstAfter, 1000.0);
  EXPECT_LT(heapAfter - heapBefore, 8 * 1024);

  guest.Destroy();
  host.Close();
  user_hooks::RecordMessageBoxes(false);
  user_hooks::Reset();
  DeleteCriticalSection(&g_csPlayers);
  CoUninitialize();
}

}  // namespace
