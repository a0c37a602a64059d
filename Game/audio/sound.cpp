// The sound manager's slots on one DirectMusic performance and audio path.
#include "audio/sound.h"
#include "audio/sound_slots.h"

#include <cstring>

#include <objbase.h>
#include <utils.h>

#include "audio/music_objects.h"
#include "frontend/options.h"
#include "ui/screens.h"

// The index in this table is the slot number, shared with g_pSoundSegment and g_bSoundPlaying, so
// moving an entry changes which sound a number plays.
char g_szSoundFile[NUM_SOUNDS][MAX_PATH] = {
    "wav\\gasp.wav",  "wav\\horn.wav",  "wav\\goalp.wav", "wav\\side.wav",
    "wav\\mallet.wav", "wav\\crowd.wav", "wav\\boo.wav",   "wav\\cheer.wav",
    "wav\\hornl.wav", "wav\\mallet2.wav", "wav\\kwdtitle.mid", "wav\\quarvel.mid"};
IDirectMusicSegment8* g_pSoundSegment[NUM_SOUNDS];
BYTE g_bSoundPlaying[NUM_SOUNDS];
IDirectMusicLoader8* g_pMusicLoader;
IDirectMusicPerformance8* g_pPerformance;
IDirectMusicAudioPath8* g_pAudioPath;
HANDLE g_hSoundEvent;
int g_nLastNotifiedSlot = NUM_SOUNDS;
int g_nMusicTempo = 100;

namespace {

// Negative numbers are refused as well as 12 and above.
bool ValidSlot(int slot) { return static_cast<unsigned>(slot) < NUM_SOUNDS; }

// Decides in PlaySoundSlot which option switch governs the slot and whether its tempo is forced.
// It only compares numbers, so it may be asked before the slot is checked.
bool IsMusicSlot(int slot) { return slot == SOUND_JINGLE || slot == SOUND_TITLE; }

// The segment's own tempo is switched off and the performance's tempo set to g_nMusicTempo.
void ForceMusicTempo(int slot) {
  // The caller has already made sure of the segment and the performance. The segment's tempo goes
  // off first, or it would compete with the one sent below.
  g_pSoundSegment[slot]->SetParam(GUID_DisableTempo, 0xFFFF, 0, 0, nullptr);
  DMUS_PMSG* msg = nullptr;
  if (FAILED(g_pPerformance->AllocPMsg(64, &msg)) || !msg) return;
  // Clearing wipes the header too, so the size is written again below.
  std::memset(msg, 0, 64);
  auto* tempo = reinterpret_cast<DMUS_TEMPO_PMSG*>(msg);
  tempo->dwSize = 64;
  tempo->dwFlags = DMUS_PMSGF_REFTIME;
  tempo->dwType = DMUS_PMSGT_TEMPO;
  tempo->dblTempo = static_cast<double>(g_nMusicTempo);
  tempo->rtTime = 0;
  // Once sent, the message belongs to the performance, which is why it is not freed here.
  g_pPerformance->SendPMsg(msg);
}

}  // namespace

void InitSound() {
  for (int i = 0; i < NUM_SOUNDS; ++i) {
    g_pSoundSegment[i] = nullptr;
    g_bSoundPlaying[i] = 0;
  }
  // COM must be up before the DirectMusic objects are created; ShutdownSound holds the matching
  // CoUninitialize.
  CoInitialize(nullptr);
  CreateMusicObjects(&g_pMusicLoader, &g_pPerformance);
  // Auto-reset: the wait in PollSound that sees the signal also clears it.
  g_hSoundEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Without a performance every sound operation stays silent.
  if (g_pPerformance) {
    // Segment notifications are what lower a slot's playing flag when it ends by itself; without
    // them it could not be started again unless stopped or bAgain is given.
    g_pPerformance->AddNotificationType(GUID_NOTIFICATION_SEGMENT);
    g_pPerformance->SetNotificationHandle(g_hSoundEvent, 0);
    g_pPerformance->InitAudio(nullptr, nullptr, nullptr, DMUS_APATH_SHARED_STEREOPLUSREVERB, 64, DMUS_AUDIOF_ALL,
                              nullptr);
    g_pPerformance->CreateStandardAudioPath(DMUS_APATH_DYNAMIC_STEREO, 64, TRUE, &g_pAudioPath);
  }
  SearchCurrentDirectory(g_pMusicLoader);
}

