// The wave files of the sound slots, read back with a RIFF reader of our own:
// format, length, loudness, clean ends and the crowd's seamless loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::filesystem::path SoundDir()
{
    // The runner names the run directory; without it, the one this build fills.
    const char* dir = std::getenv("GAME_RUN_DIR");
    return std::filesystem::path(dir ? dir : CONTENT_RUN_DIR) / "wav";
}

uint32_t U32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

uint16_t U16(const std::string& s, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}

struct Wave {
    int rate = 0;
    std::vector<float> samples;  // first channel, -1..1
    float Seconds() const { return rate ? static_cast<float>(samples.size()) / static_cast<float>(rate) : 0; }
};

// Parses a 16-bit PCM RIFF WAVE file, checking every chunk length against the file.
Wave ReadWave(const std::filesystem::path& file)
{
    std::ifstream f(file, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Wave w;
    EXPECT_GE(s.size(), 44u) << file;
    if (s.size() < 44) return w;
    EXPECT_EQ(s.substr(0, 4), "RIFF");
    EXPECT_EQ(s.substr(8, 4), "WAVE");
    EXPECT_EQ(U32(s, 4), s.size() - 8) << "RIFF size of " << file;
    int channels = 0, bits = 0;
    bool haveFormat = false, haveData = false;
    for (size_t at = 12; at + 8 <= s.size();) {
        const std::string id = s.substr(at, 4);
        const uint32_t length = U32(s, at + 4);
        const size_t body = at + 8;
        if (length > s.size() - body) {
            ADD_FAILURE() << "chunk " << id << " runs past the end of " << file;
            return w;
        }
        if (id == "fmt ") {
            EXPECT_GE(length, 16u);
            EXPECT_EQ(U16(s, body), 1) << "not PCM";
            channels = U16(s, body + 2);
            w.rate = static_cast<int>(U32(s, body + 4));
            bits = U16(s, body + 14);
            EXPECT_EQ(bits, 16);
            EXPECT_TRUE(channels == 1 || channels == 2);
            EXPECT_EQ(U16(s, body + 12), channels * 2) << "block align";
            EXPECT_EQ(U32(s, body + 8), static_cast<uint32_t>(w.rate * channels * 2)) << "byte rate";
            haveFormat = true;
        } else if (id == "data" && haveFormat && channels > 0) {
            const size_t frames = length / (2u * static_cast<size_t>(channels));
            for (size_t i = 0; i < frames; ++i)
                w.samples.push_back(static_cast<int16_t>(U16(s, body + i * 2u * static_cast<size_t>(channels))) / 32768.0f);
            haveData = true;
        }
        at = body + length + (length & 1);
    }
    EXPECT_TRUE(haveFormat && haveData) << file;
    EXPECT_TRUE(w.rate >= 11025 && w.rate <= 48000) << w.rate;
    return w;
}

float Peak(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX)
{
    float m = 0;
    for (size_t i = from; i < std::min(to, s.size()); ++i) m = std::max(m, std::fabs(s[i]));
    return m;
}

float Rms(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, s.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return to > from ? static_cast<float>(std::sqrt(sum / double(to - from))) : 0;
}

// Zero crossings per second: a rough measure of how high a sound is.
float CrossingRate(const Wave& w)
{
    int n = 0;
    for (size_t i = 1; i < w.samples.size(); ++i) n += (w.samples[i - 1] < 0) != (w.samples[i] < 0);
    return static_cast<float>(n) / w.Seconds();
}

struct WaveCase {
    const char* file;
    float minSeconds, maxSeconds;
    bool loops;
};

// Mallets and the wall are struck many times a second and are not restarted while
// they play, so they must be short; the horns, the crowd and the goal may ring on.
const WaveCase kWaves[] = {
    {"gasp.wav", 0.6f, 2.5f, false},  {"horn.wav", 0.4f, 1.5f, false},    {"goalp.wav", 0.6f, 2.5f, false},
    {"side.wav", 0.05f, 0.25f, false}, {"mallet.wav", 0.05f, 0.2f, false}, {"crowd.wav", 4.0f, 20.0f, true},
    {"boo.wav", 1.0f, 4.0f, false},    {"cheer.wav", 1.5f, 4.5f, false},   {"hornl.wav", 1.8f, 5.0f, false},
    {"mallet2.wav", 0.05f, 0.2f, false},
};

}  // namespace

TEST(SoundWaves, EveryEffectIsAudiblePcmOfItsLengthWithoutClipping)
{
    for (const auto& c : kWaves) {
        SCOPED_TRACE(c.file);
        const Wave w = ReadWave(SoundDir() / c.file);
        ASSERT_FALSE(w.samples.empty());
        EXPECT_GE(w.Seconds(), c.minSeconds);
        EXPECT_LE(w.Seconds(), c.maxSeconds);
        EXPECT_GE(Peak(w.samples), 0.4f) << "too quiet";
        EXPECT_LT(Peak(w.samples), 0.99f) << "clipped";
        EXPECT_GE(Rms(w.samples), 0.03f) << "mostly silence";
        if (!c.loops) {
            // A sound that starts or stops away from zero clicks.
            EXPECT_LT(std::fabs(w.samples.front()), 0.02f);
            EXPECT_LT(std::fabs(w.samples.back()), 0.02f);
        }
    }
}

TEST(SoundWaves, CrowdLoopJoinsWithoutAClick)
{
    const Wave w = ReadWave(SoundDir() / "crowd.wav");
    ASSERT_GT(w.samples.size(), 10000u);
    const auto& s = w.samples;
    double step = 0;
    for (size_t i = 1; i < s.size(); ++i) step += std::fabs(s[i] - s[i - 1]);
    step /= double(s.size() - 1);
    // The seam (last sample to first) is no bigger a step than the sound makes anyway,
    // and the level does not jump across it.
    EXPECT_LT(std::fabs(s.back() - s.front()), 4 * step);
    const size_t tenth = static_cast<size_t>(w.rate / 10);
    const float head = Rms(s, 0, tenth), tail = Rms(s, s.size() - tenth);
    EXPECT_GT(head, 0.5f * tail);
    EXPECT_LT(head, 2.0f * tail);
    // No gap anywhere in the loop: every half second carries sound.
    for (size_t at = 0; at + static_cast<size_t>(w.rate / 2) <= s.size(); at += static_cast<size_t>(w.rate / 2))
        EXPECT_GT(Rms(s, at, at + static_cast<size_t>(w.rate / 2)), 0.02f) << "quiet at " << at;
}

TEST(SoundWaves, TheTwoMalletsSoundDifferent)
{
    const Wave silver = ReadWave(SoundDir() / "mallet.wav");
    const Wave gold = ReadWave(SoundDir() / "mallet2.wav");
    ASSERT_FALSE(silver.samples.empty());
    ASSERT_FALSE(gold.samples.empty());
    const float a = CrossingRate(silver), b = CrossingRate(gold);
    EXPECT_GT(std::max(a, b), 1.3f * std::min(a, b)) << a << " vs " << b;
}
