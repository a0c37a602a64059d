#pragma once

// Builds standard MIDI files (format 1): one conductor track with the tempo and the
// metre, then one track per instrument.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace snd {

inline constexpr int kTicksPerQuarter = 480;

class MidiTrack {
public:
    MidiTrack(std::string name, int channel) : m_name(std::move(name)), m_channel(channel) {}

    // General MIDI program (0-based), channel volume and pan at tick 0.
    void Setup(int program, int volume, int pan, int reverb);
    void Note(uint32_t tick, uint32_t length, int key, int velocity);
    void Controller(uint32_t tick, int controller, int value);
    uint32_t LastTick() const;
    std::string Encode() const;  // the MTrk chunk

    struct Event {
        uint32_t tick;
        int order;  // at one tick: note-offs first, then set-up, then note-ons
        std::vector<uint8_t> bytes;
    };

private:
    std::string m_name;
    int m_channel;
    std::vector<Event> m_events;
};

class MidiSong {
public:
    MidiSong(int beatsPerMinute, int beatsPerBar) : m_bpm(beatsPerMinute), m_beatsPerBar(beatsPerBar) {}
    MidiTrack& AddTrack(const std::string& name, int channel);
    // Writes the file; the conductor track ends with the last note of any track.
    void Write(const std::filesystem::path& file) const;

private:
    int m_bpm;
    int m_beatsPerBar;
    std::deque<MidiTrack> m_tracks;  // a deque keeps the references AddTrack hands out
};

// Note numbers from names such as "C4" (60), "F#3", "Bb5"; "R" is a rest (-1).
int NoteNumber(const std::string& name);

// Adds a line of notes written as "name:eighths" items separated by blanks,
// e.g. "C5:2 E5:1 R:1 G5:4"; returns the tick after the last item.
uint32_t AddPhrase(MidiTrack& track, uint32_t tick, const std::string& phrase, int velocity,
                   int transpose = 0, float legato = 0.9f);

}  // namespace snd
