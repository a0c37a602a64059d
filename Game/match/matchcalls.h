// The calls of the other subsystems that the match makes: screens and elements, the
// scene engine's objects and camera, the sound slots and the options.
//
// PROVISIONAL: the declarations below the includes stand in for those of the owners'
// headers until those headers declare them; each one goes as soon as its owner's header
// has it (a second declaration of a constant then stops the build, on purpose).
#pragma once

#include <windows.h>
#include <d3dx8math.h>

#include "frontend/options.h"
#include "scene/camera.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "scene/sceneobject.h"
#include "ui/elements.h"
#include "ui/screens.h"
#include "utils.h"

// Sound slots.
constexpr int SOUND_GASP = 0;
constexpr int SOUND_HORN = 1;
constexpr int SOUND_GOAL = 2;
constexpr int SOUND_SIDE = 3;
constexpr int SOUND_MALLET = 4;
constexpr int SOUND_CROWD = 5;
constexpr int SOUND_BOO = 6;
constexpr int SOUND_CHEER = 7;
constexpr int SOUND_HORNLONG = 8;
constexpr int SOUND_MALLET2 = 9;
void PlayMusicSlot(int slot, bool bLoop);
void PlaySoundSlot(int slot, bool bAgain);
int StopSoundSlot(int slot);
