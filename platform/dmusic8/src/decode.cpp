// Wave (RIFF WAVE) and standard MIDI file decoders. The input is outside data:
// every length is checked against the bytes that remain before it is used.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "content.h"

namespace dmusic {
namespace {

// Together with the fixed mixing rate this bounds one decoded wave at 600 * 44100 = 26,460,000
// frames, about 212 MB of stereo floats.
constexpr double kMaxWaveSeconds = 600.0;

// A bounded cursor over the file.
class Reader {
 public:
  // The cursor borrows the bytes, so the file's memory must outlive it. A fixed-size read that
  // fails leaves the position unchanged.
  Reader(const uint8_t* data, size_t size) : p_(data), left_(size) {}
  size_t left() const { return left_; }
  const uint8_t* here() const { return p_; }
  bool skip(size_t n) {
    if (n > left_) return false;
    p_ += n;
    left_ -= n;
    return true;
  }
  bool u8(uint8_t& v) {
    if (left_ < 1) return false;
    v = *p_;
    return skip(1);
  }
  bool le16(uint32_t& v) {
    if (left_ < 2) return false;
    v = p_[0] | (p_[1] << 8);
    return skip(2);
  }
  bool le32(uint32_t& v) {
    if (left_ < 4) return false;
    v = uint32_t(p_[0]) | (uint32_t(p_[1]) << 8) | (uint32_t(p_[2]) << 16) | (uint32_t(p_[3]) << 24);
    return skip(4);
  }
  bool be16(uint32_t& v) {
    if (left_ < 2) return false;
    v = (p_[0] << 8) | p_[1];
    return skip(2);
  }
  bool be32(uint32_t& v) {
    if (left_ < 4) return false;
    v = (uint32_t(p_[0]) << 24) | (uint32_t(p_[1]) << 16) | (uint32_t(p_[2]) << 8) | uint32_t(p_[3]);
    return skip(4);
  }
  bool tag(const char* want) {
    if (left_ < 4 || std::memcmp(p_, want, 4) != 0) return false;
    return skip(4);
  }
  // A MIDI variable-length quantity: at most four bytes.
  bool vlq(uint32_t& v) {
    // Seven bits per byte, high bit set while more follow: 0x81 0x48 gives (1 << 7) | 0x48 = 200.
    // Four bytes reach at most 0x0FFFFFFF, so the shift loses nothing. A failed read may already
    // have consumed bytes.
    v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b;
      if (!u8(b)) return false;
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }

