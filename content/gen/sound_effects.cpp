/*
 * Builds crowd, horn, goal and impact sounds by adding layers into one float buffer. A sound
 * starts as silence with its own seeded Noise; the layers add to what is already there, then the
 * sum is scaled to a peak and its ends are faded. The crowd loop is the exception and gets a
 * cross-fade in place of edge fades. The layers of a sound share one Noise, so adding, removing or
 * reordering a layer that draws from it changes the random values of those after it.
 */
#include "sound_effects.h"

#include <algorithm>
#include <cmath>

namespace snd {
namespace {

// Formants of a few vowels (male-ish voices; weights give the spectral tilt).
const Vowel kOo{320, 800, 2300, 1.0f, 0.45f, 0.12f};
const Vowel kOh{480, 880, 2500, 1.0f, 0.55f, 0.15f};
const Vowel kAh{730, 1100, 2450, 1.0f, 0.6f, 0.25f};
const Vowel kEh{560, 1750, 2500, 1.0f, 0.5f, 0.25f};
const Vowel kEe{300, 2200, 2950, 1.0f, 0.3f, 0.2f};
const Vowel kUh{620, 1200, 2550, 1.0f, 0.5f, 0.2f};

// Adds band-passed noise with a smooth swell: the hiss and roar under crowd voices.
void AddNoiseBed(Samples& out, Noise& noise, float lo, float hi, float amp, float attack, float release)
{
    // The filters carry state from sample to sample, so they are made once, outside the loop.
    // Together they pass the band from lo to hi.
    Biquad hp = Biquad::HighPass(lo, 0.7f), lp = Biquad::LowPass(hi, 0.7f);
    const float length = static_cast<float>(out.size()) / kSampleRate;
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = static_cast<float>(i) / kSampleRate;
        // The smallest of the three ramps wins. For the gasp (length 1.4, release 1.2) the fall
        // starts at 0.2 s, and at 0.8 s it gives 0.6 / 1.2 = 0.5.
        float e = std::min({1.0f, t / attack, (length - t) / release});
        e = std::max(e, 0.0f);
        out[i] += amp * e * lp.Process(hp.Process(noise.Next()));
    }
}

// A struck hard surface: a click of filtered noise plus a few decaying modes.
Samples Strike(uint32_t seed, float seconds, const float (*modes)[3], int modeCount, float clickTone)
{
    Samples out = Silence(seconds);
    Noise noise(seed);
    Biquad click = Biquad::BandPass(clickTone, 1.2f);
    // 0.004 s is 176 samples. The click loop writes them without checking the size, so seconds
    // must be at least that long; the callers pass 0.12 or more.
    const int clickLength = SecondsToSamples(0.004f);
    for (int i = 0; i < clickLength; ++i) {
        const float e = 1.0f - static_cast<float>(i) / static_cast<float>(clickLength);
        out[static_cast<size_t>(i)] += 1.6f * e * click.Process(noise.Next());
    }
    // A row of modes holds frequency in Hz, amplitude and decay in seconds, in the order AddMode
    // takes them.
    for (int m = 0; m < modeCount; ++m) AddMode(out, 0, modes[m][0], modes[m][1], modes[m][2]);
    // The peak is set before the fades, which can only lower samples, so the result stays within
    // 0.85.
    Normalize(out, 0.85f);
    FadeEdges(out, 0.0005f, 0.01f);
    return out;
}

}  // namespace

Samples MakeGasp()
{
    Samples out = Silence(1.4f);
    Noise noise(0x6A5Fu);
    // A quick intake of breath, then the falling "oooh" of many voices.
    AddNoiseBed(out, noise, 700, 3500, 0.05f, 0.05f, 1.2f);
    // A glide of -0.45 octaves per second over 1.15 s brings a voice down to about 70% of its
    // first pitch. The latest, longest voice could run to 1.43 s; AddVoices drops what falls
    // beyond the 1.4 s buffer.
    VoiceGroup g{
        .count = 22, .pitchLo = 130, .pitchHi = 300, .glide = -0.45f, .startSpread = 0.12f,
        .length = 1.15f, .lengthSpread = 0.12f, .attack = 0.08f, .release = 0.7f,
        .vibratoDepth = 0.012f, .breath = 0.35f, .vowels = {kOo, kOh}
    };
    AddVoices(out, 0.04f, g, noise);
    Normalize(out, 0.8f);
    FadeEdges(out, 0.005f, 0.08f);
    return out;
}

