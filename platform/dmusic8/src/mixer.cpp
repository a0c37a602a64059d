// The mixer: every playing voice of every performance summed into one stereo stream,
// on the SDL audio device or, for tests, pulled synchronously.
#include <SDL.h>
#include <fluidsynth.h>

#include <algorithm>
#include <cmath>

#include <dmusic_hooks.h>

#include "internal.h"

namespace dmusic {
namespace {

// Sums the playing voices block by block, each with a gain that slopes from its path's present
// amplitude to the one due at the block's end; gains and performance clocks then move on by the
// same number of frames. The device callback and PullMix both enter Mixer::Mix with the mutex
// held, and the capture flag selects whose voices they hear. A voice that ends is first marked
// done, then Sweep passes it to its performance. The device is opened and closed without the
// mutex, because the callback needs it.
constexpr size_t kBlockFrames = 1024;  // the mixer's largest step
constexpr double kSynthGain = 1.0;     // FluidSynth's own default is too quiet beside the waves

// A tenfold drop in amplitude is 20 dB, or 2000 centibels here: -2000 gives 0.1 and -600 about
// 0.5.
double Amplitude(double centibels) { return std::pow(10.0, centibels / 2000.0); }

void DeviceCallback(void*, Uint8* stream, int len) {
  auto* out = reinterpret_cast<float*>(stream);
  const size_t frames = size_t(len) / (2 * sizeof(float));
  Mixer& mixer = Mixer::Get();
  std::lock_guard lock(mixer.mutex);
  mixer.Mix(out, frames, false);
  // Several voices can add up to more than full scale. Only the device stream is clipped; a pulled
  // mix keeps the raw sum.
  for (size_t i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace

// ---- Path gain ----

double PathGain::Amplitude() const { return dmusic::Amplitude(centibels); }

// Looks ahead without changing the ramp, which is linear in centibels. From 0 with a step of -1
// and 500 frames to go, 200 frames give -200, while 500 or more give the exact target, free of
// rounding.
double PathGain::AfterFrames(size_t frames) const {
  if (rampFrames == 0) return centibels;
  if (frames >= rampFrames) return target;
  return centibels + stepPerFrame * double(frames);
}

void PathGain::Advance(size_t frames) {
  // The level must be taken first, since AfterFrames reads the rampFrames that the next line
  // shortens.
  centibels = AfterFrames(frames);
  rampFrames = frames >= rampFrames ? 0 : rampFrames - frames;
}

// ---- Synthesiser ----

std::unique_ptr<Synth> Synth::Create(const std::string& soundFont) {
  fluid_settings_t* settings = new_fluid_settings();
  if (!settings) return nullptr;
  fluid_settings_setnum(settings, "synth.sample-rate", kMixRate);
  fluid_settings_setnum(settings, "synth.gain", kSynthGain);
  fluid_settings_setint(settings, "synth.reverb.active", 0);
  fluid_settings_setint(settings, "synth.chorus.active", 0);
  fluid_settings_setint(settings, "synth.threadsafe-api", 0);  // the mixer's mutex serialises every call
  fluid_synth_t* synth = new_fluid_synth(settings);
  // On failure the synthesiser is deleted before its settings, which it uses for as long as it
  // lives; the destructor keeps the same order.
  if (!synth || fluid_synth_sfload(synth, soundFont.c_str(), 1) == FLUID_FAILED) {
    if (synth) delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return nullptr;
  }
  std::unique_ptr<Synth> s(new Synth);
  s->settings_ = settings;
  s->synth_ = synth;
  return s;
}

Synth::~Synth() {
  delete_fluid_synth(static_cast<fluid_synth_t*>(synth_));
  delete_fluid_settings(static_cast<fluid_settings_t*>(settings_));
}

void Synth::Dispatch(const MidiEvent& ev, const MidiContent& midi) {
  auto* s = static_cast<fluid_synth_t*>(synth_);
  if (ev.kind == MidiEvent::SysEx) {
    if (ev.status != 0xF0) return;  // escaped packets carry no complete message
    int length = int(ev.length);
    const char* body = reinterpret_cast<const char*>(midi.sysex.data() + ev.value);
    // FluidSynth expects the message without its framing bytes, so a closing F7 is cut off. A body
    // holding nothing but F7 shrinks to length 0 and is not sent.
    if (length > 0 && uint8_t(body[length - 1]) == 0xF7) --length;
    if (length > 0) fluid_synth_sysex(s, body, length, nullptr, nullptr, nullptr, 0);
    return;
  }
  const int chan = ev.status & 0x0F;
  switch (ev.status & 0xF0) {
    case 0x80: fluid_synth_noteoff(s, chan, ev.data1); break;
    case 0x90: fluid_synth_noteon(s, chan, ev.data1, ev.data2); break;
    case 0xA0: fluid_synth_key_pressure(s, chan, ev.data1, ev.data2); break;
    case 0xB0: fluid_synth_cc(s, chan, ev.data1, ev.data2); break;
    case 0xC0: fluid_synth_program_change(s, chan, ev.data1); break;
    case 0xD0: fluid_synth_channel_pressure(s, chan, ev.data1); break;
    // Two 7-bit halves, low one first: 0 and 64 make 8192, the centre position.
    case 0xE0: fluid_synth_pitch_bend(s, chan, ev.data1 | (ev.data2 << 7)); break;
  }
}

void Synth::Render(float* left, float* right, int frames) {
  fluid_synth_write_float(static_cast<fluid_synth_t*>(synth_), frames, left, 0, 1, right, 0, 1);
}

// ---- Voice ----

Voice::~Voice() {
  if (state) state->Release();
}

// With 480 ticks per quarter, the file's 500000 us per quarter gives about 1.04 ms a tick. With
// tempo disabled the performance's tempo replaces the file's, and 120 gives the same result. SMPTE
// ticks have a fixed length, so there the performance's tempo only scales it: 60 makes each tick
// twice as long.
double Voice::SecondsPerTick() const {
  const MidiContent& m = *content->midi;
  const double tempo = perf->tempo();
  if (m.smpte) return (tempoDisabled ? 120.0 / tempo : 1.0) / m.ticksPerSecond;
  if (tempoDisabled) return 60.0 / (tempo * m.ticksPerQuarter);
  return usPerQuarter * 1e-6 / m.ticksPerQuarter;
}

bool Voice::Rewind() {
  const bool empty = content->wave ? content->wave->frames == 0 : content->midi->lengthTicks == 0;
  // Empty content must stop here even when infinite, or Mix would rewind forever without producing
  // a frame. A repeatsLeft of 2 means three passes in all.
  if (empty || (!infinite && repeatsLeft == 0)) return false;
  if (!infinite) --repeatsLeft;
  frame = 0;
  tick = 0.0;
  nextEvent = 0;
  // A tempo change late in the file must not carry over into the start of the next pass.
  usPerQuarter = 500000.0;
  return true;
}

size_t Voice::MixWave(float* out, size_t frames, double a, double da) {
  const WaveContent& w = *content->wave;
  const size_t n = std::min(frames, w.frames - frame);
  // An inaudible voice still moves through its content, so its notifications come at the usual
  // times.
  if (audible) {
    const float* s = w.samples.data() + frame * 2;
    for (size_t i = 0; i < n; ++i) {
      const float g = float(a + da * double(i));
      out[i * 2] += s[i * 2] * g;
      out[i * 2 + 1] += s[i * 2 + 1] * g;
    }
  }
  frame += n;
  return n;
}

size_t Voice::MixMidi(float* out, size_t frames, double a, double da, float* scratch) {
  const MidiContent& m = *content->midi;
  // Sends everything due by now, relying on events being sorted by tick. This comes before the end
  // test so that events on the last tick are still sent, and before the tick length is computed so
  // that a new tempo applies at once.
  while (nextEvent < m.events.size() && m.events[nextEvent].tick <= tick) {
    const MidiEvent& ev = m.events[nextEvent++];
    if (ev.kind == MidiEvent::Tempo) {
      if (!tempoDisabled) usPerQuarter = ev.value;
    } else if (synth) {
      synth->Dispatch(ev, m);
    }
  }
  if (tick >= m.lengthTicks) return 0;
  // Rendering stops at the next event or the end, so the tempo is constant within a span and
  // events fall between two renders.
  const double limit = nextEvent < m.events.size() ? std::min<double>(m.events[nextEvent].tick, m.lengthTicks)
                                                   : double(m.lengthTicks);
  const double framesPerTick = SecondsPerTick() * kMixRate;
  // Rounds up to whole frames: 1.5 ticks of 45.9 frames are 68.85, so 69. At least one frame is
  // taken even if a tick lasts no time, because Mix reads a return of 0 as the end of the pass.
  const size_t toLimit = std::max<size_t>(1, size_t(std::ceil((limit - tick) * framesPerTick)));
  const size_t n = std::min(frames, toLimit);
  if (synth && audible) {
    float* left = scratch;
    // The two channels share scratch; n never exceeds the mixer's block, so both halves fit.
    float* right = scratch + n;
    synth->Render(left, right, int(n));
    for (size_t i = 0; i < n; ++i) {
      const float g = float(a + da * double(i));
      out[i * 2] += left[i] * g;
      out[i * 2 + 1] += right[i] * g;
    }
  }
  // Snaps to the limit when it is reached, since a rounding error just below it would hold back
  // the event waiting there.
  tick = n == toLimit ? limit : tick + double(n) / framesPerTick;
  return n;
}

bool Voice::Mix(float* out, size_t frames, double a0, double a1, float* scratch) {
  const double da = frames ? (a1 - a0) / double(frames) : 0.0;
  size_t mixed = 0;
  while (mixed < frames) {
    // Tested before each span, but only on the final pass, so an infinite voice never sends it.
    // For MIDI the time left is estimated at the tempo in force now. Content shorter than the
    // threshold sends it right at the start of that pass.
    if (!almostEndSent && !infinite && repeatsLeft == 0) {
      const double left = content->wave ? double(content->wave->frames - frame) / kMixRate
                                        : (content->midi->lengthTicks - tick) * SecondsPerTick();
      if (left * 1000.0 <= DMUS_SEGALMOSTEND_MS) {
        almostEndSent = true;
        perf->Notify(state, DMUS_NOTIFICATION_SEGALMOSTEND);
      }
    }
    // Picks up the slope where the last span left it: from 1.0 to 0.0 over 1024 frames, a span
    // starting at frame 256 begins at 0.75.
    const double a = a0 + da * double(mixed);
    const size_t n = content->wave ? MixWave(out + mixed * 2, frames - mixed, a, da)
                                   : MixMidi(out + mixed * 2, frames - mixed, a, da, scratch);
    mixed += n;
    // Zero frames means the pass is over. After a rewind the loop fills the rest of the same
    // block, so repeats join without a gap.
    if (n == 0 && !Rewind()) return true;
  }
  return false;
}

// ---- Mixer ----

Mixer& Mixer::Get() {
  static Mixer mixer;
  return mixer;
}

Mixer::~Mixer() {
  if (device_) SDL_CloseAudioDevice(device_);
}

HRESULT Mixer::Attach(PerformanceImpl* perf, bool capture) {
  bool first = false;
  {
    std::lock_guard lock(mutex);
    // Only performances that play on the device are counted, and the first of them opens it; a
    // capturing one never does.
    first = !capture && deviceUsers_++ == 0;
    perfs_.push_back(perf);
  }
  // Outside the mutex: SDL holds its device lock while the callback waits for ours.
  if (first && !OpenDevice()) {
    std::lock_guard lock(mutex);
    deviceUsers_ = 0;
    std::erase(perfs_, perf);
    return E_FAIL;
  }
  return S_OK;
}

void Mixer::Detach(PerformanceImpl* perf, bool capture) {
  uint32_t closing = 0;
  {
    std::lock_guard lock(mutex);
    // EndVoices locks the mutex again, which works because it is recursive.
    EndVoices(perf, [](const Voice&) { return true; }, false);
    std::erase(perfs_, perf);
    if (!capture && --deviceUsers_ == 0) {
      // Clearing device_ here keeps the destructor from closing the same device twice.
      closing = device_;
      device_ = 0;
      driver.clear();
    }
  }
  // Outside the mutex: closing waits for the audio thread, which may be waiting for it.
  if (closing) {
    SDL_CloseAudioDevice(closing);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

bool Mixer::OpenDevice() {
  SDL_AudioDeviceID device = 0;
  auto open = [&device]() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // SIGINT and SIGTERM keep their meaning
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = kMixRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kBlockFrames;
    want.callback = DeviceCallback;
    // The final 0 allows no format changes, so SDL converts for the hardware and the callback can
    // count on stereo floats at kMixRate.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return device != 0;
  };
  if (!open()) {
    OutputDebugStringA((std::string("dmusic: no audio device (") + SDL_GetError() +
                        "), playing into the dummy driver")
                           .c_str());
    // The dummy driver still runs the callback, so voices advance and end as usual. The override
    // priority beats a driver chosen in the environment, and resetting the hint lets a later open
    // try real hardware again.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    const bool opened = open();
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (!opened) return false;
  }
  const char* name = SDL_GetCurrentAudioDriver();
  {
    std::lock_guard lock(mutex);
    device_ = device;
    driver = name ? name : "";
  }
  // SDL opens devices paused; the callback starts running from here.
  SDL_PauseAudioDevice(device, 0);
  return true;
}

// The voice must arrive complete, with perf, gain and either wave or MIDI content set, because the
// next block uses them unchecked.
void Mixer::AddVoice(std::unique_ptr<Voice> voice) {
  std::lock_guard lock(mutex);
  voices_.push_back(std::move(voice));
}

void Mixer::EndVoices(PerformanceImpl* perf, const std::function<bool(const Voice&)>& match, bool notify) {
  std::lock_guard lock(mutex);
  for (auto& v : voices_) {
    if (v->perf != perf || v->done || !match(*v)) continue;
    v->done = true;
    if (notify) perf->Notify(v->state, DMUS_NOTIFICATION_SEGABORT);
  }
  Sweep();
}

bool Mixer::AnyVoice(PerformanceImpl* perf, const std::function<bool(const Voice&)>& match) {
  std::lock_guard lock(mutex);
  return std::any_of(voices_.begin(), voices_.end(),
                     [&](const auto& v) { return v->perf == perf && !v->done && match(*v); });
}

void Mixer::AddGain(const std::shared_ptr<PathGain>& gain) {
  std::lock_guard lock(mutex);
  gains_.push_back(gain);
}

void Mixer::RemoveGain(const std::shared_ptr<PathGain>& gain) {
  std::lock_guard lock(mutex);
  std::erase(gains_, gain);
}

void Mixer::Sweep() {
  // Needs the mutex. Moving a voice out leaves a null slot, and the slots are erased together
  // afterwards so the loop's iterators stay valid.
  for (auto& v : voices_)
    if (v->done) v->perf->Retire(std::move(v));
  std::erase(voices_, nullptr);
}

void Mixer::Mix(float* out, size_t frames, bool capture) {
  std::fill(out, out + frames * 2, 0.0f);
  scratch_.resize(kBlockFrames * 2);
  // 2500 frames are mixed as 1024, 1024 and 452, which bounds the scratch space and keeps each
  // straight gain slope close to the true decibel curve.
  for (size_t at = 0; at < frames; at += kBlockFrames) {
    const size_t n = std::min(kBlockFrames, frames - at);
    for (auto& v : voices_) {
      if (v->done || v->perf->capture() != capture) continue;
      const double a0 = v->gain->Amplitude();
      const double a1 = Amplitude(v->gain->AfterFrames(n));
      if (v->Mix(out + at * 2, n, a0, a1, scratch_.data())) {
        v->done = true;
        v->perf->Notify(v->state, DMUS_NOTIFICATION_SEGEND);
      }
    }
    // Gains advance once per block, after all voices: voices can share a gain, and moving it
    // inside their loop would speed up its ramp.
    for (auto& g : gains_)
      if (g->capture == capture) g->Advance(n);
    for (PerformanceImpl* p : perfs_)
      if (p->capture() == capture) p->Advance(n);
  }
  Sweep();
}

}  // namespace dmusic

// ---- Test hooks ----

namespace dmusic_hooks {

int MixRate() { return dmusic::kMixRate; }

// Mix goes by each performance's own capture(), not by this flag.
void SetCapture(bool on) {
  dmusic::Mixer& m = dmusic::Mixer::Get();
  std::lock_guard lock(m.mutex);
  m.captureMode = on;
}

// Runs on the caller's thread; captured performances move forward only by the frames pulled here.
void PullMix(float* out, size_t frames) {
  dmusic::Mixer& m = dmusic::Mixer::Get();
  std::lock_guard lock(m.mutex);
  m.Mix(out, frames, true);
}

// An empty path restores the default. Segments already loaded keep their own copy of the earlier
// path.
void SetSoundFontPath(const std::string& path) {
  dmusic::Mixer& m = dmusic::Mixer::Get();
  std::lock_guard lock(m.mutex);
  m.soundFont = path.empty() ? dmusic::kDefaultSoundFont : path;
}

std::string AudioDriver() {
  dmusic::Mixer& m = dmusic::Mixer::Get();
  std::lock_guard lock(m.mutex);
  return m.driver;
}

}  // namespace dmusic_hooks
