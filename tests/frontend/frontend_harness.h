// The game started once for the whole suite in an 800 x 600 window, with helpers that
// drive it through the window layer's input and the virtual clock.
#pragma once

#include <string>

#include <windows.h>

#include "app/gameapp.h"

namespace frontend_test {

// Delivers every queued message to the window procedure, as the message loop would.
void Pump();
void MoveMouse(int x, int y);
void PressLeft(int x, int y);
void ReleaseLeft(int x, int y);
void Click(int x, int y);  // press and release at one point
void KeyUp(int vk);
// Frames of the real frame step, each 40 ms of virtual time.
void Frames(int count);
// An element's last built text.
std::string Text(int id);
// A point inside an element's rectangle (its centre).
POINT Centre(int id);
void ClickElement(int id);
bool Clickable(int id);
bool Visible(int id);
// The mesh-pool slot of a file name, or MAX_MESHES.
int Mesh(const char* name);

// A scratch working directory for file tests; the previous one comes back at the end.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
  std::string m_previous;
};

}  // namespace frontend_test
