#pragma once

// Small building blocks for the synthesised sound effects: a seeded noise source,
// biquad filters, a band-limited sawtooth and groups of formant-filtered voices
// that make the crowd's sounds.
#include <cstdint>
#include <vector>

namespace snd {

inline constexpr int kSampleRate = 44100;
inline constexpr float kPi = 3.14159265358979f;

// Uniform noise in [-1, 1) from a fixed seed: the same seed gives the same sound on
// every machine and every build.
class Noise {
public:
    explicit Noise(uint32_t seed) : m_state(seed ? seed : 0x9E3779B9u) {}
    float Next();
    float Uniform(float lo, float hi) { return lo + (hi - lo) * (0.5f * (Next() + 1.0f)); }

private:
    uint32_t m_state;
};

// Biquad filter (direct form I) with the usual audio-cookbook designs.
class Biquad {
public:
    static Biquad LowPass(float freq, float q);
    static Biquad HighPass(float freq, float q);
    static Biquad BandPass(float freq, float q);  // 0 dB at the centre frequency
    void Retune(const Biquad& design);            // new coefficients, state kept
    float Process(float x);

private:
    static Biquad Make(float b0, float b1, float b2, float a0, float a1, float a2);
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// Sawtooth oscillator with polynomial band-limiting of its reset step.
class Saw {
public:
    float Next(float freq);

private:
    float m_phase = 0;
};

using Samples = std::vector<float>;

Samples Silence(float seconds);
int SecondsToSamples(float seconds);

// Adds a decaying sine (a struck mode) starting at sample 'start'.
void AddMode(Samples& out, int start, float freq, float amp, float decaySeconds);

// Scales the buffer so that its largest magnitude is 'peak'.
void Normalize(Samples& out, float peak);

// Short linear fades at both ends so that no file starts or stops with a step.
void FadeEdges(Samples& out, float inSeconds, float outSeconds);

// Makes the buffer loop seamlessly: its last 'seconds' are cross-faded (equal power)
// into its start and cut off, so the sample after the last one is the first one.
void MakeLoop(Samples& out, float seconds);

// A vowel as three formant frequencies (Hz) and their weights.
struct Vowel {
    float f1, f2, f3;
    float w1, w2, w3;
};

// A group of voices sounding together: each voice has its own pitch, start, vibrato
// and breath; with 'babble' set the voices speak syllables of random vowels instead
// of holding one vowel.
struct VoiceGroup {
    int count = 10;
    float pitchLo = 100, pitchHi = 200;  // Hz
    float glide = 0;                     // pitch change in octaves per second
    float startSpread = 0.2f;            // seconds
    float length = 1.0f;                 // seconds each voice sounds
    float lengthSpread = 0.2f;
    float attack = 0.1f, release = 0.3f;
    float vibratoDepth = 0.01f, vibratoRate = 5;
    float breath = 0.2f;                 // noise share of the source
    std::vector<Vowel> vowels;           // one is picked per voice (or per syllable)
    bool babble = false;
    float syllableLo = 0.12f, syllableHi = 0.3f;
    float amp = 1.0f;
};

void AddVoices(Samples& out, float startSeconds, const VoiceGroup& group, Noise& noise);

}  // namespace snd
