// The program's entry: start-up, then the message loop.
#include "app/gameapp.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (FAILED(g_GameApp.StartUp(instance))) return 0;
  return g_GameApp.RunMessageLoop();
}
