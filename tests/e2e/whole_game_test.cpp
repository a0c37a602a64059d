// The real program run twice, headless, each time in a fresh process: the first run goes
// from the logo through the title, the start menu, the loading screen and the match
// details to a match of one goal, back to the start menu, changes the options and quits
// through the popup; the second run finds the options again and quits. The test drives
// each run from a thread timer of the program's own message loop: every tick moves the
// virtual clock on by 40 ms, draws one frame with the real frame step and then takes the
// next step of the script, so that every run is the same. A screenshot of every screen
// goes to GAME_E2E_SHOTS.
#include <gtest/gtest.h>

#include "../support/png_writer.h"
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "app/gameapp.h"
#include "d3d8_hooks.h"
#include "frontend/frontendint.h"
#include "win32/kernel_hooks.h"
#include "win32/user_hooks.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPhaseVariable = "GAME_E2E_PHASE";

// ---- the script ------------------------------------------------------------------------

struct Step {
  const char* name;
  int minTicks;                 // ticks to wait at least before the step may act
  std::function<bool()> ready;  // null: ready once minTicks have passed
  std::function<void()> act;
  int limitTicks = 600;
};

std::vector<Step> g_script;
size_t g_nStep = 0;
int g_nTicksInStep = 0;
bool g_bScriptDone = false;
UINT_PTR g_nTimer = 0;

std::string Text(int id) { return g_GameApp.m_apSprites[id]->m_szText; }

POINT Centre(int id) {
  const RECT& r = g_GameApp.m_apSprites[id]->m_rcScreen;
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

bool OnScreen(int id) { return g_nCurrentScreen == id && g_bScreenReady; }

void MoveTo(POINT p) { user_hooks::InjectMouseMove(p.x, p.y); }

void ClickAt(POINT p) {
  user_hooks::InjectMouseMove(p.x, p.y);
  user_hooks::InjectMouseButton(0, true, p.x, p.y);
  user_hooks::InjectMouseButton(0, false, p.x, p.y);
}

void ClickElement(int id) { ClickAt(Centre(id)); }

void ReleaseKey(int vk) {
  user_hooks::InjectKey(vk, true);
  user_hooks::InjectKey(vk, false);
}

void Shot(const std::string& name) {
  std::vector<uint8_t> rgba;
  UINT width = 0, height = 0;
  ASSERT_TRUE(D3D8Hook_ReadPresentedFrame(g_GameApp.m_pDevice, rgba, &width, &height)) << name;
  const char* folder = std::getenv("GAME_E2E_SHOTS");
  if (!folder) return;
  const std::string path = std::string(folder) + "/" + name + ".png";
  EXPECT_TRUE(WriteRgbaPng(path, rgba, width, height)) << path;
}

void Finish() {
  g_bScriptDone = true;
  KillTimer(nullptr, g_nTimer);
}

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (g_bScriptDone) return;
  kernel_hooks::AdvanceVirtualTime(std::chrono::milliseconds(40));
  if (g_GameApp.m_pDevice && g_GameApp.m_bAppActive && g_GameApp.m_bRenderReady && g_bScreenReady) {
    if (FAILED(g_GameApp.StepFrame())) {
      ADD_FAILURE() << "a frame failed";
      Finish();
      return;
    }
  }
  if (g_nStep >= g_script.size()) return;
  Step& step = g_script[g_nStep];
  ++g_nTicksInStep;
  bool ready = g_nTicksInStep >= step.minTicks && (!step.ready || step.ready());
  if (!ready) {
    if (g_nTicksInStep > step.limitTicks) {
      ADD_FAILURE() << "step \"" << step.name << "\" did not come about (screen " << g_nCurrentScreen << ")";
      Finish();
      PostMessageA(g_GameApp.m_hMainWnd, WM_CLOSE, 0, 0);
    }
    return;
  }
  SCOPED_TRACE(step.name);
  step.act();
  ++g_nStep;
  g_nTicksInStep = 0;
}

// ---- the two runs ----------------------------------------------------------------------

