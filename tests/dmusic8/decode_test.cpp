// The wave and MIDI decoders: sample formats, and damaged input that must never be
// read past its end.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "content.h"
#include "sound_files.h"

namespace {

namespace sf = sound_files;
using sf::Bytes;

// A two-frame mono wave of the given coding whose samples are the given bytes.
Bytes RawWave(uint32_t tag, uint32_t bits, const Bytes& samples, uint32_t rate = 44100) {
  Bytes b;
  sf::Tag(b, "RIFF");
  sf::Le(b, uint32_t(4 + 24 + 8 + samples.size()), 4);
  sf::Tag(b, "WAVE");
  sf::Tag(b, "fmt ");
  sf::Le(b, 16, 4);
  sf::Le(b, tag, 2);
  sf::Le(b, 1, 2);
  sf::Le(b, rate, 4);
  sf::Le(b, rate * bits / 8, 4);
  sf::Le(b, bits / 8, 2);
  sf::Le(b, bits, 2);
  sf::Tag(b, "data");
  sf::Le(b, uint32_t(samples.size()), 4);
  b.insert(b.end(), samples.begin(), samples.end());
  return b;
}

TEST(WaveDecoder, SampleCodingsDecodeToTheSameLevels) {
  struct Case {
    const char* what;
    uint32_t tag, bits;
    Bytes samples;  // +0.5 then -0.5
  };
  const Case cases[] = {
      {"8-bit", 1, 8, {192, 64}},
      {"16-bit", 1, 16, {0x00, 0x40, 0x00, 0xC0}},
      {"24-bit", 1, 24, {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}},
      {"32-bit", 1, 32, {0, 0, 0, 0x40, 0, 0, 0, 0xC0}},
      {"float", 3, 32, {0, 0, 0, 0x3F, 0, 0, 0, 0xBF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = RawWave(c.tag, c.bits, c.samples);
    dmusic::WaveContent w;
    ASSERT_TRUE(dmusic::DecodeWave(file.data(), file.size(), w));
    ASSERT_EQ(2u, w.frames);
    EXPECT_FLOAT_EQ(0.5f, w.samples[0]);
    EXPECT_FLOAT_EQ(0.5f, w.samples[1]);  // mono feeds both sides
    EXPECT_FLOAT_EQ(-0.5f, w.samples[2]);
  }
}

TEST(WaveDecoder, LowRatesAreResampledWithinBounds) {
  // One second at 11025 Hz becomes one second at the mixing rate; a very long file at
  // a tiny rate is refused rather than blown up.
  const Bytes ok = sf::ConstantWave(11025, 1.0, 0.25f);
  dmusic::WaveContent w;
  ASSERT_TRUE(dmusic::DecodeWave(ok.data(), ok.size(), w));
  EXPECT_EQ(size_t(dmusic::kMixRate), w.frames);
  EXPECT_NEAR(0.25f, w.samples[w.frames], 1e-4);
  const Bytes huge = RawWave(1, 8, Bytes(700000, 128), 1000);
  EXPECT_FALSE(dmusic::DecodeWave(huge.data(), huge.size(), w));
}

// A MIDI file using running status, system exclusive, text and tempo events on two tracks.
Bytes RichMidi() {
  sf::Track a, b;
  a.Tempo(0, 90);
  a.Event(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  a.Event(0, {0xFF, 0x01, 0x03, 'a', 'b', 'c'});
  a.Event(10, {0x90, 60, 100});
  a.Event(10, {62, 100});  // running status
  a.Event(10, {60, 0});
  a.Event(10, {0xB0, 7, 90});
  a.End(5);
  b.Event(0, {0xC1, 10});
  b.Event(20, {0xE1, 0x00, 0x40});
  b.End(100);
  return sf::Midi(120, {a, b});
}

TEST(MidiDecoder, TracksMergeInTimeOrder) {
  const Bytes file = RichMidi();
  dmusic::MidiContent m;
  ASSERT_TRUE(dmusic::DecodeMidi(file.data(), file.size(), m));
  EXPECT_EQ(120u, m.ticksPerQuarter);
  EXPECT_EQ(120u, m.lengthTicks);  // the second track ends last
  std::vector<uint32_t> ticks;
  for (const auto& e : m.events) ticks.push_back(e.tick);
  EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 10, 20, 20, 30, 40}), ticks);
  EXPECT_EQ(dmusic::MidiEvent::Tempo, m.events[0].kind);
  EXPECT_EQ(666666u, m.events[0].value);
  EXPECT_EQ(dmusic::MidiEvent::SysEx, m.events[1].kind);
  EXPECT_EQ(5u, m.events[1].length);
  EXPECT_EQ(0x90, m.events[4].status);  // the running-status note at tick 20
  EXPECT_EQ(62, m.events[4].data1);
}

// What the mixer relies on of anything a decoder accepts.
void CheckWave(const dmusic::WaveContent& w) { ASSERT_EQ(w.frames * 2, w.samples.size()); }
void CheckMidi(const dmusic::MidiContent& m) {
  ASSERT_TRUE(m.smpte ? m.ticksPerSecond > 0 : m.ticksPerQuarter > 0);
  for (size_t i = 0; i < m.events.size(); ++i) {
    const auto& e = m.events[i];
    ASSERT_LE(e.tick, m.lengthTicks);
    if (i) {
      ASSERT_LE(m.events[i - 1].tick, e.tick);
    }
    if (e.kind == dmusic::MidiEvent::SysEx) {
      ASSERT_LE(uint64_t(e.value) + e.length, m.sysex.size());
    }
    if (e.kind == dmusic::MidiEvent::Tempo) {
      ASSERT_GT(e.value, 0u);
    }
  }
}

TEST(Decoders, RandomlyDamagedFilesAreNeverReadPastTheirEnd) {
  const Bytes seeds[] = {
      sf::SineWave(22050, 0.01, 440, 0.5f),
      sf::Wave16(8000, 2, std::vector<float>(64, 0.25f)),
      RichMidi(),
      sf::Rmid(RichMidi()),
  };
  std::mt19937 rng(20261218);
  auto below = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
  for (int round = 0; round < 4000; ++round) {
    Bytes b = seeds[round % 4];
    const int edits = 1 + int(below(4));
    for (int e = 0; e < edits && !b.empty(); ++e) {
      switch (below(4)) {
        case 0: b[below(b.size())] ^= uint8_t(1 + below(255)); break;
        case 1: {  // a lying length, either byte order
          const size_t at = below(b.size() - std::min<size_t>(b.size(), 4) + 1);
          const uint32_t v = below(2) ? uint32_t(rng()) : uint32_t(b.size() + below(64));
          for (size_t i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * i));
          break;
        }
        case 2: b.resize(below(b.size())); break;
        default: b.insert(b.begin() + long(below(b.size())), uint8_t(rng())); break;
      }
    }
    // An exact-sized copy, so that any read past the end leaves the allocation.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size() + (b.empty() ? 1 : 0)]);
    std::copy(b.begin(), b.end(), exact.get());
    dmusic::WaveContent w;
    dmusic::MidiContent m;
    if (dmusic::DecodeWave(exact.get(), b.size(), w)) CheckWave(w);
    if (dmusic::DecodeMidi(exact.get(), b.size(), m)) CheckMidi(m);
    if (HasFatalFailure()) FAIL() << "round " << round;
  }
}

}  // namespace
