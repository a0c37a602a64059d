// The sound manager: twelve numbered sound slots (ten wave effects, two MIDI tunes), each
// loaded once into a DirectMusic segment, played, looped and stopped by number on one
// performance and one audio path whose volume follows the volume option. Segment ends
// reach the current screen's message hook as WM_SOUNDNOTIFY.
#pragma once

#include <windows.h>
#include <dmusici.h>

// The slot numbers are in audio/sound_slots.h; a slot number below 0 or of NUM_SOUNDS or
// more is ignored by every call.
constexpr int NUM_SOUNDS = 12;

extern char g_szSoundFile[NUM_SOUNDS][MAX_PATH];            // empty: the slot is not loaded
extern IDirectMusicSegment8* g_pSoundSegment[NUM_SOUNDS];   // null when not loaded
extern BYTE g_bSoundPlaying[NUM_SOUNDS];                    // started, not yet ended, aborted or stopped
extern IDirectMusicLoader8* g_pMusicLoader;
extern IDirectMusicPerformance8* g_pPerformance;
extern IDirectMusicAudioPath8* g_pAudioPath;                // every slot plays on it
extern HANDLE g_hSoundEvent;                                // signalled for notifications
extern int g_nLastNotifiedSlot;                             // NUM_SOUNDS until the first one
extern int g_nMusicTempo;                                   // forced on music started by PlaySoundSlot

// Start-up, in this order, from the application object's constructor.
void InitSound();
void LoadSounds();
// The slot as the primary segment, which replaces the primary that plays; once or looping.
void PlayMusicSlot(int slot, bool bLoop);
// The slot as a secondary segment beside everything; with bAgain even while it plays.
void PlaySoundSlot(int slot, bool bAgain);
// Stops every playing instance of the slot at once: 1 when the slot has a segment, else 0.
int StopSoundSlot(int slot);
// The audio path's volume for percent (clamped to 0..100): 0 to -2500 hundredths of a
// decibel. The first argument is not read. Returns 1.
int SetSoundVolume(int ignored, int percent);
void ApplyVolume();  // SetSoundVolume(0, g_Options.m_nVolume)
int FindSoundSlot(IDirectMusicSegment* segment);  // NUM_SOUNDS when no slot holds it
// Handles pending notifications when the event is signalled; never waits.
void PollSound();
void HandleSoundNotifications();
void ShutdownSound();
void MusicOptionChanged();  // nothing to do: the music switch is read at every start
void UnloadSound(int slot);
int IsSoundPlaying(int slot);  // the slot's playing flag; 0 for a bad or empty slot
