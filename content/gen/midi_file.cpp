/*
 * Collects MIDI events per track as raw bytes with an absolute tick, then turns them into a file
 * image in one pass. Notes, controllers and set-up calls only append to a track's list, so they
 * may come in any tick order; sorting waits until encoding, where absolute ticks become the delta
 * times the format stores. Writing a song first finds the last tick of all tracks, puts a tempo
 * and metre chunk in front, and appends one chunk per track. The phrase helper sits on top and
 * feeds notes parsed from text into a track.
 */
#include "midi_file.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace snd {
namespace {

// Splits the number into 7-bit groups, lowest first, then emits them in reverse with the high bit
// set on all but the last byte. 480 gives the groups 0x60 and 3, so it is written as 0x83 0x60.
// Five groups hold 35 bits, enough for any uint32_t, and zero still yields one byte.
void PutVarLen(std::string& out, uint32_t v)
{
    uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(static_cast<char>(bytes[--n] | 0x80));
    out.push_back(static_cast<char>(bytes[0]));
}

void PutU32(std::string& out, uint32_t v)
{
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutU16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
}

// The length goes out as a single byte, which is a valid variable-length number only for names of
// up to 127 bytes.
std::vector<uint8_t> NameEvent(const std::string& name)
{
    std::vector<uint8_t> e{0xFF, 0x03, static_cast<uint8_t>(name.size())};
    e.insert(e.end(), name.begin(), name.end());
    return e;
}

// The events must be in ascending tick order: the deltas are unsigned, so a step backwards would
// wrap to a huge delay.
std::string Chunk(const std::vector<MidiTrack::Event>& sorted, uint32_t endTick)
{
    std::string body;
    uint32_t now = 0;
    for (const auto& e : sorted) {
        PutVarLen(body, e.tick - now);
        now = e.tick;
        body.append(e.bytes.begin(), e.bytes.end());
    }
    PutVarLen(body, endTick > now ? endTick - now : 0);
    // The explicit length 3 keeps the final zero byte, which a plain C string conversion would
    // drop as its terminator.
    body += std::string("\xFF\x2F\x00", 3);
    std::string chunk = "MTrk";
    PutU32(chunk, static_cast<uint32_t>(body.size()));
    return chunk + body;
}

// Works on a copy, so a const track can be encoded repeatedly. The stable sort keeps insertion
// order for equal tick and order, which leaves the name, program and controllers of Setup in
// sequence.
std::vector<MidiTrack::Event> Sorted(std::vector<MidiTrack::Event> events)
{
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    return events;
}

}  // namespace

// Program and controller values are cast, not clamped, so callers must pass 0 to 127. The channel
// is OR-ed into the low four bits of the status byte and must stay within 0 to 15.
void MidiTrack::Setup(int program, int volume, int pan, int reverb)
{
    const auto ch = static_cast<uint8_t>(m_channel);
    m_events.push_back({0, 1, NameEvent(m_name)});
    m_events.push_back({0, 1, {static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(program)}});
    Controller(0, 7, volume);
    Controller(0, 10, pan);
    Controller(0, 91, reverb);
}

void MidiTrack::Controller(uint32_t tick, int controller, int value)
{
    m_events.push_back({tick, 1,
                        {static_cast<uint8_t>(0xB0 | m_channel), static_cast<uint8_t>(controller),
                         static_cast<uint8_t>(value)}});
}

void MidiTrack::Note(uint32_t tick, uint32_t length, int key, int velocity)
{
    // Velocity starts at 1 because a note-on with velocity 0 means note-off in MIDI.
    const auto k = static_cast<uint8_t>(std::clamp(key, 0, 127));
    const auto v = static_cast<uint8_t>(std::clamp(velocity, 1, 127));
    m_events.push_back({tick, 2, {static_cast<uint8_t>(0x90 | m_channel), k, v}});
    // At least one tick long, since at equal ticks note-offs sort first: a zero-length note would
    // be released before it starts and then hang.
    m_events.push_back({tick + std::max<uint32_t>(length, 1), 0, {static_cast<uint8_t>(0x80 | m_channel), k, 64}});
}