Samples MakeHorn(float seconds)
{
    Samples out = Silence(seconds);
    Noise noise(0x4F12u);
    // Three reeds a little out of tune with each other, as an air horn sounds.
    const float pitches[3] = {233.1f, 277.2f, 349.2f};
    Saw saws[3];
    Biquad body = Biquad::LowPass(2600, 0.9f);
    Biquad honk = Biquad::BandPass(900, 1.5f);
    // The release shrinks with short blasts: 0.9 s gives 0.18 s, while 2.8 s is held at the 0.25 s
    // limit.
    const float attack = 0.035f, release = std::min(0.25f, seconds * 0.2f);
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = static_cast<float>(i) / kSampleRate;
        // The pitch settles from slightly flat as the air pressure builds.
        const float bend = 1.0f - 0.04f * std::exp(-t / 0.04f);
        float x = 0;
        // Each reed keeps its own phase in its Saw. The factor sharpens the second by 0.2% and the
        // third by 0.4%, so they beat against each other.
        for (int k = 0; k < 3; ++k) x += saws[k].Next(pitches[k] * bend * (1 + 0.002f * k));
        x += 0.15f * noise.Next();
        x = std::tanh(1.8f * x);  // a hard, brassy edge
        float e = std::min(1.0f, t / attack);
        e = std::min(e, std::max(0.0f, (seconds - t) / release));
        // The envelope is applied after the filters, so their ringing is silenced with the rest at
        // the end.
        out[i] = e * (body.Process(x) + 0.6f * honk.Process(x));
    }
    Normalize(out, 0.8f);
    FadeEdges(out, 0.002f, 0.02f);
    return out;
}

Samples MakeGoal()
{
    Samples out = Silence(1.5f);
    Noise noise(0x60A1u);
    // The thud of the puck dropping into the goal slot.
    const int thud = SecondsToSamples(0.18f);
    float phase = 0;
    for (int i = 0; i < thud; ++i) {
        const float t = static_cast<float>(i) / kSampleRate;
        // The pitch drops from 160 Hz at the start to about 103 Hz after 0.03 s and settles toward
        // 70 Hz.
        const float f = 70 + 90 * std::exp(-t / 0.03f);
        // The phase is summed step by step because the frequency changes with each sample; sin(2 *
        // pi * f * t) would make the pitch sweep wrongly.
        phase += 2 * kPi * f / kSampleRate;
        out[static_cast<size_t>(i)] += 0.9f * std::exp(-t / 0.05f) * std::sin(phase);
    }
    AddMode(out, 0, 420, 0.35f, 0.04f);
    // The puck rattling down the chute: ever quieter clacks closer together.
    float at = 0.12f, gap = 0.07f, amp = 0.45f;
    // Starts run 0.12, 0.19, 0.247 and so on; the ninth falls at about 0.43 s, before the chime at
    // 0.55 s.
    for (int k = 0; k < 9; ++k) {
        const int start = SecondsToSamples(at);
        AddMode(out, start, 1350 * noise.Uniform(0.9f, 1.1f), amp, 0.012f);
        AddMode(out, start, 2700 * noise.Uniform(0.9f, 1.1f), amp * 0.5f, 0.008f);
        at += gap;
        gap *= 0.82f;
        amp *= 0.8f;
    }
    // The score chime: two bell tones rising a sixth.
    const float chime[2][2] = {{0.55f, 784.0f}, {0.8f, 1318.5f}};
    for (const auto& c : chime) {
        const int start = SecondsToSamples(c[0]);
        AddMode(out, start, c[1], 0.5f, 0.35f);
        // These overtones are not whole multiples of the pitch, which makes the tone metallic, and
        // they die away sooner than it does.
        AddMode(out, start, c[1] * 2.76f, 0.15f, 0.12f);
        AddMode(out, start, c[1] * 5.4f, 0.06f, 0.05f);
    }
    Normalize(out, 0.85f);
    FadeEdges(out, 0.0005f, 0.1f);
    return out;
}

Samples MakeWallBounce()
{
    const float modes[][3] = {{720, 1.0f, 0.022f}, {1930, 0.55f, 0.013f}, {3300, 0.25f, 0.007f}};
    // The array is passed as a pointer, so the count 3 must match its rows by hand.
    return Strike(0x51DEu, 0.16f, modes, 3, 2500);
}

Samples MakeMalletHit(bool silver)
{
    if (silver) {
        const float modes[][3] = {{1250, 1.0f, 0.025f}, {2900, 0.5f, 0.012f}, {4700, 0.25f, 0.006f}};
        return Strike(0x5111u, 0.12f, modes, 3, 4500);
    }
    const float modes[][3] = {{520, 1.0f, 0.035f}, {1330, 0.45f, 0.018f}, {2400, 0.2f, 0.009f}};
    return Strike(0x601Du, 0.14f, modes, 3, 1800);
}

