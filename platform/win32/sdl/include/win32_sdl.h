// Bridge from the Win32 window layer to its SDL2 backend, for the Direct3D stand-in.
#pragma once

#include <SDL.h>

#include "win32/types.h"

// The SDL window behind a top-level window, or nullptr when hWnd has none (a null or
// destroyed handle, a child or message-only window, or a window created before any
// backend was there). The window is created with SDL_WINDOW_OPENGL.
SDL_Window* Win32SdlGetWindow(HWND hWnd);
