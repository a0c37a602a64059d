// The program's resources, registered in code by id: accelerator tables, cursors,
// icons and, for the dialog layer, dialog templates. LoadAcceleratorsA, LoadCursorA and
// LoadIconA find them by MAKEINTRESOURCE(id); the module handle is not looked at.
#pragma once

#include <cstdint>
#include <vector>

#include "win32/types.h"
#include "win32/user.h"

enum class Win32ResourceType { Accelerators, Cursor, Icon, Dialog };

// A picture: width x height pixels, rows from the top, 0xAARRGGBB.
struct Win32Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

struct Win32CursorResource {
  Win32Image image;
  int hotX = 0;
  int hotY = 0;
};

// Registering an id again replaces the earlier resource of that type. The data is
// copied; a dialog template is kept by pointer and must outlive the program.
void Win32RegisterAccelerators(WORD id, const std::vector<ACCEL>& table);
void Win32RegisterCursor(WORD id, const Win32CursorResource& cursor);
void Win32RegisterIcon(WORD id, const Win32Image& icon);
void Win32RegisterDialog(WORD id, const void* dialogTemplate);

// Finds a registered dialog template (nullptr when none has the id).
const void* Win32FindDialog(LPCSTR name);

// What a cursor or icon handle shows (nullptr for the system arrow or an unknown handle).
const Win32CursorResource* Win32CursorOf(HCURSOR cursor);
const Win32Image* Win32IconOf(HICON icon);
