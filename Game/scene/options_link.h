// The scene engine's view of two things other subsystems own: the option words
// (low-resolution textures, planar shadows, fog kind) and the language texts that its
// debugger lines quote.
#pragma once

#include "frontend/options.h"

using SceneOptionWords = GameOptions;

SceneOptionWords& SceneOptions();
const char* SceneText(int id);