void LoadSounds() {
  for (int i = 0; i < NUM_SOUNDS; ++i) {
    const char* name = g_szSoundFile[i];
    if (!name[0]) continue;
    WCHAR wide[MAX_PATH];
    CopyAnsiToWide(wide, name, MAX_PATH);
    // The search minds case, so file names in the table need a lower-case extension to be treated
    // as MIDI.
    const bool midi = std::strstr(name, ".mid") || std::strstr(name, ".rmi");
    if (!g_pMusicLoader ||
        FAILED(g_pMusicLoader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, wide,
                                                  reinterpret_cast<void**>(&g_pSoundSegment[i]))) ||
        !g_pSoundSegment[i]) {
      g_pSoundSegment[i] = nullptr;
      TraceTwoStrings("Unable to load", name);
      // The audio layer tells no place of damage: a file that opens is named as damaged.
      if (g_pMusicLoader && !ReportUnopenedFile(name)) ReportContentFault(name, "damaged");
      continue;
    }
    // The segment has to be marked as a standard MIDI file before the download, so that the right
    // instruments are fetched. If marking fails, the segment keeps its slot but is not downloaded.
    if (midi && FAILED(g_pSoundSegment[i]->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, nullptr))) continue;
    if (g_pAudioPath) g_pSoundSegment[i]->Download(g_pAudioPath);
  }
}

void PlayMusicSlot(int slot, bool bLoop) {
  // ValidSlot stands before the array reads, which a bad number would take out of bounds.
  if (!g_Options.m_bMusic || !ValidSlot(slot) || !g_pSoundSegment[slot] || g_bSoundPlaying[slot]) return;
  if (!g_pPerformance) return;
  // The path is shared, so this also sets the volume of whatever is already sounding.
  SetSoundVolume(0, g_Options.m_nVolume);
  g_pSoundSegment[slot]->SetRepeats(bLoop ? DMUS_SEG_REPEAT_INFINITE : 0);
  g_pPerformance->PlaySegmentEx(g_pSoundSegment[slot], nullptr, nullptr, DMUS_SEGF_DEFAULT, 0, nullptr, nullptr,
                                g_pAudioPath);
  g_bSoundPlaying[slot] = 1;
}

void PlaySoundSlot(int slot, bool bAgain) {
  const bool music = IsMusicSlot(slot);
  if (music ? !g_Options.m_bMusic : !g_Options.m_bSoundEffects) return;
  if (!ValidSlot(slot) || !g_pSoundSegment[slot] || (g_bSoundPlaying[slot] && !bAgain)) return;
  if (!g_pPerformance) return;
  SetSoundVolume(0, g_Options.m_nVolume);
  if (music) ForceMusicTempo(slot);
  g_pPerformance->PlaySegmentEx(g_pSoundSegment[slot], nullptr, nullptr, DMUS_SEGF_DEFAULT | DMUS_SEGF_SECONDARY, 0,
                                nullptr, nullptr, g_pAudioPath);
  // One flag serves the whole slot, however many instances bAgain lets overlap.
  g_bSoundPlaying[slot] = 1;
}

// The flag drops at once, without waiting for the abort notification, so the slot can be started
// again straight away.
int StopSoundSlot(int slot) {
  if (!ValidSlot(slot) || !g_pSoundSegment[slot]) return 0;
  if (g_pPerformance) g_pPerformance->StopEx(g_pSoundSegment[slot], 0, 0);
  g_bSoundPlaying[slot] = 0;
  return 1;
}

int SetSoundVolume(int, int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  // Each percent below 100 takes off a quarter decibel: 60 gives 40 * -25 = -1000, or -10 dB. At 0
  // the result is -25 dB, quiet but not mute.
  if (g_pAudioPath) g_pAudioPath->SetVolume((100 - percent) * -25, 0);
  return 1;
}

