// What the match's tests see of the world around the match: the screen elements by id,
// the sound calls, the screen switches, the scene objects made, and the knobs that the
// tests turn (meshes that are missing, the random numbers, the mouse).
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace matchworld {

struct Element {
  std::string text;
  float x = 0, y = 0;
  bool visible = false, clickable = false, image = false;
};

struct SoundCall {
  enum Kind { Play, Music, Stop } kind;
  int slot;
  bool flag;  // bAgain or bLoop
};

// Everything back to the state of a program that has just started.
void Reset();

const Element& ElementAt(int id);
const std::vector<SoundCall>& Sounds();
void ClearSounds();
int CountPlays(int slot);
const std::vector<int>& Screens();  // every SetScreen, in order

// Meshes that CreateSceneObject does not find.
void SetMissingMesh(const std::string& name);
// The values RandomBelow returns next (then 0); the n of every call is recorded.
void QueueRandom(int value);
const std::vector<int>& RandomCalls();
void SetMouse(int x, int y);

}  // namespace matchworld
