// One run of the whole program, measured: game_bench menu|match [frames] [paced seconds].
// Run in a windowed run directory (tools/bench makes one). The program starts as usual;
// a thread timer of its own message loop drives it on the virtual clock through the intro
// to the start menu (and, for "match", through the loading and match details screens into
// a match of the computer against an idle SILVER), where it measures:
//   - start-up: from main to the first presented frame;
//   - unpaced frames through the real frame step, each 1/60 s of virtual time apart (so
//     both builds compared draw the same frames): milliseconds per frame, the main
//     thread's own processor time per frame (CLOCK_THREAD_CPUTIME_ID, which leaves out
//     time spent waiting for the driver's threads) and operator new calls per frame;
//   - on the start menu, the empty frame (clear and present) the same way;
//   - paced: the virtual clock is switched off and the program's own loop runs on the real
//     clock for the given seconds; the process's processor time over the wall time is the
//     number of cores it kept busy.
// The unpaced time ends once the driver has drawn every frame (glFinish), so that calls
// still queued in it are counted; a frame's own time is only how long the game's thread
// took over it, which a driver that queues calls can make much shorter than its drawing.
// Results are printed as "name value" lines for tools/bench.
#include <SDL.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/gameapp.h"
#include "frontend/frontend.h"
#include "frontend/frontendint.h"
#include "match/match.h"
#include "win32/kernel_hooks.h"
#include "win32/user_hooks.h"

// Every operator new of the process is counted while `g_counting` is set.
static std::atomic<bool> g_counting{false};
static std::atomic<long> g_allocations{0};

void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point g_start;
std::string g_mode;
int g_nFrames = 600;
double g_fPacedSeconds = 3.0;
UINT_PTR g_nTimer = 0;
int g_nStage = 0;
int g_nTicks = 0;
bool g_bFailed = false;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void Report(const char* name, double value) { std::printf("%s %.4f\n", name, value); }

// Runs `frames` frames of `frame`, each after 1/60 s of virtual time, and reports them.
template <class F>
void MeasureFrames(const char* name, F frame) {
  for (int i = 0; i < 30; ++i) {  // warm-up: programs compiled, buffers made
    kernel_hooks::AdvanceVirtualTime(std::chrono::microseconds(16667));
    frame();
  }
  std::vector<double> ms;
  ms.reserve(g_nFrames);
  const double cpu0 = ThreadCpuSeconds();
  g_allocations = 0;
  g_counting = true;
  const auto t0 = Clock::now();
  for (int i = 0; i < g_nFrames; ++i) {
    kernel_hooks::AdvanceVirtualTime(std::chrono::microseconds(16667));
    const auto a = Clock::now();
    frame();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
  }
  // The driver may still hold the last frames (Mesa's command thread queues calls, and a
  // present to an off-screen surface does not wait for them): the time covers drawing them.
  if (auto finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"))) finish();
  const double total = std::chrono::duration<double>(Clock::now() - t0).count();
  g_counting = false;
  const double cpu = ThreadCpuSeconds() - cpu0;
  std::sort(ms.begin(), ms.end());
  const std::string n = name;
  Report((n + "_fps").c_str(), g_nFrames / total);
  Report((n + "_ms_min").c_str(), ms.front());
  Report((n + "_ms_median").c_str(), ms[ms.size() / 2]);
  Report((n + "_ms_max").c_str(), ms.back());
  Report((n + "_main_cpu_ms").c_str(), cpu * 1000.0 / g_nFrames);
  Report((n + "_allocs").c_str(), (double)g_allocations.load() / g_nFrames);
}

void GameFrame() {
  if (FAILED(g_GameApp.StepFrame())) g_bFailed = true;
}

void EmptyFrame() {
  IDirect3DDevice8* device = g_GameApp.m_pDevice;
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  device->BeginScene();
  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);
}

bool OnScreen(int id) { return g_nCurrentScreen == id && g_bScreenReady; }

