// A running match on the game's own libraries: a windowed 800 x 600 device on a hidden
// window, the fonts and device resources, the pool filled from both resource lists of the
// run directory as the loading screen fills it, the options as start-up leaves them, and
// the match screen entered. The frame
// is the game's own frame step on the virtual clock, moved on 40 ms a frame (25 frames
// per second). The working directory must be the run directory.
#pragma once

#include "../support/test_device.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <d3d8.h>
#include <win32/kernel_hooks.h>

#include "../scene/techniques.h"
#include "app/gameapp.h"
#include "appclock.h"
#include "frontend/frontend.h"
#include "match/match.h"
#include "scene/scene.h"
#include "ui/screens.h"

namespace matchview {

inline IDirect3DDevice8* OpenDevice(IDirect3D8* d3d) {
  D3DPRESENT_PARAMETERS pp = WindowedPresentParameters();
  IDirect3DDevice8* device = nullptr;
  if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                               D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &device)))
    return nullptr;
  CGameApp& app = g_GameApp;
  app.m_pDevice = device;
  device->GetDeviceCaps(&app.m_DeviceCaps);
  app.m_BackBufferDesc.Width = 800;
  app.m_BackBufferDesc.Height = 600;
  app.m_bWindowedMode = 1;
  app.CreateDeviceResources();
  app.ResetDeviceResources();
  SetDefaultOptions();  // as start-up ends: the defaults, then the options file
  return device;
}

// Both lists counted, then loaded, as the loading screen does.
inline int LoadContent() {
  CGameApp& app = g_GameApp;
  app.m_nLoadItemsTotal = 0;
  app.m_nListsPending = 2;
  LoadResourceList("level\\e_mesh.txt", 1);
  LoadResourceList("level\\e_tex.txt", 1);
  app.m_nListsPending = 2;
  app.m_bLoadingDone = 0;
  app.m_nLoadItemsDone = 0;
  app.m_nMeshesLoaded = 0;
  LoadResourceList("level\\e_mesh.txt", 0);
  LoadResourceList("level\\e_tex.txt", 0);
  return app.m_nMeshesLoaded;
}

// The virtual clock, and the random generator seeded from it as the program's start-up
// seeds it, so that every run plays the same match. The start at 7 s gives face-offs that
// an idle SILVER loses to the computer: after a face-off without offset (one in seven) the
// two mallets and the puck stand on one line and the puck can shuttle between them for
// ever, changing halves before the shot clock runs out.
inline void StartClock() {
  kernel_hooks::UseVirtualClock(true);
  kernel_hooks::SetVirtualTime(std::chrono::seconds(7));
  std::srand(timeGetTime());
  AppClock(APPCLOCK_RESET);
  AppClock(APPCLOCK_START);
}

inline void EnterMatch(int players, int difficulty) {
  g_nNumPlayers = players;
  g_nDifficulty = difficulty;
  g_nPlayTo = 11;
  g_nControl[0] = g_nControl[1] = CONTROL_KEYBOARD;
  StartClock();
  SetScreen(SCREEN_MATCH);
  // Until the screen table names the match's init, enter it here as the switch would.
  if (g_pfnFrameHook != &MatchFrame) MatchInit();
  g_bScreenReady = 1;
}

inline void Frame() {
  kernel_hooks::AdvanceVirtualTime(std::chrono::milliseconds(40));
  g_GameApp.StepFrame();
}

// The match screen's table objects, for the test switch of the techniques.
inline TableObjects TableObjectsOfTheMatch() {
  return {g_nTableObject,
          {g_nMalletObject[0], g_nMalletObject[1]},
          g_nPuckObject,
          {g_nRoomObject[0], g_nRoomObject[1], g_nRoomObject[2], g_nRoomObject[3], g_nRoomObject[4], g_nRoomObject[5]},
          {g_nShadowObject[0], g_nShadowObject[1], g_nShadowObject[2]}};
}

inline void GoToRunDirectory() {
  if (const char* run = std::getenv("GAME_RUN_DIR")) std::filesystem::current_path(run);
}

}  // namespace matchview
