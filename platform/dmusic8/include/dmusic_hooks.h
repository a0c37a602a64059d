// Test hooks of the DirectMusic stand-in. Game code never calls these.
#pragma once

#include <cstddef>
#include <string>

namespace dmusic_hooks {

// Frames per second of the mix; a frame is one left and one right float sample.
int MixRate();

// While capture is on, performances initialised from then on open no audio device:
// the mix advances only when the test pulls it. Switch it before InitAudio.
void SetCapture(bool on);

// Mixes the next `frames` frames of every capturing performance into out
// (interleaved stereo, 2 * frames floats). Notifications due in them are queued
// and signalled as the device would.
void PullMix(float* out, size_t frames);

// The soundfont that MIDI segments loaded from then on use (empty: the default).
void SetSoundFontPath(const std::string& path);

// The SDL audio driver of the open device ("dummy" after the fallback), empty when
// no device is open.
std::string AudioDriver();

}  // namespace dmusic_hooks