Samples MakeCrowdLoop()
{
    const float loopSeconds = 8.0f, crossfade = 0.75f;
    // The extra 0.75 s is used up by MakeLoop, which leaves exactly 8 s.
    Samples out = Silence(loopSeconds + crossfade);
    Noise noise(0xC20Du);
    // The hall's roar, slowly breathing.
    {
        Biquad hp = Biquad::HighPass(250, 0.7f), lp = Biquad::LowPass(2500, 0.7f);
        for (size_t i = 0; i < out.size(); ++i) {
            const float t = static_cast<float>(i) / kSampleRate;
            // The swell stays between 0.7 and 1.3. Neither sine completes whole cycles in 8 s, so
            // the cross-fade has to hide the jump.
            const float swell = 1 + 0.2f * std::sin(2 * kPi * 0.23f * t) + 0.1f * std::sin(2 * kPi * 0.61f * t + 1.3f);
            out[i] += 0.09f * swell * lp.Process(hp.Process(noise.Next()));
        }
    }
    // Many people talking at once, in three overlapping waves so that the babble
    // never drops out.
    VoiceGroup g{
        .count = 14, .pitchLo = 95, .pitchHi = 260, .startSpread = 1.2f, .length = 3.8f,
        .lengthSpread = 0.6f, .attack = 0.4f, .release = 0.6f, .vibratoDepth = 0.02f,
        .vibratoRate = 3, .breath = 0.3f, .vowels = {kAh, kEh, kOh, kEe, kUh, kOo}, .babble = true,
        .amp = 0.55f
    };
    // The first wave begins 1.2 s early, equal to startSpread, so its voices are all talking by
    // sample 0. Voices last 3.2 to 4.4 s and a new wave comes every 1.3 s, which keeps several
    // sounding.
    for (float start = -1.2f; start < loopSeconds + crossfade; start += 1.3f) AddVoices(out, start, g, noise);
    // The cross-fade can change the peak, so scaling follows it. Edge fades here would put a dip
    // at the seam.
    MakeLoop(out, crossfade);
    Normalize(out, 0.6f);
    return out;
}

Samples MakeBoo()
{
    Samples out = Silence(2.6f);
    Noise noise(0xB00u);
    AddNoiseBed(out, noise, 150, 900, 0.05f, 0.3f, 0.8f);
    VoiceGroup g{
        .count = 30, .pitchLo = 90, .pitchHi = 165, .glide = -0.12f, .startSpread = 0.3f,
        .length = 2.1f, .lengthSpread = 0.25f, .attack = 0.25f, .release = 0.6f,
        .vibratoDepth = 0.025f, .vibratoRate = 4.5f, .breath = 0.2f, .vowels = {kOo}
    };
    AddVoices(out, 0, g, noise);
    Normalize(out, 0.8f);
    FadeEdges(out, 0.005f, 0.1f);
    return out;
}

Samples MakeCheer()
{
    const float seconds = 3.2f;
    Samples out = Silence(seconds);
    Noise noise(0xC4EEu);
    AddNoiseBed(out, noise, 500, 5000, 0.08f, 0.08f, 1.4f);
    // Shouts rising in pitch.
    VoiceGroup g{
        .count = 30, .pitchLo = 180, .pitchHi = 420, .glide = 0.35f, .startSpread = 0.25f,
        .length = 1.6f, .lengthSpread = 0.5f, .attack = 0.06f, .release = 0.5f,
        .vibratoDepth = 0.03f, .vibratoRate = 6, .breath = 0.25f, .vowels = {kAh, kEh, kEe}
    };
    AddVoices(out, 0, g, noise);
    // The second wave reuses the group, so pitch range, vowels and the other fields carry over;
    // only these four change.
    g.count = 16;
    g.glide = -0.1f;
    g.startSpread = 0.6f;
    g.length = 1.5f;
    AddVoices(out, 0.9f, g, noise);
    // Two whistles.
    for (int w = 0; w < 2; ++w) {
        const int start = SecondsToSamples(0.3f + 0.6f * static_cast<float>(w));
        const int length = SecondsToSamples(0.7f);
        float phase = 0;
        const float base = 2100 + 500 * static_cast<float>(w);
        for (int i = 0; i < length && static_cast<size_t>(start + i) < out.size(); ++i) {
            const float t = static_cast<float>(i) / kSampleRate;
            // The pitch arches up by 15% at mid-whistle, 2100 to 2415 Hz, and comes back.
            const float f = base * (1 + 0.15f * std::sin(kPi * t / 0.7f));
            phase += 2 * kPi * f / kSampleRate;
            const float e = std::sin(kPi * t / 0.7f);
            out[static_cast<size_t>(start + i)] += 0.12f * e * e * std::sin(phase);
        }
    }
    // Applause: short noise bursts, thick at first and thinning out.
    Biquad clapTone = Biquad::BandPass(1400, 0.9f);
    const int clapLength = SecondsToSamples(0.012f);
    for (float t = 0.05f; t < seconds - 0.3f;) {
        const int start = SecondsToSamples(t);
        // Claps weaken with time down to a floor of 0.15, reached at about 2.7 s.
        const float amp = 0.35f * noise.Uniform(0.5f, 1.0f) * std::max(0.15f, 1 - t / seconds);
        for (int i = 0; i < clapLength && static_cast<size_t>(start + i) < out.size(); ++i) {
            const float e = 1 - static_cast<float>(i) / static_cast<float>(clapLength);
            out[static_cast<size_t>(start + i)] += amp * e * e * clapTone.Process(noise.Next());
        }
        // The gap is 10 to 30 ms at first and three times that at t = 2. It is always above zero,
        // so the loop ends.
        t += noise.Uniform(0.01f, 0.03f) * (1 + t);
    }
    Normalize(out, 0.8f);
    FadeEdges(out, 0.003f, 0.3f);
    return out;
}

}  // namespace snd
