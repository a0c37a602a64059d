// Frames per second of a running match (computer against an idle SILVER) against the
// empty frame, and of the same match with every technique the game never switches on
// switched on by the test switch, side by side in one run, on the game's own frame path
// and device.
// Run from the run directory or with GAME_RUN_DIR set: bench_match [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "match_view.h"

namespace {

double Measure(IDirect3DDevice8* device, int frames, bool match) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    if (match) {
      matchview::Frame();
    } else {
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
      device->BeginScene();
      device->EndScene();
      device->Present(nullptr, nullptr, nullptr, nullptr);
    }
  }
  return frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("GAME_NO_FRAME_PACING", "1", 0);  // frames as fast as the device draws them
  const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  matchview::GoToRunDirectory();
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  IDirect3DDevice8* device = d3d ? matchview::OpenDevice(d3d) : nullptr;
  if (!device) {
    std::fprintf(stderr, "no device\n");
    return 1;
  }
  const int meshes = matchview::LoadContent();
  g_GameApp.InitOnce();  // the shadow buffer, as start-up makes it
  g_GameApp.m_bStencilAvailable = 1;
  matchview::EnterMatch(1, 10);
  const TableObjects objects = matchview::TableObjectsOfTheMatch();
  // Interleaved rounds, so that every kind of frame meets the same machine load.
  double empty = 0, match = 0, all = 0;
  UINT calls[2] = {}, triangles[2] = {};
  for (int round = 0; round < 3; ++round) {
    empty += Measure(device, frames, false);
    match += Measure(device, frames, true);
    calls[0] = g_GameApp.m_nDrawCalls;
    triangles[0] = g_GameApp.m_nTrianglesDrawn;
    SetTableSceneTechniques(true, objects);
    all += Measure(device, frames, true);
    calls[1] = g_GameApp.m_nDrawCalls;
    triangles[1] = g_GameApp.m_nTrianglesDrawn;
    SetTableSceneTechniques(false, objects);
  }
  std::printf("pool slots %d; match after %.1f s: %d - %d, draw calls %u, triangles %u per frame"
              " (techniques on: %u, %u)\n",
              meshes, g_fMatchTime, g_nScore[0], g_nScore[1], calls[0], triangles[0], calls[1], triangles[1]);
  std::printf("empty frame: %.1f fps\nrunning match: %.1f fps\nrunning match, every technique on: %.1f fps\n",
              empty / 3, match / 3, all / 3);
  SetScreen(0);
  g_GameApp.FreeAllMeshes();
  g_GameApp.m_pDevice = nullptr;
  device->Release();
  d3d->Release();
  return 0;
}
