/*
 * Starts the game once per test process and lets the tests play it from inside that process. Input
 * helpers inject an event and pump the message queue before they return, so the window procedure
 * has handled it by then; Frames moves the clock, and the readers look straight at the sprites of
 * g_GameApp. The environment gives the process its own run directory before start-up and removes
 * it afterwards.
 */
#include "frontend_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <filesystem>

#include "scene/scene.h"

#include "win32/kernel_hooks.h"
#include "win32/user_hooks.h"

namespace frontend_test {

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void MoveMouse(int x, int y) {
  user_hooks::InjectMouseMove(x, y);
  Pump();
}

void PressLeft(int x, int y) {
  user_hooks::InjectMouseButton(0, true, x, y);
  Pump();
}

void ReleaseLeft(int x, int y) {
  user_hooks::InjectMouseButton(0, false, x, y);
  Pump();
}

// The move is pumped on its own, so the pointer already stands at the point when the press is
// handled.
void Click(int x, int y) {
  MoveMouse(x, y);
  PressLeft(x, y);
  ReleaseLeft(x, y);
}

void KeyUp(int vk) {
  user_hooks::InjectKey(vk, true);
  user_hooks::InjectKey(vk, false);
  Pump();
}

// The clock moves before the step, so 25 frames play one second; queued messages are not pumped
// here.
void Frames(int count) {
  for (int i = 0; i < count; ++i) {
    kernel_hooks::AdvanceVirtualTime(std::chrono::milliseconds(40));
    g_GameApp.StepFrame();
  }
}

std::string Text(int id) { return g_GameApp.m_apSprites[id]->m_szText; }

POINT Centre(int id) {
  const RECT& r = g_GameApp.m_apSprites[id]->m_rcScreen;
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void ClickElement(int id) {
  POINT p = Centre(id);
  Click(p.x, p.y);
}

bool Clickable(int id) { return g_GameApp.m_apSprites[id]->m_pDevice && g_GameApp.m_apSprites[id]->m_bClickable; }
bool Visible(int id) { return g_GameApp.m_apSprites[id]->m_pDevice && g_GameApp.m_apSprites[id]->m_bVisible; }

int Mesh(const char* name) {
  char buffer[MAX_PATH];
  std::snprintf(buffer, sizeof buffer, "%s", name);
  return FindMesh(buffer);
}

ScratchDirectory::ScratchDirectory() {
  m_previous = std::filesystem::current_path().string();
  char pattern[] = "/tmp/frontend-test-XXXXXX";
  // mkdtemp writes the real name over the X's, so pattern has to be a writable array.
  m_path = mkdtemp(pattern);
  std::filesystem::current_path(m_path);
}

ScratchDirectory::~ScratchDirectory() {
  // The process steps out first, so it is not left standing in a deleted directory.
  std::filesystem::current_path(m_previous);
  std::filesystem::remove_all(m_path);
}

namespace {

// Every test process plays in a run directory of its own: the content is linked in from
// the suite's run directory, while saves\ and dat\ are copies, so that tests running side
// by side never see each other's option files or markers.
class GameEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    namespace fs = std::filesystem;
    m_suiteRun = fs::current_path();
    char pattern[] = "/tmp/frontend-run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_privateRun = pattern;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_suiteRun)) {
      const fs::path name = entry.path().filename();
      if (name == "saves" || name == "dat")
        fs::copy(entry.path(), m_privateRun / name, fs::copy_options::recursive);
      else
        fs::create_symlink(fs::canonical(entry.path()), m_privateRun / name);
    }
    // The change of directory and the switch to virtual time come before StartUp, so that it
    // already works with the private files and the test's clock.
    fs::current_path(m_privateRun);
    kernel_hooks::UseVirtualClock(true);
    RegisterProgramResources();
    ASSERT_TRUE(SUCCEEDED(g_GameApp.StartUp(GetModuleHandleA(nullptr))));
    ASSERT_TRUE(g_GameApp.m_bWindowedMode);
    g_GameApp.PrepareFirstScreen();
    Pump();
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::current_path(m_suiteRun, ignored);
    std::filesystem::remove_all(m_privateRun, ignored);  // links only, never their targets
  }

 private:
  std::filesystem::path m_suiteRun, m_privateRun;
};

// Runs during static initialisation, before the tests start; googletest then owns and deletes the
// environment.
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new GameEnvironment);

}  // namespace

}  // namespace frontend_test
