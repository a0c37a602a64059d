// Writers of small wave and MIDI files for the DirectMusic tests and the benchmark.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace sound_files {

using Bytes = std::vector<uint8_t>;

// Builds small wave, MIDI and RIFF-wrapped MIDI files as byte vectors in memory, and writes such a
// vector to disk on request. Le, Be and Tag append to the end of the buffer, so the order of the
// calls is the layout of the file. The wave makers fill samples and leave the header to Wave16. A
// Track collects event bytes, Midi puts finished tracks into chunks, and Rmid wraps the result.
inline void Le(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void Be(Bytes& b, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void Tag(Bytes& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(t[i]));
}

// 16-bit PCM; samples interleaved per channel, in -1..1.
inline Bytes Wave16(int rate, int channels, const std::vector<float>& samples) {
  Bytes b;
  const uint32_t dataSize = uint32_t(samples.size() * 2);
  Tag(b, "RIFF");
  // The RIFF size leaves out its own tag and size field: 4 for WAVE, 8 + 16 for the format chunk,
  // 8 for the data header, then the samples. 100 samples give 36 + 200 = 236.
  Le(b, 4 + 8 + 16 + 8 + dataSize, 4);
  Tag(b, "WAVE");
  Tag(b, "fmt ");
  Le(b, 16, 4);
  Le(b, 1, 2);
  Le(b, channels, 2);
  Le(b, rate, 4);
  Le(b, rate * channels * 2, 4);
  Le(b, channels * 2, 2);
  Le(b, 16, 2);
  Tag(b, "data");
  Le(b, dataSize, 4);
  // A level of 1 becomes 32767 and -1 becomes -32767, so the scale is the same on both sides of
  // zero.
  for (float s : samples) Le(b, uint16_t(int16_t(std::lround(s * 32767.0f))), 2);
  return b;
}

// A mono wave of constant level: a level that is easy to measure after mixing.
inline Bytes ConstantWave(int rate, double seconds, float level) {
  return Wave16(rate, 1, std::vector<float>(size_t(rate * seconds), level));
}

inline Bytes SineWave(int rate, double seconds, double hz, float level) {
  std::vector<float> s(size_t(rate * seconds));
  for (size_t i = 0; i < s.size(); ++i) s[i] = level * float(std::sin(2 * M_PI * hz * double(i) / rate));
  return Wave16(rate, 1, s);
}

// A MIDI track built from timed events.
struct Track {
  Bytes data;
  // Seven bits go into each byte, gathered low group first and written high group first, with the
  // top bit set on all but the last byte: 200 becomes 0x81 0x48. The do loop gives zero its one
  // byte, and five slots are enough for 32 bits.
  void Vlq(uint32_t v) {
    uint8_t tmp[5];
    int n = 0;
    do tmp[n++] = v & 0x7F, v >>= 7;
    while (v);
    while (n--) data.push_back(uint8_t(tmp[n] | (n ? 0x80 : 0)));
  }
  void Event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
    Vlq(delta);
    data.insert(data.end(), bytes);
  }
  void Tempo(uint32_t delta, double bpm) {
    // MIDI stores microseconds per quarter note in three bytes, high byte first: 120 bpm is
    // 500000, written 07 A1 20.
    const uint32_t us = uint32_t(60000000.0 / bpm);
    Event(delta, {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
  }
  void End(uint32_t delta) { Event(delta, {0xFF, 0x2F, 0x00}); }
};

inline Bytes Midi(uint16_t division, const std::vector<Track>& tracks) {
  Bytes b;
  Tag(b, "MThd");
  Be(b, 6, 4);
  // Format 1 is for several tracks played together, format 0 for a single one.
  Be(b, tracks.size() > 1 ? 1 : 0, 2);
  Be(b, uint32_t(tracks.size()), 2);
  Be(b, division, 2);
  for (const Track& t : tracks) {
    Tag(b, "MTrk");
    Be(b, uint32_t(t.data.size()), 4);
    b.insert(b.end(), t.data.begin(), t.data.end());
  }
  return b;
}

// `beats` quarter notes of a piano at `bpm` (the file's own tempo), division 96.
inline Bytes Melody(int beats, double bpm) {
  Track t;
  t.Tempo(0, bpm);
  t.Event(0, {0xC0, 0});
  for (int i = 0; i < beats; ++i) {
    // The key climbs in whole tones from 60 to 70 and starts again at 60 on the seventh beat.
    const uint8_t key = uint8_t(60 + (i * 2) % 12);
    t.Event(0, {0x90, key, 100});
    // 96 ticks equal the division passed to Midi below, so a note lasts one quarter and the next
    // starts as it ends.
    t.Event(96, {0x80, key, 0});
  }
  t.End(0);
  return Midi(96, {t});
}

inline Bytes Rmid(const Bytes& smf) {
  Bytes b;
  Tag(b, "RIFF");
  // The pad byte for an odd length counts in this outer size but not in the data chunk's own size
  // below.
  Le(b, uint32_t(4 + 8 + smf.size() + (smf.size() & 1)), 4);
  Tag(b, "RMID");
  Tag(b, "data");
  Le(b, uint32_t(smf.size()), 4);
  b.insert(b.end(), smf.begin(), smf.end());
  if (smf.size() & 1) b.push_back(0);
  return b;
}

inline void Write(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

}  // namespace sound_files
