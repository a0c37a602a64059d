// Translations between SDL and the Win32 layer: virtual-key codes and the mapping of
// window pixels to the 800 x 600 frame shown in full screen.
#pragma once

#include <SDL.h>

#include "win32/types.h"

namespace win32::sdl {

constexpr int kFrameWidth = 800;
constexpr int kFrameHeight = 600;

// The Windows virtual-key code of an SDL key, 0 for a key the layer does not know.
int VirtualKeyFromSdl(SDL_Keycode sym, SDL_Scancode scan);

// A window of width x height pixels shows the frame scaled by
// min(width / 800, height / 600), centred. A window pixel maps back to the frame point
// under it, held inside the frame; a frame point maps to its window pixel.
POINT FrameFromWindow(int width, int height, int x, int y);
POINT WindowFromFrame(int width, int height, POINT frame);

}  // namespace win32::sdl
