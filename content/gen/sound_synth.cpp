/*
 * Supplies the signal pieces from which sounds are layered: noise, filters, a sawtooth, decaying
 * sines, voices and whole-buffer finishing steps. The Add functions mix into a buffer that already
 * has its final length and drop whatever falls past its end. AddVoices ties the pieces together:
 * for each voice it draws random settings, feeds saw and noise through three formant filters and
 * shapes the result with an envelope. Filters, oscillators and noise keep state between calls, so
 * they must be run sample by sample in order. Normalize, FadeEdges and MakeLoop belong after the
 * layers, since they act on the finished sum.
 */
#include "sound_synth.h"

#include <algorithm>
#include <cmath>

namespace snd {

// The state must not be zero, as the shifts and xors would then give zero for ever; the
// constructor replaces a zero seed.
float Noise::Next()
{
    // xorshift32
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    // The top 24 bits fit a float exactly. The largest, 16777215, gives about 0.9999999, so 1 is
    // not reached.
    return static_cast<float>(m_state >> 8) / 8388608.0f - 1.0f;
}

namespace {

struct Design {
    float w, alpha, c;
};

Design Prepare(float freq, float q)
{
    // The cap of 19845 Hz keeps the design below half the sample rate, where the sine, and with it
    // alpha, would reach zero.
    const float w = 2.0f * kPi * std::min(freq, 0.45f * kSampleRate) / kSampleRate;
    return {w, std::sin(w) / (2 * q), std::cos(w)};
}

}  // namespace

// Dividing by a0 here saves Process a division per sample. The result starts with cleared state.
Biquad Biquad::Make(float b0, float b1, float b2, float a0, float a1, float a2)
{
    Biquad f;
    f.b0 = b0 / a0;
    f.b1 = b1 / a0;
    f.b2 = b2 / a0;
    f.a1 = a1 / a0;
    f.a2 = a2 / a0;
    return f;
}

Biquad Biquad::LowPass(float freq, float q)
{
    const Design d = Prepare(freq, q);
    // At 0 Hz both the b and the a coefficients sum to 2 * (1 - c), so low tones pass at gain 1.
    return Make((1 - d.c) / 2, 1 - d.c, (1 - d.c) / 2, 1 + d.alpha, -2 * d.c, 1 - d.alpha);
}

Biquad Biquad::HighPass(float freq, float q)
{
    const Design d = Prepare(freq, q);
    // The b coefficients sum to zero, which removes any constant offset.
    return Make((1 + d.c) / 2, -(1 + d.c), (1 + d.c) / 2, 1 + d.alpha, -2 * d.c, 1 - d.alpha);
}

Biquad Biquad::BandPass(float freq, float q)
{
    const Design d = Prepare(freq, q);
    return Make(d.alpha, 0, -d.alpha, 1 + d.alpha, -2 * d.c, 1 - d.alpha);
}

// Copying only the coefficients keeps the past samples; assigning a whole Biquad would clear them
// and click in mid-sound.
void Biquad::Retune(const Biquad& d)
{
    b0 = d.b0;
    b1 = d.b1;
    b2 = d.b2;
    a1 = d.a1;
    a2 = d.a2;
}

float Biquad::Process(float x)
{
    const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // The older value moves first, or the newer one would overwrite it.
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

float Saw::Next(float freq)
{
    const float dt = freq / kSampleRate;
    float v = 2 * m_phase - 1;
    // Smooth the step at the wrap over one sample on either side.
    if (m_phase < dt) {
        // At phase 0 the correction lifts -1 to 0, and just before the wrap it lowers 1 to 0, so
        // both sides meet. It vanishes one sample away.
        const float t = m_phase / dt;
        v -= t + t - t * t - 1;
    } else if (m_phase > 1 - dt) {
        const float t = (m_phase - 1) / dt;
        v -= t * t + t + t + 1;
    }
    m_phase += dt;
    // One subtraction is enough as long as freq stays below the sample rate.
    if (m_phase >= 1) m_phase -= 1;
    return v;
}

int SecondsToSamples(float seconds) { return static_cast<int>(std::lround(seconds * kSampleRate)); }

// seconds must not be negative, as the count is cast to an unsigned size.
Samples Silence(float seconds) { return Samples(static_cast<size_t>(SecondsToSamples(seconds)), 0.0f); }

void AddMode(Samples& out, int start, float freq, float amp, float decaySeconds)
{
    const float step = 2 * kPi * freq / kSampleRate;
    // The per-sample factor is chosen so that the amplitude falls to 1/e, about 37%, after
    // decaySeconds, which must be above zero.
    const float fall = std::exp(-1.0f / (decaySeconds * kSampleRate));
    float a = amp;
    for (size_t i = static_cast<size_t>(std::max(start, 0)); i < out.size() && a > 1e-5f; ++i) {
        out[i] += a * std::sin(step * static_cast<float>(i - static_cast<size_t>(start)));
        a *= fall;
    }
}

void Normalize(Samples& out, float peak)
{
    float m = 0;
    for (float s : out) m = std::max(m, std::fabs(s));
    // A silent or empty buffer is left alone, which avoids dividing by zero.
    if (m <= 0) return;
    const float k = peak / m;
    for (float& s : out) s *= k;
}

void FadeEdges(Samples& out, float inSeconds, float outSeconds)
{
    const size_t n = out.size();
    const size_t fin = std::min(n, static_cast<size_t>(SecondsToSamples(inSeconds)));
    const size_t fout = std::min(n, static_cast<size_t>(SecondsToSamples(outSeconds)));
    // The first sample becomes 0, as does the last in the loop below. A zero-length fade skips its
    // loop and so never divides by zero.
    for (size_t i = 0; i < fin; ++i) out[i] *= static_cast<float>(i) / static_cast<float>(fin);
    for (size_t i = 0; i < fout; ++i) out[n - 1 - i] *= static_cast<float>(i) / static_cast<float>(fout);
}

void MakeLoop(Samples& out, float seconds)
{
    const size_t f = static_cast<size_t>(SecondsToSamples(seconds));
    // A buffer no longer than twice the fade is left unchanged.
    if (f == 0 || out.size() <= 2 * f) return;
    const size_t n = out.size() - f;
    for (size_t i = 0; i < f; ++i) {
        const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(f) * (kPi / 2);
        // Sample 0 is almost wholly the old sample n, the natural successor of n - 1, which
        // becomes the last one. The squares of sine and cosine add to 1, so unrelated noise keeps
        // its loudness.
        out[i] = out[i] * std::sin(t) + out[n + i] * std::cos(t);
    }
    out.resize(n);
}

namespace {

float Envelope(float t, float length, float attack, float release)
{
    // Times outside the voice leave here, so an attack or release of 0 never reaches its division.
    if (t < 0 || t > length) return 0;
    float e = 1;
    if (t < attack) e = t / attack;
    if (t > length - release) e = std::min(e, (length - t) / release);
    return e * e * (3 - 2 * e);  // smoothstep: no corners
}

// One voice's three formant filters, retuned as the vowel glides.
struct FormantBank {
    Biquad f[3];
    float cur[3] = {0, 0, 0};
    float w[3] = {0, 0, 0};

    void Set(const Vowel& v, bool jump)
    {
        const float target[3] = {v.f1, v.f2, v.f3};
        const float weights[3] = {v.w1, v.w2, v.w3};
        for (int k = 0; k < 3; ++k) {
            // Each call goes a quarter of the way: from 320 toward 730 Hz the first step lands on
            // 422.5. A jump sets the first vowel without a glide.
            cur[k] = jump ? target[k] : cur[k] + 0.25f * (target[k] - cur[k]);
            w[k] = weights[k];
            f[k].Retune(Biquad::BandPass(cur[k], 5.0f + 2.0f * k));
        }
    }

    float Process(float x) { return w[0] * f[0].Process(x) + w[1] * f[1].Process(x) + w[2] * f[2].Process(x); }
};

}  // namespace

void AddVoices(Samples& out, float startSeconds, const VoiceGroup& g, Noise& noise)
{
    if (g.vowels.empty()) return;
    for (int v = 0; v < g.count; ++v) {
        const float start = startSeconds + noise.Uniform(0, g.startSpread);
        const float length = std::max(0.05f, g.length + noise.Uniform(-g.lengthSpread, g.lengthSpread));
        // Pitches spread evenly in octaves, not in Hz: the middle of 95 to 260 is about 157.
        // pitchLo must be above zero.
        const float pitch = g.pitchLo * std::pow(g.pitchHi / g.pitchLo, noise.Uniform(0, 1));
        const float vibPhase = noise.Uniform(0, 2 * kPi);
        const float vibRate = g.vibratoRate * noise.Uniform(0.8f, 1.2f);
        const float level = g.amp * noise.Uniform(0.6f, 1.0f);
        auto pickVowel = [&]() -> const Vowel& {
            // Cutting off the fraction gives an index: six vowels draw from 0 to 5.999, so 0 to 5.
            const auto i = static_cast<size_t>(noise.Uniform(0, static_cast<float>(g.vowels.size()) - 0.001f));
            return g.vowels[std::min(i, g.vowels.size() - 1)];
        };

        Saw saw;
        FormantBank bank;
        Vowel vowel = pickVowel();
        bank.Set(vowel, true);
        float syllableEnd = noise.Uniform(g.syllableLo, g.syllableHi);
        float syllableStart = 0;
        float syllablePitch = 1;

        const int first = SecondsToSamples(start);
        const int count = SecondsToSamples(length);
        for (int i = 0; i < count; ++i) {
            const int at = first + i;
            // Samples before the buffer are skipped, but t still counts from the voice's true
            // start, so a voice begun early enters in mid-envelope.
            if (at < 0 || static_cast<size_t>(at) >= out.size()) continue;
            const float t = static_cast<float>(i) / kSampleRate;
            float syllableGain = 1;
            if (g.babble) {
                if (t >= syllableEnd) {
                    syllableStart = t;
                    syllableEnd = t + noise.Uniform(g.syllableLo, g.syllableHi);
                    vowel = pickVowel();
                    syllablePitch = noise.Uniform(0.9f, 1.12f);
                }
                // s runs from 0 to 1 within a syllable. The gain is near zero at both ends, which
                // hides the change of vowel and pitch.
                const float s = (t - syllableStart) / (syllableEnd - syllableStart);
                syllableGain = std::sin(kPi * s);  // each syllable swells and fades
            }
            // Retuning every 64 samples, about 1.5 ms, avoids designing three filters for each
            // sample and sets the speed of the vowel glide.
            if (i % 64 == 0) bank.Set(vowel, false);
            const float f = pitch * syllablePitch * std::pow(2.0f, g.glide * t) *
                            (1 + g.vibratoDepth * std::sin(vibPhase + 2 * kPi * vibRate * t));
            const float src = (1 - g.breath) * saw.Next(f) + g.breath * noise.Next();
            out[static_cast<size_t>(at)] +=
                level * syllableGain * Envelope(t, length, g.attack, g.release) * bank.Process(src);
        }
    }
}

}  // namespace snd
