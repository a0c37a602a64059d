// The passes over the application's 2000 screen elements and its two cursor sprites:
// releasing them all at a screen switch, the full-screen picture on element 0, the mouse
// hit test, the cursor choice and the key-state test. (The per-frame 2D and world-space
// passes and the cursor loading are CGameApp's DrawSprites2D, DrawSprites3D and
// LoadCursors.)
#pragma once

#include <windows.h>

#include "ui/elements.h"

// Every element released (it becomes empty) and made invisible.
void HideAllSprites();
// Element 0 becomes a full-screen 800 x 600 picture with its own texture.
void ShowPicture(const char* file);
// The lowest id of a clickable element whose rectangle holds the mouse point (edges
// included), or MAX_SPRITES.
ElementId SpriteUnderMouse();
// Hides the current cursor sprite and shows cursor sprite n (0 arrow, 1 hand).
void SelectCursor(int n);
// The key is held now.
bool IsKeyDown(int virtualKey);

// Nothing in the game calls these.
void DrawAllSprites();
void ShowPictureEx(const char* file, bool shared);
// Every hit id in increasing order, up to max; their count.
int SpritesUnderMouse(ElementId* ids, int max);
