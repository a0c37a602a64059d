// The demonstration window: an 800 x 600 client area whose caption shows the last key
// and mouse position; Esc or the window's close button ends it.
#pragma once

#include <windows.h>

// Creates the window, runs the message loop until WM_QUIT and returns its exit code.
// onIdle, when given, is called with the window whenever the queue is empty; without it
// the loop waits for messages.
int RunDemoWindow(void (*onIdle)(HWND));