POINT Centre(int id) {
  const RECT& r = g_GameApp.m_apSprites[id]->m_rcScreen;
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void Click(POINT p) {
  user_hooks::InjectMouseMove(p.x, p.y);
  user_hooks::InjectMouseButton(0, true, p.x, p.y);
  user_hooks::InjectMouseButton(0, false, p.x, p.y);
}

// The paced part: the program's own loop on the real clock, from now on.
Clock::time_point g_pacedStart;
double g_fPacedCpu0 = 0;

void StartPaced() {
  kernel_hooks::SetVirtualTime(Clock::now().time_since_epoch());
  kernel_hooks::UseVirtualClock(false);
  g_pacedStart = Clock::now();
  g_fPacedCpu0 = ProcessCpuSeconds();
}

void Finish() {
  std::fflush(stdout);
  // The measurement is done: the shutdown is not part of it.
  std::_Exit(g_bFailed ? 1 : 0);
}

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (g_nStage == 0) {
    // The first tick comes after the message loop's first frame.
    Report("startup_ms", std::chrono::duration<double, std::milli>(Clock::now() - g_start).count());
    g_nStage = 1;
  }
  if (g_nStage == 100) {  // paced: the loop draws; this only watches the time
    const double wall = std::chrono::duration<double>(Clock::now() - g_pacedStart).count();
    if (wall < g_fPacedSeconds) return;
    const std::string n = g_mode + "_paced";
    Report((n + "_cores").c_str(), (ProcessCpuSeconds() - g_fPacedCpu0) / wall);
    Finish();
  }
  KillTimer(nullptr, g_nTimer);
  g_nTimer = SetTimer(nullptr, 0, 10, Tick);
  kernel_hooks::AdvanceVirtualTime(std::chrono::milliseconds(40));
  if (g_GameApp.m_pDevice && g_GameApp.m_bAppActive && g_GameApp.m_bRenderReady && g_bScreenReady) GameFrame();
  ++g_nTicks;
  if (g_nTicks > 6000 || g_bFailed) {
    std::fprintf(stderr, "game_bench: stuck in stage %d on screen %d\n", g_nStage, g_nCurrentScreen);
    std::_Exit(2);
  }
  switch (g_nStage) {
    case 1:  // the logo, skipped
      if (OnScreen(SCREEN_INTRO) && g_fIntroTime > 8) {
        user_hooks::InjectKey(VK_SPACE, true);
        user_hooks::InjectKey(VK_SPACE, false);
        g_nStage = 2;
        g_nTicks = 0;
      }
      break;
    case 2:  // the title, clicked away once its fade is over
      if (g_nIntroPhase == 1 && g_nTicks > 150) {
        Click({400, 300});
        g_nStage = 3;
      }
      break;
    case 3:  // the start menu, with the mouse away from its items
      if (OnScreen(SCREEN_STARTMENU)) {
        user_hooks::InjectMouseMove(5, 595);
        g_nStage = 4;
        g_nTicks = 0;
      }
      break;
    case 4:
      if (g_nTicks < 5) break;
      if (g_mode == "menu") {
        MeasureFrames("empty", EmptyFrame);
        MeasureFrames("menu", GameFrame);
        StartPaced();
        g_nStage = 100;
      } else {
        Click(Centre(70));
        g_nStage = 5;
      }
      break;
    case 5:  // loading, then the match details
      if (OnScreen(SCREEN_MATCHDETAILS)) {
        g_nStage = 6;
        g_nTicks = 0;
      }
      break;
    case 6:
      if (g_nTicks > 2) {
        Click(Centre(200));
        g_nStage = 7;
      }
      break;
    case 7:
      if (OnScreen(SCREEN_MATCH)) {
        g_nStage = 8;
        g_nTicks = 0;
      }
      break;
    case 8:  // under way: the face-off is over
      if (g_nTicks < 50) break;
      MeasureFrames("match", GameFrame);
      Report("match_score_total", g_nScore[0] + g_nScore[1]);
      StartPaced();
      g_nStage = 100;
      break;
    default: break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_start = Clock::now();
  g_mode = argc > 1 ? argv[1] : "menu";
  if (argc > 2) g_nFrames = std::max(10, std::atoi(argv[2]));
  if (argc > 3) g_fPacedSeconds = std::atof(argv[3]);
  kernel_hooks::UseVirtualClock(true);
  RegisterProgramResources();
  g_nTimer = SetTimer(nullptr, 0, 1, Tick);
  kernel_hooks::AdvanceVirtualTime(std::chrono::milliseconds(20));
  WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL);
  std::fprintf(stderr, "game_bench: the program ended before the measurement did\n");
  return 3;
}
