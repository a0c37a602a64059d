// Frames per second of the match's table scene against the empty frame, and of the same
// scene with every technique the game never switches on switched on by the test switch,
// side by side in one run, on the device the game uses (hidden window). Run from the run
// directory or with GAME_RUN_DIR set: bench_scene [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <d3d8.h>

#include "table_scene.h"
#include "techniques.h"

namespace {

double Measure(IDirect3DDevice8* device, int frames, bool scene) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    if (scene) {
      g_GameApp.DrawFrame();
    } else {
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, g_dwClearColor, 1.0f, 0);
      device->BeginScene();
      device->EndScene();
    }
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return frames / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("GAME_NO_FRAME_PACING", "1", 0);  // frames as fast as the device draws them
  // Calls into the kernel's handle and memory tables from here pull them into the link
  // first (see CMakeLists.txt).
  CloseHandle(INVALID_HANDLE_VALUE);
  GlobalFree(nullptr);
  const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  if (const char* run = std::getenv("GAME_RUN_DIR")) std::filesystem::current_path(run);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (!d3d) {
    std::fprintf(stderr, "no Direct3D\n");
    return 1;
  }
  IDirect3DDevice8* device = nullptr;
  if (FAILED(CreateSceneDevice(d3d, &device))) {
    std::fprintf(stderr, "no device\n");
    return 1;
  }
  g_GameApp.m_pDevice = device;
  device->GetDeviceCaps(&g_GameApp.m_DeviceCaps);
  g_GameApp.m_BackBufferDesc.Width = 800;
  g_GameApp.m_BackBufferDesc.Height = 600;
  g_GameApp.m_bWindowedMode = 1;
  g_GameApp.m_bStencilAvailable = 1;
  g_bScreenReady = 1;
  // The shadow buffer, the darkening quad and the shaders, as start-up makes them.
  g_GameApp.InitOnce();
  g_GameApp.CreateDeviceResources();
  g_GameApp.ResetDeviceResources();
  const int meshes = LoadBothLists();
  const int objects = BuildTableScene();
  // One frame for the full visibility pass; the camera then stands still, as in a match.
  // The counts of a frame with the techniques on are taken the same way.
  auto firstFrame = [&](bool techniques, UINT* calls, UINT* triangles) {
    SetTableSceneTechniques(techniques);
    g_vLastLookAt = D3DXVECTOR3(-5789.17f, 789.19f, -17789.17f);
    g_GameApp.DrawFrame();
    *calls = g_GameApp.m_nDrawCalls;
    *triangles = g_GameApp.m_nTrianglesDrawn;
  };
  UINT calls[2], triangles[2];
  firstFrame(true, &calls[1], &triangles[1]);
  firstFrame(false, &calls[0], &triangles[0]);
  // Interleaved rounds, so that every kind of frame meets the same machine load.
  double empty = 0, scene = 0, all = 0;
  for (int round = 0; round < 3; ++round) {
    empty += Measure(device, frames, false);
    scene += Measure(device, frames, true);
    SetTableSceneTechniques(true);
    all += Measure(device, frames, true);
    SetTableSceneTechniques(false);
  }
  std::printf("pool slots %d, objects %d, draw calls %u, triangles %u per frame (techniques on: %u, %u)\n", meshes,
              objects, calls[0], triangles[0], calls[1], triangles[1]);
  std::printf("empty frame: %.1f fps\ntable scene: %.1f fps\ntable scene, every technique on: %.1f fps\n",
              empty / 3, scene / 3, all / 3);
  g_GameApp.LoseDeviceResources();
  g_GameApp.FreeDeviceResources();
  g_GameApp.FreeAllMeshes();
  g_GameApp.m_pDevice = nullptr;
  device->Release();
  d3d->Release();
  return 0;
}
