// What the end-to-end tests share: a script of steps run from a thread timer of the
// program's own message loop (every tick moves the virtual clock on by 40 ms, draws one
// frame with the real frame step and then takes the next step of the script), the input
// and screenshot helpers, and the run directories and child processes in which each run
// of the program starts afresh.
#pragma once

#include <gtest/gtest.h>

#include "../support/png_writer.h"
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/gameapp.h"
#include "d3d8_hooks.h"
#include "frontend/frontendint.h"
#include "win32/kernel_hooks.h"
#include "win32/user_hooks.h"

namespace e2e {

namespace fs = std::filesystem;

// ---- the script ------------------------------------------------------------------------

struct Step {
  const char* name;
  int minTicks;                 // ticks to wait at least before the step may act
  std::function<bool()> ready;  // null: ready once minTicks have passed
  std::function<void()> act;
  int limitTicks = 600;
};

inline std::vector<Step> g_script;
inline size_t g_nStep = 0;
inline int g_nTicksInStep = 0;
inline bool g_bScriptDone = false;
inline UINT_PTR g_nTimer = 0;
// Least real time between ticks; 0 runs the ticks as fast as the frames allow. Where the
// network's own real-time clocks meet the virtual one, a pace of 40 ms keeps the virtual
// time from running ahead of the real one.
inline std::chrono::milliseconds g_tickPace{0};
// Told the name of every step as it acts, and of the step that did not come about.
inline std::function<void(const std::string&)> g_onStep;
// Called when a step did not come about in time, before the program is asked to close.
inline std::function<void()> g_onStuck;

inline std::string Text(int id) { return g_GameApp.m_apSprites[id]->m_szText; }

inline POINT Centre(int id) {
  const RECT& r = g_GameApp.m_apSprites[id]->m_rcScreen;
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

inline bool OnScreen(int id) { return g_nCurrentScreen == id && g_bScreenReady; }

inline void MoveTo(POINT p) { user_hooks::InjectMouseMove(p.x, p.y); }

inline void ClickAt(POINT p) {
  user_hooks::InjectMouseMove(p.x, p.y);
  user_hooks::InjectMouseButton(0, true, p.x, p.y);
  user_hooks::InjectMouseButton(0, false, p.x, p.y);
}

inline void ClickElement(int id) { ClickAt(Centre(id)); }

inline void ReleaseKey(int vk) {
  user_hooks::InjectKey(vk, true);
  user_hooks::InjectKey(vk, false);
}

// Alt+Enter, the switch between window and full screen; no key of it reaches a screen.
inline void PressAltEnter() {
  user_hooks::InjectKey(VK_MENU, true);
  user_hooks::InjectKey(VK_RETURN, true);
  user_hooks::InjectKey(VK_RETURN, false);
  user_hooks::InjectKey(VK_MENU, false);
}

inline void Shot(const std::string& name) {
  std::vector<uint8_t> rgba;
  UINT width = 0, height = 0;
  ASSERT_TRUE(D3D8Hook_ReadPresentedFrame(g_GameApp.m_pDevice, rgba, &width, &height)) << name;
  const char* folder = std::getenv("GAME_E2E_SHOTS");
  if (!folder) return;
  const std::string path = std::string(folder) + "/" + name + ".png";
  EXPECT_TRUE(WriteRgbaPng(path, rgba, width, height)) << path;
}

inline void Finish() {
  g_bScriptDone = true;
  KillTimer(nullptr, g_nTimer);
}

inline void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (g_bScriptDone) return;
  if (g_tickPace.count() > 0) {
    static auto last = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(last + g_tickPace);
    last = std::chrono::steady_clock::now();
  }
  // Made anew before the clock moves on: the new timer is due after the move but stands
  // behind every other timer of the thread, which would never come due before it otherwise.
  KillTimer(nullptr, g_nTimer);
  g_nTimer = SetTimer(nullptr, 0, 10, Tick);
  kernel_hooks::AdvanceVirtualTime(std::chrono::milliseconds(40));
  if (g_GameApp.m_pDevice && g_GameApp.m_bAppActive && g_GameApp.m_bRenderReady && g_bScreenReady) {
    if (FAILED(g_GameApp.StepFrame())) {
      ADD_FAILURE() << "a frame failed";
      Finish();
      return;
    }
    // A frame may run a modal dialog, whose loop runs further ticks: those may have ended
    // the script, and they have taken the steps that were due.
    if (g_bScriptDone) return;
  }
  if (g_nStep >= g_script.size()) return;
  Step& step = g_script[g_nStep];
  ++g_nTicksInStep;
  bool ready = g_nTicksInStep >= step.minTicks && (!step.ready || step.ready());
  if (!ready) {
    if (g_nTicksInStep > step.limitTicks) {
      ADD_FAILURE() << "step \"" << step.name << "\" did not come about (screen " << g_nCurrentScreen << ")";
      if (g_onStep) g_onStep(std::string("stuck before ") + step.name);
      Finish();
      if (g_onStuck) g_onStuck();
      PostMessageA(g_GameApp.m_hMainWnd, WM_CLOSE, 0, 0);
    }
    return;
  }
  SCOPED_TRACE(step.name);
  if (g_onStep) g_onStep(step.name);
  step.act();
  ++g_nStep;
  g_nTicksInStep = 0;
}

// Runs the program's entry point on this process's script, with the virtual clock.
inline void RunProgram() {
  kernel_hooks::UseVirtualClock(true);
  RegisterProgramResources();
  g_nTimer = SetTimer(nullptr, 0, 10, Tick);
  ASSERT_NE(g_nTimer, 0u);
  // The clock moves only with the ticks; this makes the first one due.
  kernel_hooks::AdvanceVirtualTime(std::chrono::milliseconds(20));
  int code = WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(g_bScriptDone) << "stopped at step " << g_nStep;
  EXPECT_EQ(g_nStep, g_script.size());
}

// ---- run directories and child processes -----------------------------------------------

// A fresh, windowed run directory: the built one's files linked, its own saves and dat.
inline std::string MakeRunDirectory() {
  const char* gameDir = std::getenv("GAME_RUN_DIR");
  if (!gameDir) return {};
  char pattern[] = "/tmp/game-e2e-XXXXXX";
  if (!mkdtemp(pattern)) return {};
  std::string runDir = pattern;
  for (const fs::directory_entry& entry : fs::directory_iterator(gameDir)) {
    std::string name = entry.path().filename().string();
    if (name == "saves" || name == "dat") continue;
    fs::create_symlink(entry.path(), fs::path(runDir) / name);
  }
  fs::create_directories(fs::path(runDir) / "saves");
  fs::create_directories(fs::path(runDir) / "dat");
  std::ofstream(fs::path(runDir) / "dat" / "window.dat");
  return runDir;
}

// Starts this test program again in runDir, running only `test`, with the variables set;
// its standard error goes to errorFile when one is named, and it runs in the network
// namespace of that name (one that `ip netns add` made) when one is named.
inline pid_t StartChild(const std::string& runDir, const std::string& test,
                        const std::map<std::string, std::string>& variables, const std::string& errorFile = {},
                        const std::string& networkNamespace = {}) {
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + test;
  const std::string namespacePath = networkNamespace.empty() ? "" : "/run/netns/" + networkNamespace;
  pid_t pid = fork();
  if (pid == 0) {
    if (!namespacePath.empty()) {
      const int fd = open(namespacePath.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) _exit(93);
      close(fd);
    }
    if (chdir(runDir.c_str()) != 0) _exit(90);
    if (!errorFile.empty()) {
      const int fd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 2) < 0) _exit(92);
    }
    for (const auto& [name, value] : variables) setenv(name.c_str(), value.c_str(), 1);
    execl(exe.c_str(), exe.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    _exit(91);
  }
  return pid;
}

inline int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

inline int WaitChild(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return ExitCode(status);
}

}  // namespace e2e