void ApplyVolume() { SetSoundVolume(0, g_Options.m_nVolume); }

int FindSoundSlot(IDirectMusicSegment* segment) {
  for (int i = 0; i < NUM_SOUNDS; ++i)
    if (g_pSoundSegment[i] && static_cast<IDirectMusicSegment*>(g_pSoundSegment[i]) == segment) return i;
  return NUM_SOUNDS;
}

void PollSound() {
  if (g_hSoundEvent && WaitForSingleObject(g_hSoundEvent, 0) == WAIT_OBJECT_0) HandleSoundNotifications();
}

void HandleSoundNotifications() {
  if (!g_pPerformance) return;
  DMUS_NOTIFICATION_PMSG* msg = nullptr;
  // One signal can stand for several notifications, so the queue is emptied each time.
  while (g_pPerformance->GetNotificationPMsg(&msg) == S_OK && msg) {
    const DWORD option = msg->dwNotificationOption;
    const bool handled = option == DMUS_NOTIFICATION_SEGEND || option == DMUS_NOTIFICATION_SEGALMOSTEND ||
                         option == DMUS_NOTIFICATION_SEGABORT;
    if (handled && msg->punkUser) {
      IDirectMusicSegmentState8* state = nullptr;
      IDirectMusicSegment* segment = nullptr;
      if (FAILED(msg->punkUser->QueryInterface(IID_IDirectMusicSegmentState8, reinterpret_cast<void**>(&state))) ||
          !state || FAILED(state->GetSegment(&segment)) || !segment) {
        // The rest waits for the next signal.
        ReleaseAndClear(state);
        g_pPerformance->FreePMsg(msg);
        return;
      }
      const int slot = FindSoundSlot(segment);
      // The message carries only the option, so the slot is stored before it is sent.
      g_nLastNotifiedSlot = slot;
      SendScreenMessageParam(WM_SOUNDNOTIFY, option);
      // An abort may arrive after the slot was stopped and started again in the same
      // pass: the new instance still plays, so its flag stays.
      const bool ended = option == DMUS_NOTIFICATION_SEGEND ||
                         (option == DMUS_NOTIFICATION_SEGABORT && g_pPerformance->IsPlaying(segment, nullptr) != S_OK);
      // An almost-ended notice reaches the screen but leaves the flag up. FindSoundSlot may have
      // returned NUM_SOUNDS, one past the array, hence the check.
      if (ended && ValidSlot(slot)) g_bSoundPlaying[slot] = 0;
      segment->Release();
      state->Release();
    }
    g_pPerformance->FreePMsg(msg);
  }
}

// Order matters: playback stops and the performance closes down while its objects still exist, the
// event is closed once nothing can signal it, and COM goes last, after every interface is
// released.
void ShutdownSound() {
  for (int i = 0; i < NUM_SOUNDS; ++i) StopSoundSlot(i);
  if (g_pPerformance) {
    g_pPerformance->Stop(nullptr, nullptr, 0, 0);
    g_pPerformance->CloseDown();
  }
  ReleaseAndClear(g_pMusicLoader);
  ReleaseAndClear(g_pPerformance);
  ReleaseAndClear(g_pAudioPath);
  for (IDirectMusicSegment8*& segment : g_pSoundSegment) ReleaseAndClear(segment);
  if (g_hSoundEvent) CloseHandle(g_hSoundEvent);
  g_hSoundEvent = nullptr;
  CoUninitialize();
}

void MusicOptionChanged() {}

// Undoes the download on the same path; the segment stays in its slot.
void UnloadSound(int slot) {
  if (ValidSlot(slot) && g_pSoundSegment[slot] && g_pAudioPath) g_pSoundSegment[slot]->Unload(g_pAudioPath);
}

// Reads the flag, not the performance, so a sound that has just ended still counts as playing
// until its notification is handled.
int IsSoundPlaying(int slot) {
  if (!ValidSlot(slot) || !g_pSoundSegment[slot]) return 0;
  return g_bSoundPlaying[slot];
}
