// Measures the share of one core that the mixer takes with a match's load: a looped
// crowd-like wave as the primary segment, a MIDI tune, and ten overlapping effects.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <dmusic_hooks.h>
#include <dmusici.h>

#include "sound_files.h"

namespace sf = sound_files;

namespace {

// This is processor time summed over all threads of the process, so time spent waiting is not
// counted. The absolute value means little; callers subtract two readings.
double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Noise through a one-pole low-pass filter, slowly swelling: a crowd stand-in.
sf::Bytes Crowd() {
  // The fixed seed gives the same noise, and so the same load, on each run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> s(22050 * 4);
  float y = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // y moves a tenth of the way towards each new noise sample, so it stays within -1 to 1. The
    // swell then scales it by 0.3 to 0.9, one swing taking about 56500 samples, or 2.6 seconds.
    y += 0.1f * (noise(rng) - y);
    s[i] = y * (0.6f + 0.3f * float(std::sin(double(i) / 9000.0)));
  }
  return sf::Wave16(22050, 1, s);
}

// Chords and a melody on four channels, sixteen beats at 120 a minute.
sf::Bytes Tune() {
  std::vector<sf::Track> tracks(4);
  const uint8_t programs[4] = {0, 33, 48, 73};
  for (int t = 0; t < 4; ++t) {
    sf::Track& tr = tracks[t];
    if (t == 0) tr.Tempo(0, 120);
    tr.Event(0, {uint8_t(0xC0 | t), programs[t]});
    for (int beat = 0; beat < 16; ++beat) {
      // Stepping by 5 modulo 12 visits twelve different offsets before repeating. Keys run from 48
      // to 80, and 84 with the added third, well inside MIDI's limit of 127. Channel 1 at beat 3
      // gets 48 + 7 + 3 = 58.
      const uint8_t key = uint8_t(48 + t * 7 + (beat * 5) % 12);
      tr.Event(0, {uint8_t(0x90 | t), key, 90});
      tr.Event(0, {uint8_t(0x90 | t), uint8_t(key + 4), 80});
      // The first argument is the delay since the previous event: 96 ticks is one beat at the
      // division passed to Midi below. The second release follows at delay 0, so both notes end
      // together and the next beat starts there.
      tr.Event(96, {uint8_t(0x80 | t), key, 0});
      tr.Event(0, {uint8_t(0x80 | t), uint8_t(key + 4), 0});
    }
    tr.End(0);
  }
  return sf::Midi(96, tracks);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  char tmpl[] = "/tmp/dmusic-bench-XXXXXX";
  // mkdtemp fills in the X's in place, so the template must be a writable array.
  const std::string dir = mkdtemp(tmpl);
  sf::Write(dir + "/crowd.wav", Crowd());
  sf::Write(dir + "/tune.mid", Tune());
  sf::Write(dir + "/effect.wav", sf::SineWave(22050, 1.0, 660, 0.3f));

  dmusic_hooks::SetCapture(true);
  CoInitialize(nullptr);
  IDirectMusicLoader8* loader = nullptr;
  IDirectMusicPerformance8* perf = nullptr;
  IDirectMusicAudioPath8* path = nullptr;
  CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8,
                   reinterpret_cast<void**>(&loader));
  CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC, IID_IDirectMusicPerformance8,
                   reinterpret_cast<void**>(&perf));
  if (!loader || !perf) return 1;
  perf->InitAudio(nullptr, nullptr, nullptr, DMUS_APATH_SHARED_STEREOPLUSREVERB, 64, DMUS_AUDIOF_ALL, nullptr);
  perf->CreateStandardAudioPath(DMUS_APATH_DYNAMIC_STEREO, 64, TRUE, &path);
  std::wstring wdir(dir.begin(), dir.end());
  loader->SetSearchDirectory(GUID_DirectMusicAllTypes, wdir.data(), FALSE);
  // Needs path to exist already, since each segment is downloaded to it before it can sound.
  // Returns null when loading fails.
  auto load = [&](const wchar_t* name) {
    IDirectMusicSegment8* s = nullptr;
    loader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, const_cast<WCHAR*>(name),
                               reinterpret_cast<void**>(&s));
    if (s) s->Download(path);
    return s;
  };
  IDirectMusicSegment8* crowd = load(L"crowd.wav");
  IDirectMusicSegment8* tune = load(L"tune.mid");
  IDirectMusicSegment8* effect = load(L"effect.wav");
  if (!crowd || !tune || !effect) return 1;
  crowd->SetRepeats(DMUS_SEG_REPEAT_INFINITE);
  tune->SetRepeats(DMUS_SEG_REPEAT_INFINITE);
  perf->PlaySegmentEx(crowd, nullptr, nullptr, DMUS_SEGF_DEFAULT, 0, nullptr, nullptr, path);
  // The secondary flag lets the tune sound beside the crowd; a second primary would replace it.
  perf->PlaySegmentEx(tune, nullptr, nullptr, DMUS_SEGF_DEFAULT | DMUS_SEGF_SECONDARY, 0, nullptr, nullptr, path);

  // One new one-second effect every tenth of a second keeps ten playing at once.
  const size_t rate = size_t(dmusic_hooks::MixRate());
  const size_t block = 1024;
  const size_t total = size_t(seconds * double(rate));
  std::vector<float> out(block * 2);
  size_t nextEffect = 0;
  float peak = 0;
  // The clock starts after writing and loading, so only the loop is measured, including its peak
  // scan and message draining.
  const double start = CpuSeconds();
  for (size_t at = 0; at < total; at += block) {
    // Checked once per block, so at 44100 Hz the effect due at frame 4410 starts at 5120.
    // nextEffect advances by a fixed step, not from at, so this lateness does not add up.
    if (at >= nextEffect) {
      perf->PlaySegmentEx(effect, nullptr, nullptr, DMUS_SEGF_DEFAULT | DMUS_SEGF_SECONDARY, 0, nullptr, nullptr,
                          path);
      nextEffect += rate / 10;
    }
    dmusic_hooks::PullMix(out.data(), block);
    for (float v : out) peak = std::max(peak, std::abs(v));
    DMUS_NOTIFICATION_PMSG* m = nullptr;
    while (perf->GetNotificationPMsg(&m) == S_OK) perf->FreePMsg(m);
  }
  const double cpu = CpuSeconds() - start;
  std::printf("dmusic_bench: %.1f s of audio mixed in %.3f s of CPU: %.2f%% of one core (peak level %.2f)\n",
              seconds, cpu, 100.0 * cpu / seconds, peak);

  perf->CloseDown();
  crowd->Release();
  tune->Release();
  effect->Release();
  path->Release();
  perf->Release();
  loader->Release();
  CoUninitialize();
  std::filesystem::remove_all(dir);
  return 0;
}