// Includes the note-offs, so this is where the last sound is released; an empty track gives 0.
uint32_t MidiTrack::LastTick() const
{
    uint32_t last = 0;
    for (const auto& e : m_events) last = std::max(last, e.tick);
    return last;
}

std::string MidiTrack::Encode() const { return Chunk(Sorted(m_events), LastTick()); }

MidiTrack& MidiSong::AddTrack(const std::string& name, int channel)
{
    m_tracks.emplace_back(name, channel);
    return m_tracks.back();
}

void MidiSong::Write(const std::filesystem::path& file) const
{
    uint32_t end = 0;
    for (const auto& t : m_tracks) end = std::max(end, t.LastTick());

    // Microseconds per quarter note, stored in three bytes: 150 beats a minute gives 400000,
    // written as 06 1A 80. The tempo must be at least 4, or the value outgrows 24 bits; zero would
    // divide by zero.
    const uint32_t usPerQuarter = 60000000u / static_cast<uint32_t>(m_bpm);
    std::vector<MidiTrack::Event> conductor;
    conductor.push_back({0, 0,
                         {0xFF, 0x51, 0x03, static_cast<uint8_t>(usPerQuarter >> 16),
                          static_cast<uint8_t>(usPerQuarter >> 8), static_cast<uint8_t>(usPerQuarter)}});
    // The metre's lower number is stored as a power of two, so 2 means quarter notes.
    conductor.push_back({0, 0, {0xFF, 0x58, 0x04, static_cast<uint8_t>(m_beatsPerBar), 2, 24, 8}});

    std::string out = "MThd";
    PutU32(out, 6);
    PutU16(out, 1);
    // The conductor counts as a track too, hence the extra one.
    PutU16(out, static_cast<uint16_t>(m_tracks.size() + 1));
    PutU16(out, kTicksPerQuarter);
    out += Chunk(conductor, end);
    for (const auto& t : m_tracks) out += t.Encode();

    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + file.string());
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!f) throw std::runtime_error("cannot write " + file.string());
}

// Semitones within the octave plus twelve per octave, with octave -1 starting at 0. "Bb5" is 11 -
// 1 + 12 * 6 = 82. An accidental may cross the octave border: "Cb4" is 59. A name without an
// octave, such as "C#", makes std::stoi throw.
int NoteNumber(const std::string& name)
{
    if (name == "R") return -1;
    static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G')
        throw std::runtime_error("bad note name " + name);
    int n = base[name[0] - 'A'];
    size_t i = 1;
    if (name[i] == '#') ++n, ++i;
    else if (name[i] == 'b') --n, ++i;
    const int octave = std::stoi(name.substr(i));
    return 12 * (octave + 1) + n;
}

uint32_t AddPhrase(MidiTrack& track, uint32_t tick, const std::string& phrase, int velocity, int transpose,
                   float legato)
{
    std::istringstream in(phrase);
    std::string item;
    const uint32_t eighth = kTicksPerQuarter / 2;
    while (in >> item) {
        const auto colon = item.find(':');
        if (colon == std::string::npos) throw std::runtime_error("bad phrase item " + item);
        const int key = NoteNumber(item.substr(0, colon));
        const uint32_t length = eighth * static_cast<uint32_t>(std::stoi(item.substr(colon + 1)));
        // Legato shortens only the sounding part, while the tick advances by the full length:
        // "C5:2" takes 480 ticks and sounds for about 432. The rest test comes before transposing,
        // so a rest stays silent whatever the transposition.
        if (key >= 0) track.Note(tick, static_cast<uint32_t>(static_cast<float>(length) * legato), key + transpose, velocity);
        tick += length;
    }
    return tick;
}

}  // namespace snd