 private:
  const uint8_t* p_;
  size_t left_;
};

struct Chunk {
  char id[4];
  // Points into the file's own bytes; nothing is copied.
  const uint8_t* data;
  size_t size;
};

// The next RIFF chunk; its declared size must fit in what remains. The pad byte
// after an odd-sized chunk may be missing at the very end.
bool NextRiffChunk(Reader& r, Chunk& c) {
  // Also the normal end of a chunk walk: fewer than eight bytes cannot hold an id and a size.
  if (r.left() < 8) return false;
  std::memcpy(c.id, r.here(), 4);
  r.skip(4);
  uint32_t size;
  r.le32(size);
  if (size > r.left()) return false;
  c.data = r.here();
  c.size = size;
  r.skip(size);
  if (size & 1) r.skip(1);
  return true;
}

// The body of a RIFF file of the given form type, bounded by both its declared size
// and the file.
bool OpenRiff(const uint8_t* data, size_t size, const char* form, Reader& body) {
  Reader r(data, size);
  uint32_t riffSize;
  // The declared size counts the four-byte form type, hence the minimum of 4 here and the
  // subtraction for the body below.
  if (!r.tag("RIFF") || !r.le32(riffSize) || riffSize < 4 || riffSize > r.left()) return false;
  if (!r.tag(form)) return false;
  body = Reader(r.here(), riffSize - 4);
  return true;
}

// Expects a width that DecodeWave has accepted: a float that is not 32 bits wide is read as eight
// bytes, and the integer default reads four.
float PcmSample(const uint8_t* s, unsigned bits, bool isFloat) {
  if (isFloat) {
    if (bits == 32) {
      float f;
      std::memcpy(&f, s, 4);
      // NaN would pass through clamp unchanged, so non-finite samples become silence.
      return std::isfinite(f) ? std::clamp(f, -1.0f, 1.0f) : 0.0f;
    }
    double d;
    std::memcpy(&d, s, 8);
    return std::isfinite(d) ? float(std::clamp(d, -1.0, 1.0)) : 0.0f;
  }
  switch (bits) {
    // Eight-bit samples are unsigned with silence at 128: 0 gives -1.0 and 255 gives 127/128.
    case 8: return (int(s[0]) - 128) / 128.0f;
    case 16: return int16_t(s[0] | (s[1] << 8)) / 32768.0f;
    // The three bytes go into the top of the word so that the sample's sign bit becomes the
    // integer's: FF FF FF becomes 0xFFFFFF00, or -256, the smallest negative step.
    case 24: return int32_t((uint32_t(s[0]) << 8) | (uint32_t(s[1]) << 16) | (uint32_t(s[2]) << 24)) / 2147483648.0f;
    default: return int32_t(uint32_t(s[0]) | (uint32_t(s[1]) << 8) | (uint32_t(s[2]) << 16) | (uint32_t(s[3]) << 24)) / 2147483648.0f;
  }
}

}  // namespace

bool DecodeWave(const uint8_t* data, size_t size, WaveContent& out) {
  Reader body(nullptr, 0);
  if (!OpenRiff(data, size, "WAVE", body)) return false;
  const Chunk* fmt = nullptr;
  const Chunk* pcm = nullptr;
  Chunk chunks[2];
  Chunk c;
  while (NextRiffChunk(body, c)) {
    // The first chunk of each kind wins, in either order. It is copied to its own slot because the
    // next iteration overwrites c.
    if (!fmt && std::memcmp(c.id, "fmt ", 4) == 0) fmt = &(chunks[0] = c);
    else if (!pcm && std::memcmp(c.id, "data", 4) == 0) pcm = &(chunks[1] = c);
  }
  if (body.left() >= 8 || !fmt || !pcm || fmt->size < 16) return false;  // a chunk ran past the end

  // The reads up to bits need no checks: they take exactly the 16 bytes required above.
  Reader f(fmt->data, fmt->size);
  uint32_t tag, channels, rate, byteRate, blockAlign, bits;
  f.le16(tag);
  f.le16(channels);
  f.le32(rate);
  f.le32(byteRate);
  f.le16(blockAlign);
  f.le16(bits);
  if (tag == 0xFFFE) {  // extensible: the sub-format's first two bytes name the coding
    uint32_t extSize, validBits, mask, sub;
    if (!f.le16(extSize) || !f.le16(validBits) || !f.le32(mask) || !f.le16(sub)) return false;
    tag = sub;
  }
  const bool isFloat = tag == 3;
  if (tag != 1 && !isFloat) return false;
  if (channels < 1 || channels > 2 || rate < 1000 || rate > 192000) return false;
  if (isFloat ? (bits != 32 && bits != 64) : (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
  // Frames must be tightly packed, for example 2 * 3 = 6 bytes for 24-bit stereo. This also rules
  // out a zero divisor in the next step.
  if (blockAlign != channels * (bits / 8)) return false;

  // Integer division drops an incomplete frame at the end of the data.
  const size_t inFrames = pcm->size / blockAlign;
  const double seconds = double(inFrames) / rate;
  if (seconds > kMaxWaveSeconds) return false;  // a low rate must not blow up the decoded size
  const size_t outFrames = size_t(std::ceil(seconds * kMixRate));
  out.frames = outFrames;
  out.samples.assign(outFrames * 2, 0.0f);
  const size_t step = bits / 8;
  auto frameAt = [&](size_t i, float& l, float& r) {
    const uint8_t* s = pcm->data + i * blockAlign;
    l = PcmSample(s, bits, isFloat);
    r = channels == 2 ? PcmSample(s + step, bits, isFloat) : l;
  };
  // Linear interpolation onto the mixing rate.
  const double ratio = double(rate) / kMixRate;
  for (size_t o = 0; o < outFrames; ++o) {
    // At 22050 Hz the ratio is 0.5, so output frame 3 falls at 1.5, halfway between input frames 1
    // and 2.
    const double pos = o * ratio;
    // Rounding the output length up can place the last position past the input, so the index is
    // held at the final frame. With no input frames the loop never runs, so the subtraction cannot
    // wrap.
    size_t i = std::min(size_t(pos), inFrames - 1);
    const float t = float(pos - double(i));
    float l0, r0, l1, r1;
    frameAt(i, l0, r0);
    if (i + 1 < inFrames) frameAt(i + 1, l1, r1);
    else l1 = l0, r1 = r0;
    out.samples[o * 2] = l0 + (l1 - l0) * t;
    out.samples[o * 2 + 1] = r0 + (r1 - r0) * t;
  }
  return true;
}

namespace {

// Keeps the 64-bit running sum within what the 32-bit tick fields can hold.
constexpr uint32_t kMaxTick = 0x7FFFFFFF;

// Appends one track's events to out, with delta times summed into ticks from the track's start. A
// track may end by its end-of-track event or by running out of bytes. On failure, events already
// appended stay in out.
bool ParseTrack(const uint8_t* data, size_t size, MidiContent& out) {
  Reader r(data, size);
  uint64_t tick = 0;
  uint8_t running = 0;
  while (r.left() > 0) {
    uint32_t delta;
    if (!r.vlq(delta)) return false;
    tick += delta;
    if (tick > kMaxTick) return false;
    uint8_t status;
    if (!r.u8(status)) return false;
    MidiEvent ev;
    ev.tick = uint32_t(tick);
    // For example, after 90 3C 40, a delta followed by 3E 40 is another 0x90 event with data 3E
    // and 40.
    if (status < 0x80) {  // running status: this byte is the first data byte
      if (!running) return false;
      ev.data1 = status;
      status = running;
    } else if (status < 0xF0) {
      running = status;
      if (!r.u8(ev.data1)) return false;
    }
    if (status < 0xF0) {
      const uint8_t type = status & 0xF0;
      ev.status = status;
      ev.data1 &= 0x7F;
      // Types 0xC0 and 0xD0 carry a single data byte; reading a second would swallow the next
      // delta time.
      if (type != 0xC0 && type != 0xD0) {
        if (!r.u8(ev.data2)) return false;
        ev.data2 &= 0x7F;
      }
      out.events.push_back(ev);
      continue;
    }
    running = 0;  // system and meta events cancel running status
    uint32_t length;
    if (status == 0xF0 || status == 0xF7) {
      if (!r.vlq(length) || length > r.left()) return false;
      ev.kind = MidiEvent::SysEx;
      ev.status = status;
      // An offset stays valid when later insertions make the vector reallocate; a pointer would
      // not.
      ev.value = uint32_t(out.sysex.size());
      ev.length = length;
      out.sysex.insert(out.sysex.end(), r.here(), r.here() + length);
      r.skip(length);
      out.events.push_back(ev);
    } else if (status == 0xFF) {
      uint8_t type;
      if (!r.u8(type) || !r.vlq(length) || length > r.left()) return false;
      const uint8_t* m = r.here();
      r.skip(length);
      // The bytes 07 A1 20 give 500,000 microseconds per quarter note, or 120 beats per minute.
      // Other meta events are skipped by their length, though their delta time still counts.
      if (type == 0x51 && length == 3) {
        ev.kind = MidiEvent::Tempo;
        ev.value = (uint32_t(m[0]) << 16) | (uint32_t(m[1]) << 8) | m[2];
        if (ev.value == 0) return false;
        out.events.push_back(ev);
      } else if (type == 0x2F) {
        // Leaves the track loop, so bytes after the end marker are ignored while its own delta
        // time counts towards the length.
        break;
      }
    } else {
      return false;  // no other status belongs in a file
    }
  }
  out.lengthTicks = std::max(out.lengthTicks, uint32_t(tick));
  return true;
}

}  // namespace

bool DecodeMidi(const uint8_t* data, size_t size, MidiContent& out) {
  Reader body(nullptr, 0);
  if (OpenRiff(data, size, "RMID", body)) {  // the standard file sits in the "data" chunk
    Chunk c;
    bool found = false;
    while (!found && NextRiffChunk(body, c)) found = std::memcmp(c.id, "data", 4) == 0;
    if (!found) return false;
    data = c.data;
    size = c.size;
  }
  Reader r(data, size);
  uint32_t headerSize, format, tracks, division;
  if (!r.tag("MThd") || !r.be32(headerSize) || headerSize < 6 || headerSize > r.left()) return false;
  // A header longer than six bytes is accepted and its extra bytes skipped; the minimum of six
  // covers the three reads below.
  Reader h(r.here(), headerSize);
  r.skip(headerSize);
  h.be16(format);
  h.be16(tracks);
  h.be16(division);
  if (format > 2 || tracks == 0) return false;
  // ParseTrack only appends and takes maxima, so earlier contents must be cleared first.
  out = MidiContent{};
  // With the top bit set, the high byte is a negative frame rate and the low byte the ticks per
  // frame: 0xE728 means 25 * 40 = 1000 ticks per second. A rate of 29 stands for 29.97.
  if (division & 0x8000) {
    const int fps = -int(int8_t(division >> 8));
    const int perFrame = division & 0xFF;
    if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0) return false;
    out.smpte = true;
    out.ticksPerSecond = (fps == 29 ? 29.97 : fps) * perFrame;
  } else {
    if (division == 0) return false;
    out.ticksPerQuarter = division;
  }
  uint32_t found = 0;
  // Chunks of other kinds are passed over without being counted. Fewer tracks than the header
  // declares are accepted as long as one is found.
  while (found < tracks && r.left() >= 8) {
    const bool isTrack = std::memcmp(r.here(), "MTrk", 4) == 0;
    r.skip(4);
    uint32_t length;
    r.be32(length);
    if (length > r.left()) return false;
    if (isTrack) {
      if (!ParseTrack(r.here(), length, out)) return false;
      ++found;
    }
    // ParseTrack works on its own cursor, so the whole declared length is skipped here even when
    // the track ended early.
    r.skip(length);
  }
  if (found == 0) return false;
  // Tracks are merged by time; at equal ticks the earlier track's events come first.
  std::stable_sort(out.events.begin(), out.events.end(),
                   [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
  return true;
}

}  // namespace dmusic
