// Decoded sound content: wave data ready for the mixer and standard MIDI files as
// one merged, time-ordered event list. Both decoders take the whole file in memory
// and never read outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dmusic {

// Every sound is mixed as interleaved stereo float at this rate.
constexpr int kMixRate = 44100;

struct WaveContent {
  std::vector<float> samples;  // interleaved left/right at kMixRate
  size_t frames = 0;
};

struct MidiEvent {
  enum Kind : uint8_t { Channel, Tempo, SysEx };
  uint32_t tick = 0;
  Kind kind = Channel;
  uint8_t status = 0, data1 = 0, data2 = 0;
  uint32_t value = 0;  // Tempo: microseconds per quarter note; SysEx: offset into MidiContent::sysex
  uint32_t length = 0;  // SysEx: number of bytes
};

struct MidiContent {
  bool smpte = false;
  uint32_t ticksPerQuarter = 0;   // metrical timing
  double ticksPerSecond = 0.0;    // SMPTE timing
  std::vector<MidiEvent> events;  // all tracks merged, ordered by tick
  std::vector<uint8_t> sysex;     // system-exclusive bodies, without the leading 0xF0
  uint32_t lengthTicks = 0;       // the latest end of any track
};

// The content of one loaded segment: exactly one of the two is set.
struct SegmentContent {
  std::shared_ptr<const WaveContent> wave;
  std::shared_ptr<const MidiContent> midi;
  std::string name;  // the file it came from, for debug lines
};

// Each returns false for a file it cannot use (wrong kind, damaged, lying lengths).
bool DecodeWave(const uint8_t* data, size_t size, WaveContent& out);
bool DecodeMidi(const uint8_t* data, size_t size, MidiContent& out);  // plain SMF or RIFF RMID

}  // namespace dmusic
