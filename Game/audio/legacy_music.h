// The older two-slot music player and its event-sound table, with a loader and a
// performance of its own. The game plays everything through the sound manager; nothing
// calls this player.
#pragma once

#include <dmusici.h>

constexpr int LEGACY_SLOTS = 2;

extern IDirectMusicLoader8* g_pLegacyLoader;
extern IDirectMusicPerformance8* g_pLegacyPerformance;
extern IDirectMusicSegment8* g_pLegacySegment[LEGACY_SLOTS];
extern IDirectMusicAudioPath8* g_pLegacyAudioPath[LEGACY_SLOTS];  // one per slot
extern char g_szLegacyFile[LEGACY_SLOTS][40];                      // nothing fills them
extern long g_lLegacyVolume;                                       // hundredths of a decibel
extern int g_nLegacyMusic;  // the slot last started as music, 0 after a stop or fade

void LegacyInitMusic();
void LegacyShutdownMusic();
void LegacyLoadMusic();  // both slots from their file names
void LegacyLoadSegment(WCHAR* name, int slot);
// Plays the slot as a secondary segment on its own path; with bOnlyIfIdle not while it plays.
// Slot numbers outside the two slots are ignored.
void LegacyPlaySegment(int slot, bool bOnlyIfIdle);
void LegacyPlayLooped(int slot);
void LegacyStopSegment(int slot);
void LegacyFadeSegment(int slot);  // to g_lLegacyVolume over three seconds
// g_lLegacyVolume = (value / (max - min) x 10000 - 10000) / 3 on both paths: -3333 at 0,
// 0 at value = max - min. An empty range (max = min) changes nothing.
void LegacySetVolume(int ignored, int min, int max, int value);
void LegacyPlayMusic(int slot);
void LegacyFadeMusic();
void LegacyStopMusic();
int LegacyIsMusicCurrent(int slot);
// Events 1 to 13 play variants of a 25-sound table; only the numbers that fall on the
// player's two slots sound.
void LegacyEventSound(int event);
