// The two music files, parsed as standard MIDI files: structure, instruments, notes
// that all end, loudness, and how long each plays.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::filesystem::path SoundDir()
{
    // The runner names the run directory; without it, the one this build fills.
    const char* dir = std::getenv("GAME_RUN_DIR");
    return std::filesystem::path(dir ? dir : CONTENT_RUN_DIR) / "wav";
}

struct Song {
    int format = -1;
    int division = 0;
    std::map<uint32_t, uint32_t> tempo;      // tick -> microseconds per quarter
    std::set<int> channelsWithNotes;
    std::set<int> channelsWithProgram;       // program change before the channel's first note
    int notes = 0;
    int velocitySum = 0;
    int unmatchedNotes = 0;                  // note-ons never ended, or offs without an on
    uint32_t lastTick = 0;

    double Seconds(uint32_t tick) const
    {
        double s = 0;
        uint32_t at = 0, us = 500000;
        for (const auto& [t, v] : tempo) {
            if (t >= tick) break;
            s += double(t - at) * us / division / 1e6;
            at = t;
            us = v;
        }
        return s + double(tick - at) * us / division / 1e6;
    }
};

uint32_t Be(const std::string& s, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

// Parses the file; every length is checked against the data, and a malformed file
// is reported as a test failure.
Song ReadSong(const std::filesystem::path& file)
{
    std::ifstream f(file, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Song song;
    if (s.size() < 14 || s.compare(0, 4, "MThd") != 0 || Be(s, 4, 4) != 6) {
        ADD_FAILURE() << file << ": no MIDI header";
        return song;
    }
    song.format = static_cast<int>(Be(s, 8, 2));
    const uint32_t tracks = Be(s, 10, 2);
    song.division = static_cast<int>(Be(s, 12, 2));
    EXPECT_LT(song.division, 0x8000) << "time code division";
    EXPECT_GT(song.division, 0);
    if (song.division <= 0 || song.division >= 0x8000) return song;

    size_t at = 14;
    uint32_t seen = 0;
    for (; seen < tracks && at + 8 <= s.size(); ++seen) {
        EXPECT_EQ(s.substr(at, 4), "MTrk");
        const size_t end = at + 8 + Be(s, at + 4, 4);
        if (end > s.size()) {
            ADD_FAILURE() << "track " << seen << " runs past the end";
            return song;
        }
        size_t p = at + 8;
        uint32_t tick = 0;
        int status = 0;
        bool ended = false;
        std::map<std::pair<int, int>, int> sounding;
        auto byte = [&]() -> int { return p < end ? static_cast<uint8_t>(s[p++]) : -1; };
        auto varLen = [&]() -> int64_t {
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i) {
                const int b = byte();
                if (b < 0) return -1;
                v = (v << 7) | static_cast<uint32_t>(b & 0x7F);
                if (!(b & 0x80)) return v;
            }
            return -1;
        };
        while (p < end && !ended) {
            const int64_t delta = varLen();
            if (delta < 0) break;
            tick += static_cast<uint32_t>(delta);
            int b = byte();
            if (b < 0) break;
            if (b == 0xFF) {
                const int type = byte();
                const int64_t length = varLen();
                if (type < 0 || length < 0 || p + static_cast<size_t>(length) > end) break;
                if (type == 0x51 && length == 3) song.tempo[tick] = Be(s, p, 3);
                if (type == 0x2F) ended = true;
                p += static_cast<size_t>(length);
                continue;
            }
            if (b == 0xF0 || b == 0xF7) {
                const int64_t length = varLen();
                if (length < 0 || p + static_cast<size_t>(length) > end) break;
                p += static_cast<size_t>(length);
                continue;
            }
            int first;
            if (b & 0x80) {
                status = b;
                first = byte();
            } else {
                EXPECT_NE(status, 0) << "running status without a status";
                first = b;
            }
            const int kind = status & 0xF0, channel = status & 0x0F;
            const int second = (kind == 0xC0 || kind == 0xD0) ? 0 : byte();
            if (first < 0 || second < 0) break;
            if (kind == 0xC0 && !song.channelsWithNotes.count(channel)) song.channelsWithProgram.insert(channel);
            if (kind == 0x90 && second > 0) {
                song.channelsWithNotes.insert(channel);
                ++song.notes;
                song.velocitySum += second;
                ++sounding[{channel, first}];
            } else if (kind == 0x80 || (kind == 0x90 && second == 0)) {
                if (--sounding[{channel, first}] < 0) ++song.unmatchedNotes;
                song.lastTick = std::max(song.lastTick, tick);
            }
        }
        EXPECT_TRUE(ended) << "track " << seen << " has no end-of-track event";
        EXPECT_EQ(p, end) << "track " << seen << " has data after its end";
        for (const auto& [key, count] : sounding)
            if (count > 0) song.unmatchedNotes += count;
        at = end;
    }
    EXPECT_EQ(seen, tracks) << "fewer tracks than the header says";
    return song;
}

struct MusicCase {
    const char* file;
    double minSeconds, maxSeconds;
};

// The jingle must have rung out before the logo hands over to the title at 11.7 s
// (a synthesiser's release adds a second or so); the title theme lasts about a minute.
const MusicCase kMusic[] = {
    {"kwdtitle.mid", 3.0, 10.0},
    {"quarvel.mid", 50.0, 70.0},
};

}  // namespace

TEST(SoundMusic, EachTuneIsAWellFormedGeneralMidiSongOfItsLength)
{
    for (const auto& c : kMusic) {
        SCOPED_TRACE(c.file);
        const Song song = ReadSong(SoundDir() / c.file);
        EXPECT_TRUE(song.format == 0 || song.format == 1);
        EXPECT_FALSE(song.tempo.empty()) << "no tempo";
        EXPECT_GT(song.notes, 20);
        EXPECT_EQ(song.unmatchedNotes, 0) << "notes that never end";
        for (int ch : song.channelsWithNotes)
            if (ch != 9) {
                EXPECT_TRUE(song.channelsWithProgram.count(ch)) << "channel " << ch << " has no instrument";
            }
        ASSERT_GT(song.notes, 0);
        EXPECT_GE(song.velocitySum / song.notes, 50) << "played too softly";
        const double seconds = song.Seconds(song.lastTick);
        EXPECT_GE(seconds, c.minSeconds);
        EXPECT_LE(seconds, c.maxSeconds);
    }
}

TEST(SoundMusic, TitleThemeKeepsTheTempoTheOptionsScreenForces)
{
    // Started from the options screen the theme plays at a forced 150 beats a minute;
    // its own tempo is the same, so it does not change speed between the two starts.
    const Song song = ReadSong(SoundDir() / "quarvel.mid");
    ASSERT_FALSE(song.tempo.empty());
    for (const auto& [tick, us] : song.tempo) EXPECT_EQ(us, 60000000u / 150) << "at tick " << tick;
}
