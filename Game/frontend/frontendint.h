// What the front-end screens use of the other subsystems, and the hover highlight they
// share.
#pragma once

#include <windows.h>
#include <d3dx8math.h>

#include "app/gameapp.h"
#include "appclock.h"
#include "audio/sound.h"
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

// PROVISIONAL: stand-ins for the sound manager's declarations until its header has them.
constexpr int SOUND_HORN = 1;
constexpr int SOUND_CROWD = 5;
constexpr int SOUND_CHEER = 7;
constexpr int SOUND_HORNLONG = 8;
constexpr int SOUND_JINGLE = 10;
constexpr int SOUND_TITLE = 11;
void PlayMusicSlot(int slot, bool bLoop);
void PlaySoundSlot(int slot, bool bAgain);
int StopSoundSlot(int slot);
void ApplyVolume();
void MusicOptionChanged();
extern int g_nMusicTempo;
extern BYTE g_bSoundPlaying[12];

// The hover highlight of the front-end screens, on a mouse move: the reacting element
// under the mouse is highlighted (the one highlighted before, if another, loses it); over
// no element at all, and with otherElementsUnhighlight also over an element that does not
// react, the remembered element loses its highlight.
void UpdateHover(int& hover, bool (*reacts)(int id), bool otherElementsUnhighlight);
