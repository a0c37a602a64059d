// The calls of the other subsystems that the match makes: screens and elements, the
// scene engine's objects and camera, the sound slots and the options.
#pragma once

#include <windows.h>
#include <d3dx8math.h>

#include "audio/sound.h"
#include "audio/sound_slots.h"
#include "frontend/options.h"
#include "scene/camera.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "scene/sceneobject.h"
#include "ui/elements.h"
#include "ui/screens.h"
#include "utils.h"
