// What the front-end screens use of the other subsystems, and the hover highlight they
// share.
#pragma once

#include <windows.h>
#include <d3dx8math.h>

#include "app/gameapp.h"
#include "appclock.h"
#include "audio/sound.h"
#include "audio/sound_slots.h"
#include "frontend/frontend.h"
#include "match/match.h"
#include "multi.h"
#include "scene/camera.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "scene/sceneobject.h"
#include "ui/elements.h"
#include "ui/fade.h"
#include "ui/screens.h"
#include "ui/sprite_passes.h"
#include "ui/text.h"
#include "utils.h"

// The hover highlight of the front-end screens, on a mouse move: the reacting element
// under the mouse is highlighted (the one highlighted before, if another, loses it); over
// no element at all, and with otherElementsUnhighlight also over an element that does not
// react, the remembered element loses its highlight.
void UpdateHover(int& hover, bool (*reacts)(int id), bool otherElementsUnhighlight);
// "Keyboard" or "Mouse", for a side's control.
const char* ControlName(int control);
// Steps one side's control; at most one side has the mouse, so the other side then goes
// back to the keyboard.
void StepControl(int side);
