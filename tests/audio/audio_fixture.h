// Helpers of the sound tests: the mix pulled through the capture hook, its level, and a
// fixture that restarts the sound manager under capture with a recording screen hook.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

namespace audio_test {

// One WM_SOUNDNOTIFY as the screen hook saw it.
struct Notice {
  UINT code;
  DWORD param;
  int slot;  // g_nLastNotifiedSlot at the call
};
std::vector<Notice>& Notices();
// A screen message hook that records into Notices().
void RecordingHook(UINT code);

size_t Frames(double seconds);
// The next `seconds` of the mix, interleaved stereo.
std::vector<float> Pull(double seconds);
double Level(const std::vector<float>& samples);      // root mean square
double PeakLevel(const std::vector<float>& samples);  // the loudest 50 ms window's

// Shuts down what the application object started before main (or an earlier test) and
// starts the sound manager again: mixing only when pulled, with the soundfont given
// (empty: the default), both switches on at full volume and the recording hook installed.
void RestartSound(const std::string& soundFont = "");
void StopSound();

class SoundFixture : public testing::Test {
 protected:
  explicit SoundFixture(std::string soundFont = "") : soundFont_(std::move(soundFont)) {}
  void SetUp() override;
  void TearDown() override { StopSound(); }

 private:
  std::string soundFont_;
};

}  // namespace audio_test
