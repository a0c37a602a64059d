/*
 * Composes two pieces in code and writes each as a MIDI file. The title theme is driven by a table
 * of sections: every chord becomes one bar of accompaniment, and a section's melody string is then
 * laid over the bars just written. The fanfare instead lists its notes and chords with absolute
 * ticks. Both set up all their tracks first, add notes in whatever order is convenient, and write
 * the song at the end.
 */
#include "midi_tunes.h"

#include "midi_file.h"

#include <map>
#include <string>
#include <vector>

namespace snd {
namespace {

// General MIDI programs (0-based) and drum keys used here.
enum Program {
    kPiano = 0,
    kVibraphone = 11,
    kFingerBass = 33,
    kTimpani = 47,
    kStrings = 48,
    kFrenchHorn = 60,
    kBrass = 61,
    kFlute = 73,
};
enum Drum { kKick = 36, kSnare = 38, kClosedHat = 42, kCrash = 49, kCrash2 = 57 };
// Channels count from 0 here, so this is General MIDI's channel 10, where keys select percussion
// sounds instead of pitches.
constexpr int kDrumChannel = 9;

constexpr uint32_t kQuarter = kTicksPerQuarter;
constexpr uint32_t kEighth = kQuarter / 2;
// Four quarters, 1920 ticks; the bar patterns below rely on its eight eighths.
constexpr uint32_t kBar = 4 * kQuarter;

struct Chord {
    int bassRoot;            // the bass's root note
    std::vector<int> voices; // the pad's voicing around middle C
};

// Built on the first call and shared afterwards. Each chord needs at least three voices, because
// the intro's arpeggio indexes voices 0 to 2.
const std::map<std::string, Chord>& Chords()
{
    static const std::map<std::string, Chord> chords = {
        {"C", {NoteNumber("C3"), {NoteNumber("C4"), NoteNumber("E4"), NoteNumber("G4")}}},
        {"Am", {NoteNumber("A2"), {NoteNumber("C4"), NoteNumber("E4"), NoteNumber("A4")}}},
        {"F", {NoteNumber("F2"), {NoteNumber("C4"), NoteNumber("F4"), NoteNumber("A4")}}},
        {"G", {NoteNumber("G2"), {NoteNumber("B3"), NoteNumber("D4"), NoteNumber("G4")}}},
        {"Em", {NoteNumber("E2"), {NoteNumber("B3"), NoteNumber("E4"), NoteNumber("G4")}}},
        {"Dm", {NoteNumber("D3"), {NoteNumber("A3"), NoteNumber("D4"), NoteNumber("F4")}}},
    };
    return chords;
}

// One section of the theme: a chord per bar and the melody over it.
struct Section {
    // The melody should fill as many bars as there are chords: eight chords need 64 eighths. A
    // longer one would run into the next section.
    std::vector<std::string> chords;
    std::string melody;  // empty: the vibraphone plays arpeggios instead
    bool fullDrums;
};

// Seven bars, 56 eighths; each section appends its own eighth bar. The trailing blanks matter,
// since without them the last item would fuse with the first one of the ending.
const char* const kVerseA =
    "G4:2 C5:2 E5:2 G5:2  A5:3 G5:1 E5:2 C5:2  D5:2 F5:2 A5:2 C6:2  B5:3 A5:1 G5:4 "
    "E5:2 G5:2 C6:3 B5:1  A5:2 E5:2 C5:2 E5:2  F5:2 A5:2 G5:2 F5:2  ";
const char* const kVerseB =
    "A5:2 A5:1 G5:1 F5:2 A5:2  G5:4 D5:4  G5:2 G5:1 F5:1 E5:2 G5:2  E5:4 C5:4 "
    "F5:2 F5:1 E5:1 D5:2 F5:2  B5:2 A5:2 G5:2 F5:2  E5:3 D5:1 C5:2 E5:2  ";

// Adds one bar of accompaniment starting at tick bar. It keeps no position of its own; the caller
// moves on by kBar.
void AddBar(MidiTrack& pad, MidiTrack& bass, MidiTrack& comp, MidiTrack& drums, uint32_t bar,
            const Chord& chord, bool fullDrums, bool sectionStart)
{
    // Released 20 ticks early, so that the pad lets go before the next bar's chord.
    for (int v : chord.voices) pad.Note(bar, kBar - 20, v, 58);

    const int r = chord.bassRoot;
    // The lengths add up to eight eighths, a full bar. Over C, with the root at 48, the bass plays
    // 48, 48, 55, 60, 55.
    const int pattern[5][2] = {{0, 2}, {0, 1}, {7, 1}, {12, 2}, {7, 2}};  // interval, eighths
    uint32_t t = bar;
    for (const auto& p : pattern) {
        bass.Note(t, static_cast<uint32_t>(p[1]) * kEighth - 30, r + p[0], p[0] == 0 ? 96 : 84);
        t += static_cast<uint32_t>(p[1]) * kEighth;
    }

    // Odd eighths only, so the piano answers between the beats, an octave above the pad.
    for (int off = 1; off < 8; off += 2)
        for (int v : chord.voices) comp.Note(bar + static_cast<uint32_t>(off) * kEighth, kEighth / 2, v + 12, 50);

    for (int e = 0; e < 8; ++e) drums.Note(bar + static_cast<uint32_t>(e) * kEighth, kEighth / 2, kClosedHat, e % 2 ? 48 : 70);
    drums.Note(bar, kEighth, kKick, 100);
    drums.Note(bar + 4 * kEighth, kEighth, kKick, 92);
    // The snare falls on beats two and four, and the additional kick half a beat after the third.
    if (fullDrums) {
        drums.Note(bar + 5 * kEighth, kEighth, kKick, 80);
        drums.Note(bar + 2 * kEighth, kEighth, kSnare, 90);
        drums.Note(bar + 6 * kEighth, kEighth, kSnare, 94);
    }
    if (sectionStart) drums.Note(bar, kQuarter, kCrash, 96);
}

}  // namespace

// The track references stay usable while more tracks are added, because the song keeps its tracks
// in a deque.
void WriteTitleTheme(const std::filesystem::path& file)
{
    MidiSong song(kTitleThemeTempo, 4);
    MidiTrack& flute = song.AddTrack("Melody", 0);
    MidiTrack& vibes = song.AddTrack("Vibraphone", 1);
    MidiTrack& pad = song.AddTrack("Strings", 2);
    MidiTrack& comp = song.AddTrack("Piano", 3);
    MidiTrack& bass = song.AddTrack("Bass", 4);
    MidiTrack& drums = song.AddTrack("Drums", kDrumChannel);
    flute.Setup(kFlute, 104, 60, 50);
    vibes.Setup(kVibraphone, 72, 76, 60);
    pad.Setup(kStrings, 74, 44, 70);
    comp.Setup(kPiano, 70, 84, 40);
    bass.Setup(kFingerBass, 100, 64, 20);
    drums.Setup(0, 88, 64, 30);

    const std::vector<Section> sections = {
        {{"C", "Am", "F", "G"}, "", false},
        {{"C", "Am", "F", "G", "C", "Am", "F", "G"}, std::string(kVerseA) + "D5:4 R:2 G4:2", true},
        {{"F", "G", "Em", "Am", "Dm", "G", "C", "G"}, std::string(kVerseB) + "D5:6 R:2", true},
        {{"C", "Am", "F", "G", "C", "Am", "F", "G"}, std::string(kVerseA) + "B4:2 D5:2 G5:4", true},
        {{"F", "G", "Em", "Am", "Dm", "G", "C", "G"}, std::string(kVerseB) + "D5:2 E5:2 F5:2 B4:2", true},
    };

    uint32_t bar = 0;
    for (const auto& s : sections) {
        const uint32_t sectionStart = bar;
        for (size_t i = 0; i < s.chords.size(); ++i) {
            const Chord& chord = Chords().at(s.chords[i]);
            // The intro starts with light drums and gets the full pattern from its third bar. The
            // crash marks each new section but not the very start, where bar is still 0.
            AddBar(pad, bass, comp, drums, bar, chord, s.fullDrums || i >= 2, i == 0 && bar > 0);
            if (s.melody.empty()) {
                // Intro: the vibraphone rolls up and down the chord.
                const int up[8] = {0, 1, 2, 1, 0, 1, 2, 1};
                // Over C this gives 72, 76, 79, 76 twice, with the first and fifth notes accented.
                for (int e = 0; e < 8; ++e)
                    vibes.Note(bar + static_cast<uint32_t>(e) * kEighth, kEighth - 20,
                               chord.voices[static_cast<size_t>(up[e])] + 12, e % 4 ? 62 : 76);
            }
            bar += kBar;
        }
        // By now bar points past the section, so the melody starts from the saved tick. The
        // vibraphone doubles it softly an octave lower.
        if (!s.melody.empty()) {
            AddPhrase(flute, sectionStart, s.melody, 92);
            AddPhrase(vibes, sectionStart, s.melody, 60, -12);
        }
    }

    // The final bar: the tonic held, with a last cymbal.
    const Chord& tonic = Chords().at("C");
    for (int v : tonic.voices) pad.Note(bar, kBar, v, 64);
    bass.Note(bar, kBar, tonic.bassRoot, 96);
    flute.Note(bar, kBar, NoteNumber("C5"), 90);
    vibes.Note(bar, kBar, NoteNumber("C4"), 60);
    drums.Note(bar, kQuarter, kCrash, 100);
    drums.Note(bar, kEighth, kKick, 100);

    song.Write(file);
}

// At 120 beats a minute 960 ticks last one second, so the last note's end at tick 7680 falls at
// eight seconds.
void WriteIntroJingle(const std::filesystem::path& file)
{
    MidiSong song(120, 4);
    MidiTrack& brass = song.AddTrack("Brass", 0);
    MidiTrack& horns = song.AddTrack("Horns", 1);
    MidiTrack& strings = song.AddTrack("Strings", 2);
    MidiTrack& timpani = song.AddTrack("Timpani", 3);
    MidiTrack& cymbals = song.AddTrack("Cymbals", kDrumChannel);
    brass.Setup(kBrass, 110, 64, 60);
    horns.Setup(kFrenchHorn, 90, 48, 70);
    strings.Setup(kStrings, 84, 80, 80);
    timpani.Setup(kTimpani, 100, 64, 50);
    cymbals.Setup(0, 84, 64, 60);

    // A triplet pickup, the call, and a rising run onto the held tonic.
    const uint32_t triplet = kQuarter / 3;
    const struct {
        uint32_t at, length;
        const char* note;
        int velocity;
    } melody[] = {
        {0, triplet, "G4", 90},       {triplet, triplet, "G4", 90}, {2 * triplet, triplet, "G4", 96},
        {480, 900, "C5", 110},        {1440, 420, "G4", 100},       {1920, 220, "C5", 104},
        {2160, 220, "E5", 106},       {2400, 1400, "G5", 116},      {3840, 220, "E5", 100},
        {4080, 220, "F5", 102},       {4320, 440, "G5", 106},       {4800, 440, "A5", 110},
        {5280, 440, "B5", 114},       {5760, 1920, "C6", 122},
    };
    for (const auto& n : melody) brass.Note(n.at, n.length, NoteNumber(n.note), n.velocity);

    // Each chord starts where the previous one ends, from 480 through 2400, 3840, 4800 and 5760 to
    // 7680. Changing one length means moving the chords after it.
    const struct {
        uint32_t at, length;
        std::vector<const char*> notes;
    } chords[] = {
        {480, 1920, {"C4", "E4", "G4"}},
        {2400, 1440, {"E4", "G4", "C5"}},
        {3840, 960, {"F4", "A4", "C5"}},
        {4800, 960, {"G4", "B4", "D5"}},
        {5760, 1920, {"E4", "G4", "C5", "C3"}},
    };
    for (const auto& c : chords)
        for (const char* n : c.notes) {
            // Ten ticks short, so that a pitch shared by neighbouring chords is struck afresh. The
            // horns double the strings an octave lower.
            strings.Note(c.at, c.length - 10, NoteNumber(n), 80);
            horns.Note(c.at, c.length - 10, NoteNumber(n) - 12, 72);
        }

    timpani.Note(480, 400, NoteNumber("C3"), 110);
    timpani.Note(1440, 400, NoteNumber("G2"), 100);
    timpani.Note(2400, 400, NoteNumber("C3"), 112);
    // Eight strokes 60 ticks apart, rising in velocity by 5 each, from 70 to 105.
    for (uint32_t t = 5280; t < 5760; t += 60)  // roll into the last chord
        timpani.Note(t, 55, NoteNumber("G2"), 70 + static_cast<int>((t - 5280) / 12));
    timpani.Note(5760, 900, NoteNumber("C3"), 120);

    cymbals.Note(480, kQuarter, kCrash, 100);
    cymbals.Note(5760, kQuarter, kCrash, 112);
    // Two different crash keys sound together to strengthen the final chord.
    cymbals.Note(5760, kQuarter, kCrash2, 100);

    song.Write(file);
}

}  // namespace snd