std::vector<uint8_t> ReadOptionsFile() {
  std::ifstream in("saves/tolvane.opt", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int32_t WordAt(const std::vector<uint8_t>& bytes, int word) {
  uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(bytes[word * 4 + b]) << (8 * b);
  return static_cast<int32_t>(v);
}

// The quit item acts on the button's release.
void OpenQuitPopup() { ClickElement(74); }

void FirstRun() {
  static int goalTick = 0;
  g_script = {
      {"logo", 1, [] { return OnScreen(SCREEN_INTRO) && g_fIntroTime > 8; },
       [] {
         EXPECT_EQ(g_nIntroPhase, 0);
         EXPECT_TRUE(g_bScene3D);
         EXPECT_EQ(Text(3), GetText(411));
         EXPECT_TRUE(g_GameApp.m_apSprites[3]->m_bVisible);
         Shot("01-intro-logo");
         ReleaseKey(VK_SPACE);
       }},
      {"title", 150, [] { return g_nIntroPhase == 1; },
       [] {
         EXPECT_FALSE(g_bScene3D);
         EXPECT_TRUE(std::regex_match(Text(1), std::regex(R"(v\d\d\.\d\d\.\d{4,})"))) << Text(1);
         Shot("02-title");
         ClickAt({400, 300});
       }},
      {"start menu", 5, [] { return OnScreen(SCREEN_STARTMENU); },
       [] {
         EXPECT_EQ(Text(70), "Start Game - Single Computer");
         EXPECT_EQ(Text(74), GetText(343));
         MoveTo(Centre(70));
       }},
      {"start menu highlighted", 2, nullptr,
       [] {
         Shot("03-start-menu");
         ClickElement(70);
       }},
      {"loading picture", 25, [] { return OnScreen(SCREEN_LOADING); },
       [] {
         EXPECT_EQ(Text(1), GetText(292));
         EXPECT_EQ(Text(2), GetText(404));
         Shot("04-loading");
       }},
      {"loaded", 1, [] { return g_GameApp.m_bLoadingDone && OnScreen(SCREEN_LOADING); },
       [] {
         EXPECT_NE(Text(1).find("100"), std::string::npos) << Text(1);
         EXPECT_EQ(g_GameApp.m_nLoadItemsDone, g_GameApp.m_nLoadItemsTotal);
         Shot("05-loading-done");
       }},
      {"match details", 2, [] { return OnScreen(SCREEN_MATCHDETAILS); },
       [] {
         EXPECT_EQ(Text(31), "11");
         EXPECT_EQ(Text(33), "1");
         EXPECT_EQ(Text(34), "Mouse");
         EXPECT_EQ(Text(35), "Not Applicable");
         EXPECT_EQ(Text(32), "1");
         for (int i = 0; i < 11; ++i) ClickElement(31);  // 12 ... 21, then 1
       }},
      {"play to one", 2, nullptr,
       [] {
         EXPECT_EQ(g_nPlayTo, 1);
         EXPECT_EQ(Text(31), "1");
         Shot("06-match-details");
         ClickElement(200);
       }},
      {"match", 25, [] { return OnScreen(SCREEN_MATCH); },
       [] {
         EXPECT_TRUE(g_bSoundPlaying[SOUND_CROWD]);
         EXPECT_EQ(g_nScore[0] + g_nScore[1], 0);
         EXPECT_EQ(Text(11), "0");
         EXPECT_EQ(Text(21), "0");
         Shot("07-match");
       }},
      {"a goal", 1, [] { return OnScreen(SCREEN_MATCH) && g_nScore[0] + g_nScore[1] == 1; },
       [] {
         const bool silver = g_nScore[0] == 1;
         EXPECT_EQ(Text(30), silver ? "SILVER WINS" : "GOLD WINS");
         EXPECT_EQ(Text(11), silver ? "1" : "0");
         EXPECT_EQ(Text(21), silver ? "0" : "1");
         goalTick = 0;
       },
       2000},
      {"the winner's text", 5, nullptr, [] { Shot("08-winner"); }},
      {"back in the start menu", 1, [] { return ++goalTick, OnScreen(SCREEN_STARTMENU); },
       [] {
         // The winner's text stands for 10 s (5 of the goal, 5 of the win).
         EXPECT_NEAR(goalTick, 245, 10);
         EXPECT_FALSE(g_bSoundPlaying[SOUND_CROWD]);
         EXPECT_TRUE(g_bSoundPlaying[SOUND_HORN]);
         Shot("09-start-menu-after-match");
         ClickElement(72);
       }},
      {"options", 2, [] { return OnScreen(SCREEN_OPTIONS); },
       [] {
         EXPECT_EQ(Text(209), GetText(305));
         EXPECT_EQ(g_Options.m_nVolume, 100);
         Shot("10-options");
         ClickAt({480, 209});  // on the volume bar
       }},
      // The screens read the pointer when they handle a message, so each click gets a
      // tick of its own.
      {"volume set", 2, nullptr, [] { ClickElement(209); }},
      {"options changed", 2, nullptr,
       [] {
         EXPECT_EQ(g_Options.m_nVolume, 50);
         EXPECT_EQ(g_Options.m_bMusic, 0);
         EXPECT_EQ(Text(209), GetText(304));
         EXPECT_FLOAT_EQ(g_GameApp.m_apSprites[323]->m_fX, 480.0f);
         Shot("11-options-changed");
         ClickElement(220);
       }},
      {"options saved", 2, [] { return OnScreen(SCREEN_STARTMENU); },
       [] {
         std::vector<uint8_t> bytes = ReadOptionsFile();
         ASSERT_EQ(bytes.size(), 44u);
         EXPECT_EQ(WordAt(bytes, 0), 0);
         EXPECT_EQ(WordAt(bytes, 6), 50);
         OpenQuitPopup();
       }},
      {"quit popup", 2, [] { return g_pfnMessageHook == ConfirmPopupMessage; },
       [] {
         EXPECT_EQ(Text(1961), GetText(281));
         Shot("12-quit-popup");
         ClickElement(1962);
         Finish();
       }},
  };
}

void SecondRun() {
  g_script = {
      {"options read back", 5, [] { return OnScreen(SCREEN_INTRO); },
       [] {
         EXPECT_EQ(g_Options.m_nVolume, 50);
         EXPECT_EQ(g_Options.m_bMusic, 0);
         ReleaseKey(VK_RETURN);
       }},
      {"title", 2, [] { return g_nIntroPhase == 1; }, [] { ReleaseKey(VK_RETURN); }},
      {"start menu", 2, [] { return OnScreen(SCREEN_STARTMENU); }, [] { ClickElement(72); }},
      {"options as saved", 130, [] { return OnScreen(SCREEN_OPTIONS); },  // the title's fade has ended
       [] {
         EXPECT_EQ(Text(209), GetText(304));
         EXPECT_FLOAT_EQ(g_GameApp.m_apSprites[323]->m_fX, 480.0f);
         Shot("13-options-second-run");
         ClickElement(220);
       }},
      {"popup", 2, [] { return OnScreen(SCREEN_STARTMENU); }, [] { OpenQuitPopup(); }},
      {"cancelled", 2, [] { return g_pfnMessageHook == ConfirmPopupMessage; }, [] { ClickElement(1967); }},
      {"popup again", 2, [] { return g_pfnMessageHook == StartMenuMessage; }, [] { OpenQuitPopup(); }},
      {"quit", 2, [] { return g_pfnMessageHook == ConfirmPopupMessage; },
       [] {
         ClickElement(1962);
         Finish();
       }},
  };
}

// Runs one phase of the test as its own process, in the run directory.
int RunPhase(const std::string& runDir, int phase) {
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(runDir.c_str()) != 0) _exit(90);
    setenv(kPhaseVariable, std::to_string(phase).c_str(), 1);
    execl(exe.c_str(), exe.c_str(), "--gtest_filter=WholeGameRun.Phase", static_cast<char*>(nullptr));
    _exit(91);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// One run of the program; only a process started by the test below runs it.
TEST(WholeGameRun, Phase) {
  const char* phase = std::getenv(kPhaseVariable);
  if (!phase) GTEST_SKIP() << "started by WholeGame.OnOneComputer";
  if (std::string(phase) == "1")
    FirstRun();
  else
    SecondRun();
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

TEST(WholeGame, OnOneComputerFromTheLogoToAMatchAndBackTwice) {
  const char* gameDir = std::getenv("GAME_RUN_DIR");
  ASSERT_TRUE(gameDir);
  char pattern[] = "/tmp/game-e2e-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  std::string runDir = pattern;
  for (const fs::directory_entry& entry : fs::directory_iterator(gameDir)) {
    std::string name = entry.path().filename().string();
    if (name == "saves" || name == "dat") continue;
    fs::create_symlink(entry.path(), fs::path(runDir) / name);
  }
  fs::create_directories(fs::path(runDir) / "saves");
  fs::create_directories(fs::path(runDir) / "dat");
  std::ofstream(fs::path(runDir) / "dat" / "window.dat");

  EXPECT_EQ(RunPhase(runDir, 1), 0);
  EXPECT_TRUE(fs::exists(fs::path(runDir) / "saves" / "tolvane.opt"));
  EXPECT_EQ(RunPhase(runDir, 2), 0);
  fs::remove_all(runDir);
}
