// Playback through the DirectMusic stand-in, heard through the mixer's capture hook.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <dmusic_hooks.h>
#include <dmusici.h>

#include "sound_files.h"

namespace {

namespace sf = sound_files;

// Root-mean-square level of frames [from, to) of an interleaved stereo capture.
double Level(const std::vector<float>& s, size_t from, size_t to) {
  // Samples are interleaved, so frame n starts at index 2n, and both channels enter one mean. A
  // constant 0.5 on both sides gives 0.5. An empty range gives 0 instead of dividing by zero; to
  // must not exceed half the vector's size.
  double sum = 0;
  for (size_t i = from * 2; i < to * 2; ++i) sum += double(s[i]) * s[i];
  return to > from ? std::sqrt(sum / double((to - from) * 2)) : 0.0;
}

// For amplitude ratios, hence the factor 20: a ratio of 0.5 gives about -6.02. Zero gives minus
// infinity, so it suits only levels that are not fully silent.
double Db(double ratio) { return 20.0 * std::log10(ratio); }

// Truncates to whole frames: at 44100 Hz, 0.151 seconds is 6659 frames.
size_t Frames(double seconds) { return size_t(seconds * dmusic_hooks::MixRate()); }

// The pointers serve for comparison only. Notes() has already given back its references, so they
// must not be used to call the objects.
struct Note {
  DWORD option;
  IDirectMusicSegment* segment;
  IDirectMusicSegmentState* state;
};

// Holds one complete DirectMusic setup with its own temporary directory for sound files. Tests
// load, play, pull audio and then read notifications; the destructor undoes all of it, including
// the global capture setting.
class Session {
 public:
  explicit Session(bool capture) {
    // Capture is chosen before InitAudio runs, since that is where the audio output is set up.
    dmusic_hooks::SetCapture(capture);
    CoInitialize(nullptr);
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8,
                                     reinterpret_cast<void**>(&loader)));
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC,
                                     IID_IDirectMusicPerformance8, reinterpret_cast<void**>(&perf)));
    // An auto-reset event: a successful wait consumes the signal, so each later wait in a test
    // needs a new notification.
    event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    perf->AddNotificationType(GUID_NOTIFICATION_SEGMENT);
    perf->SetNotificationHandle(event, 0);
    // The result is kept rather than checked here, so that a test can judge it.
    initResult = perf->InitAudio(nullptr, nullptr, nullptr, DMUS_APATH_SHARED_STEREOPLUSREVERB, 64, DMUS_AUDIOF_ALL,
                                 nullptr);
    perf->CreateStandardAudioPath(DMUS_APATH_DYNAMIC_STEREO, 64, TRUE, &path);
    char tmpl[] = "/tmp/dmusic8-test-XXXXXX";
    dir = mkdtemp(tmpl);
    std::wstring wide(dir.begin(), dir.end());
    loader->SetSearchDirectory(GUID_DirectMusicAllTypes, wide.data(), FALSE);
  }

  ~Session() {
    // Playback stops and the performance closes before anything it may be using is released. Some
    // tests have closed it already, so CloseDown runs twice there. The event handle goes only
    // after the performance that signals it.
    perf->Stop(nullptr, nullptr, 0, 0);
    perf->CloseDown();
    for (IDirectMusicSegment8* s : segments) s->Release();
    if (path) path->Release();
    perf->Release();
    loader->Release();
    CloseHandle(event);
    CoUninitialize();
    dmusic_hooks::SetCapture(false);
    std::filesystem::remove_all(dir);
  }

  // Loads a file already in the directory, without downloading or recording it, so the caller owns
  // the segment. Names are widened character by character, which suits plain ASCII only.
  HRESULT TryLoad(const std::string& name, IDirectMusicSegment8** out) {
    std::wstring wide(name.begin(), name.end());
    *out = reinterpret_cast<IDirectMusicSegment8*>(1);  // must be cleared on failure
    return loader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, wide.data(),
                                      reinterpret_cast<void**>(out));
  }

  // Writes the bytes as a file, loads it and downloads it to the path. The segment is recorded for
  // release by the destructor, so callers must not release it themselves.
  IDirectMusicSegment8* Load(const std::string& name, const sf::Bytes& bytes) {
    sf::Write(dir + "/" + name, bytes);
    IDirectMusicSegment8* s = nullptr;
    EXPECT_EQ(S_OK, TryLoad(name, &s));
    if (!s) return nullptr;
    segments.push_back(s);
    EXPECT_EQ(S_OK, s->Download(path));
    return s;
  }

  IDirectMusicSegmentState* Play(IDirectMusicSegment8* s, DWORD flags) {
    IDirectMusicSegmentState* state = nullptr;
    EXPECT_EQ(S_OK, perf->PlaySegmentEx(s, nullptr, nullptr, flags, 0, &state, nullptr, path));
    if (state) state->Release();  // the notifications name it; the pointer only serves as identity
    return state;
  }

  // Returns void because the ASSERT macros need it. A failed one leaves only this function, not
  // the calling test.
  void SendTempo(double bpm) {
    DMUS_PMSG* m = nullptr;
    ASSERT_EQ(S_OK, perf->AllocPMsg(64, &m));
    // Clearing comes before the fields are filled in. It also leaves the message's time at zero,
    // which DMUS_PMSGF_REFTIME marks as a reference time.
    std::memset(m, 0, 64);
    auto* t = static_cast<DMUS_TEMPO_PMSG*>(m);
    t->dwSize = 64;
    t->dwFlags = DMUS_PMSGF_REFTIME;
    t->dwType = DMUS_PMSGT_TEMPO;
    t->dblTempo = bpm;
    // Sending hands the message over, so it is not freed here.
    ASSERT_EQ(S_OK, perf->SendPMsg(m));
  }

  // With capture on, this is how tests move playback forward: asking for 0.2 seconds of frames
  // advances the music by that much.
  std::vector<float> Pull(size_t frames) {
    std::vector<float> out(frames * 2);
    dmusic_hooks::PullMix(out.data(), frames);
    return out;
  }

  // Every queued notification, taken and given back as the game's sound manager does.
  std::vector<Note> Notes() {
    std::vector<Note> notes;
    DMUS_NOTIFICATION_PMSG* m = nullptr;
    while (perf->GetNotificationPMsg(&m) == S_OK) {
      EXPECT_EQ(GUID_NOTIFICATION_SEGMENT, m->guidNotificationType);
      IDirectMusicSegmentState8* state = nullptr;
      IDirectMusicSegment* segment = nullptr;
      // A message without a segment state leaves both pointers null in the note. Otherwise
      // QueryInterface and GetSegment each add a reference, and both are given back at once.
      if (m->punkUser && SUCCEEDED(m->punkUser->QueryInterface(IID_IDirectMusicSegmentState8,
                                                                reinterpret_cast<void**>(&state)))) {
        EXPECT_EQ(S_OK, state->GetSegment(&segment));
        segment->Release();
        state->Release();
      }
      // The option is copied out before FreePMsg, after which m must not be read.
      notes.push_back({m->dwNotificationOption, segment, state});
      EXPECT_EQ(S_OK, perf->FreePMsg(m));
    }
    return notes;
  }

  IDirectMusicLoader8* loader = nullptr;
  IDirectMusicPerformance8* perf = nullptr;
  IDirectMusicAudioPath8* path = nullptr;
  HANDLE event = nullptr;
  // Starts as a failure so that only a real InitAudio result can pass a check.
  HRESULT initResult = E_FAIL;
  std::string dir;
  // One reference to each segment, released in the destructor.
  std::vector<IDirectMusicSegment8*> segments;
};

// GoogleTest builds a new fixture for each test, so every test starts with a fresh captured
// session.
class DirectMusic : public ::testing::Test {
 protected:
  Session s{true};
};

TEST_F(DirectMusic, WaveIsHeardForItsLengthAndReportsItsEnd) {
  // Half a second at 22050 Hz plays half a second at the mixing rate.
  IDirectMusicSegment8* seg = s.Load("tone.wav", sf::SineWave(22050, 0.5, 440, 0.5f));
  ASSERT_TRUE(seg);
  ASSERT_EQ(S_OK, s.initResult);
  IDirectMusicSegmentState* state = s.Play(seg, DMUS_SEGF_DEFAULT | DMUS_SEGF_SECONDARY);
  EXPECT_EQ(S_OK, s.perf->IsPlaying(seg, nullptr));

  std::vector<float> a = s.Pull(Frames(0.2));
  // A sine's level is its amplitude over the square root of two, here about 0.354. The vector's
  // size is halved because Level counts frames, not samples.
  EXPECT_NEAR(Level(a, 0, a.size() / 2), 0.5 / std::sqrt(2.0), 0.02);
  EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(s.event, 0));
  EXPECT_TRUE(s.Notes().empty());

  std::vector<float> b = s.Pull(Frames(0.1));  // into the last quarter second
  EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(s.event, 0));
  std::vector<Note> near = s.Notes();
  ASSERT_EQ(1u, near.size());
  EXPECT_EQ(DWORD(DMUS_NOTIFICATION_SEGALMOSTEND), near[0].option);

  // This pull covers 0.3 to 0.6 seconds, so the tone stops 0.2 seconds into it. The checks at 0.18
  // and 0.21 leave a margin on either side of that point.
  std::vector<float> c = s.Pull(Frames(0.3));
  EXPECT_GT(Level(c, 0, Frames(0.18)), 0.3);
  EXPECT_EQ(0.0, Level(c, Frames(0.21), c.size() / 2));
  EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(s.event, 0));
  std::vector<Note> end = s.Notes();
  ASSERT_EQ(1u, end.size());
  EXPECT_EQ(DWORD(DMUS_NOTIFICATION_SEGEND), end[0].option);
  EXPECT_EQ(seg, end[0].segment);
  EXPECT_EQ(state, end[0].state);
  EXPECT_EQ(S_FALSE, s.perf->IsPlaying(seg, nullptr));
}

TEST_F(DirectMusic, LoopedPrimaryPlaysOnUntilANewPrimaryReplacesIt) {
  IDirectMusicSegment8* loop = s.Load("loop.wav", sf::ConstantWave(22050, 0.1, 0.5f));
  IDirectMusicSegment8* next = s.Load("next.wav", sf::ConstantWave(22050, 1.0, 0.2f));
  IDirectMusicSegment8* effect = s.Load("effect.wav", sf::ConstantWave(22050, 2.0, 0.1f));
  ASSERT_TRUE(loop && next && effect);
  loop->SetRepeats(DMUS_SEG_REPEAT_INFINITE);
  IDirectMusicSegmentState* looping = s.Play(loop, DMUS_SEGF_DEFAULT);
  s.Play(effect, DMUS_SEGF_DEFAULT | DMUS_SEGF_SECONDARY);

  std::vector<float> a = s.Pull(Frames(1.0));  // ten times its length
  // Constant waves simply add: 0.5 from the loop and 0.1 from the effect. Measuring the last tenth
  // shows that the loop is still sounding.
  EXPECT_NEAR(Level(a, Frames(0.9), Frames(1.0)), 0.6, 0.01);
  EXPECT_TRUE(s.Notes().empty());

  s.Play(next, DMUS_SEGF_DEFAULT);
  // Read before any further pull, so the abort must be queued by the play call itself.
  std::vector<Note> notes = s.Notes();
  ASSERT_EQ(1u, notes.size());
  EXPECT_EQ(DWORD(DMUS_NOTIFICATION_SEGABORT), notes[0].option);
  EXPECT_EQ(looping, notes[0].state);
  std::vector<float> b = s.Pull(Frames(0.5));
  // 0.2 + 0.1 = 0.3; the two-second effect is only 1.5 seconds in when this pull ends.
  EXPECT_NEAR(Level(b, 0, b.size() / 2), 0.3, 0.01);  // the new primary beside the secondary
  EXPECT_EQ(S_FALSE, s.perf->IsPlaying(loop, nullptr));
}

TEST_F(DirectMusic, EmptySegmentsEndAtOnceEvenWhenLooped) {
  sf::Track end;
  end.End(0);
  // A wave without frames and a track of zero ticks. Repeating either would never move time
  // forward, so infinite repeats must not keep them alive.
  const sf::Bytes files[] = {sf::ConstantWave(22050, 0.0, 0.5f), sf::Midi(96, {end})};
  for (const sf::Bytes& file : files) {
    IDirectMusicSegment8* seg = s.Load("empty", file);
    ASSERT_TRUE(seg);
    seg->SetRepeats(DMUS_SEG_REPEAT_INFINITE);
    s.Play(seg, DMUS_SEGF_DEFAULT | DMUS_SEGF_SECONDARY);
    s.Pull(256);
    std::vector<Note> notes = s.Notes();
    ASSERT_FALSE(notes.empty());
    // Only the last notification is checked, which leaves room for others before the end.
    EXPECT_EQ(DWORD(DMUS_NOTIFICATION_SEGEND), notes.back().option);
  }
}

TEST_F(DirectMusic, SecondaryStartsOverlapAndStopExSilencesEveryInstance) {
  IDirectMusicSegment8* goal = s.Load("goal.wav", sf::ConstantWave(22050, 1.0, 0.25f));
  ASSERT_TRUE(goal);
  IDirectMusicSegmentState* first = s.Play(goal, DMUS_SEGF_DEFAULT | DMUS_SEGF_SECONDARY);
  std::vector<float> a = s.Pull(Frames(0.2));
  IDirectMusicSegmentState* second = s.Play(goal, DMUS_SEGF_DEFAULT | DMUS_SEGF_SECONDARY);
  EXPECT_NE(first, second);
  std::vector<float> b = s.Pull(Frames(0.2));
  EXPECT_NEAR(Level(a, 0, a.size() / 2), 0.25, 0.005);
  // Two instances of the same segment add up: 0.25 + 0.25.
  EXPECT_NEAR(Level(b, 0, b.size() / 2), 0.5, 0.005);

  // Naming the segment rather than a state stops both instances, and each reports its own abort.
  EXPECT_EQ(S_OK, s.perf->StopEx(goal, 0, 0));
  std::vector<float> c = s.Pull(Frames(0.1));
  EXPECT_EQ(0.0, Level(c, 0, c.size() / 2));
  std::vector<Note> notes = s.Notes();
  ASSERT_EQ(2u, notes.size());
  for (const Note& n : notes) {
    EXPECT_EQ(DWORD(DMUS_NOTIFICATION_SEGABORT), n.option);
    EXPECT_EQ(goal, n.segment);
  }
}

TEST_F(DirectMusic, StopEndsEverythingAndCloseDownEndsThePerformance) {
  IDirectMusicSegment8* crowd = s.Load("crowd.wav", sf::ConstantWave(22050, 0.5, 0.5f));
  IDirectMusicSegment8* horn = s.Load("horn.wav", sf::ConstantWave(22050, 1.0, 0.2f));
  ASSERT_TRUE(crowd && horn);
  crowd->SetRepeats(DMUS_SEG_REPEAT_INFINITE);
  s.Play(crowd, DMUS_SEGF_DEFAULT);
  s.Play(horn, DMUS_SEGF_DEFAULT | DMUS_SEGF_SECONDARY);
  s.Pull(Frames(0.1));
  // Null for both segment and state stops everything, primary and secondary alike.
  EXPECT_EQ(S_OK, s.perf->Stop(nullptr, nullptr, 0, 0));
  EXPECT_EQ(0.0, Level(s.Pull(Frames(0.1)), 0, Frames(0.1)));
  std::vector<Note> notes = s.Notes();
  ASSERT_EQ(2u, notes.size());
  EXPECT_EQ(DWORD(DMUS_NOTIFICATION_SEGABORT), notes[0].option);
  EXPECT_EQ(DWORD(DMUS_NOTIFICATION_SEGABORT), notes[1].option);

  // Stop leaves the performance usable, so this play must succeed; after CloseDown the same
  // request is refused. The horn cut off by CloseDown leaves no notification in the queue.
  s.Play(horn, DMUS_SEGF_DEFAULT);
  EXPECT_EQ(S_OK, s.perf->CloseDown());
  EXPECT_EQ(DMUS_E_NOT_INIT, s.perf->PlaySegmentEx(horn, nullptr, nullptr, 0, 0, nullptr, nullptr, s.path));
  EXPECT_EQ(0.0, Level(s.Pull(Frames(0.1)), 0, Frames(0.1)));
  DMUS_NOTIFICATION_PMSG* m = nullptr;
  EXPECT_EQ(S_FALSE, s.perf->GetNotificationPMsg(&m));
  EXPECT_EQ(nullptr, m);
}

TEST_F(DirectMusic, AudioPathVolumeIsInHundredthsOfADecibel) {
  IDirectMusicSegment8* crowd = s.Load("crowd.wav", sf::ConstantWave(22050, 0.5, 0.5f));
  ASSERT_TRUE(crowd);
  crowd->SetRepeats(DMUS_SEG_REPEAT_INFINITE);
  s.Play(crowd, DMUS_SEGF_DEFAULT);
  // The level at full volume is the reference, so the checks below depend only on the ratio.
  const double full = Level(s.Pull(Frames(0.1)), 0, Frames(0.1));
  struct Case {
    long volume;
    double db;
  };
  // A volume of -1250 means -12.5 dB, a factor of about 0.237. The last case shows the floor:
  // -20000 is held at -96 dB instead of reaching -200, and the output is still not quite zero.
  for (const Case& c : {Case{0, 0.0}, Case{-1250, -12.5}, Case{-2500, -25.0}, Case{-20000, -96.0}}) {
    SCOPED_TRACE(c.volume);
    EXPECT_EQ(S_OK, s.path->SetVolume(c.volume, 0));
    EXPECT_NEAR(c.db, Db(Level(s.Pull(Frames(0.1)), 0, Frames(0.1)) / full), 0.05);
  }
  // A fade reaches its target after its duration and stays there.
  s.path->SetVolume(0, 0);
  // The duration is in milliseconds. The fade runs evenly in decibels, so halfway, at 150 ms, it
  // stands at -12.5 dB; an even fade in amplitude would be near -5.5 dB there.
  s.path->SetVolume(-2500, 300);
  std::vector<float> fade = s.Pull(Frames(0.5));
  EXPECT_NEAR(-12.5, Db(Level(fade, Frames(0.149), Frames(0.151)) / full), 0.2);
  EXPECT_NEAR(-25.0, Db(Level(fade, Frames(0.31), Frames(0.5)) / full), 0.05);
}

// The time from the start of a MIDI segment to its end notification.
double MidiSeconds(Session& s, IDirectMusicSegment8* seg, bool disableTempo, double tempo) {
  // Tells the segment to ignore the tempo events in its own file, and has to be set before it is
  // played.
  if (disableTempo) {
    EXPECT_EQ(S_OK, seg->SetParam(GUID_DisableTempo, 0xFFFF, 0, 0, nullptr));
  }
  s.SendTempo(tempo);
  s.Play(seg, DMUS_SEGF_DEFAULT | DMUS_SEGF_SECONDARY);
  size_t frames = 0;
  for (;;) {
    // Small blocks set the precision: 256 frames are about 5.8 ms at 44100 Hz, within the caller's
    // tolerance of 0.01 seconds.
    s.Pull(256);
    frames += 256;
    for (const Note& n : s.Notes())
      if (n.option == DMUS_NOTIFICATION_SEGEND) return double(frames) / dmusic_hooks::MixRate();
    // Gives up after twenty seconds of audio; -1 then fails the caller's comparison.
    if (frames > Frames(20)) return -1;
  }
}

TEST_F(DirectMusic, MidiPlaysAtTheTempoOfATempoMessage) {
  // Eight quarter notes; the file's own tempo is 240 beats a minute.
  struct Case {
    bool disableTempo;
    double tempo;
    double seconds;
  };
  // Eight beats at 100 a minute last 8 * 60 / 100 = 4.8 seconds, and at 150 they last 3.2. In the
  // last case the file keeps its own tempo, so 240 wins over the message's 150 and gives 2.0.
  for (const Case& c : {Case{true, 100, 4.8}, Case{true, 150, 3.2}, Case{false, 150, 2.0}}) {
    SCOPED_TRACE(testing::Message() << c.disableTempo << " " << c.tempo);
    IDirectMusicSegment8* seg = s.Load("tune.mid", sf::Melody(8, 240));
    ASSERT_TRUE(seg);
    EXPECT_EQ(S_OK, seg->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, nullptr));
    EXPECT_NEAR(c.seconds, MidiSeconds(s, seg, c.disableTempo, c.tempo), 0.01);
  }
}

TEST_F(DirectMusic, MidiIsSynthesisedFromRmidToo) {
  // The MIDI tune needs a soundfont to be heard, so the test is skipped where this one cannot be
  // read.
  if (access("/usr/share/sounds/sf2/default-GM.sf2", R_OK) != 0) GTEST_SKIP() << "no soundfont installed";
  IDirectMusicSegment8* seg = s.Load("tune.rmi", sf::Rmid(sf::Melody(4, 120)));
  ASSERT_TRUE(seg);
  s.Play(seg, DMUS_SEGF_DEFAULT);
  std::vector<float> a = s.Pull(Frames(1.0));
  EXPECT_GT(Level(a, 0, a.size() / 2), 0.01);
}

TEST_F(DirectMusic, MissingSoundFontLeavesMidiSilentWithOneLineEach) {
  dmusic_hooks::SetSoundFontPath(s.dir + "/none.sf2");
  // Capturing starts before loading, so a line printed by either loading or playing is counted.
  testing::internal::CaptureStderr();
  IDirectMusicSegment8* jingle = s.Load("jingle.mid", sf::Melody(2, 120));
  IDirectMusicSegment8* title = s.Load("title.mid", sf::Melody(2, 120));
  ASSERT_TRUE(jingle && title);
  s.Play(jingle, DMUS_SEGF_DEFAULT);
  s.Play(title, DMUS_SEGF_DEFAULT | DMUS_SEGF_SECONDARY);
  s.Play(title, DMUS_SEGF_DEFAULT | DMUS_SEGF_SECONDARY);
  // Two beats at 120 a minute last one second, so 1.2 seconds covers the end of all three plays.
  std::vector<float> a = s.Pull(Frames(1.2));
  const std::string err = testing::internal::GetCapturedStderr();
  dmusic_hooks::SetSoundFontPath("");
  EXPECT_EQ(0.0, Level(a, 0, a.size() / 2));
  // Three plays but two lines: the title is reported once although it is played twice. Silent
  // segments still run their length, hence the three end notifications below.
  EXPECT_EQ(2, std::count(err.begin(), err.end(), '\n')) << err;
  EXPECT_NE(std::string::npos, err.find("jingle.mid"));
  EXPECT_NE(std::string::npos, err.find("title.mid"));
  int ends = 0;
  for (const Note& n : s.Notes()) ends += n.option == DMUS_NOTIFICATION_SEGEND;
  EXPECT_EQ(3, ends);
}

TEST_F(DirectMusic, MissingOrDamagedFilesFailToLoad) {
  using sf::Bytes;
  Bytes wav = sf::ConstantWave(22050, 0.01, 0.5f);
  Bytes mid = sf::Melody(2, 120);
  // Takes its bytes by value, so the good files stay intact for the next case. The order matters
  // because RIFF numbers are little-endian and MIDI numbers big-endian.
  auto patched = [](Bytes b, size_t at, uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i));
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Each case spoils one field. In the wave, offset 20 holds the format tag and channel count
  // together, so writing 1 keeps the tag and zeroes the channels. The data size at 40 is set to
  // the whole file's size, more than the bytes left after the header. In the MIDI file, offset 12
  // holds the division and 18 the first track's length.
  const Case cases[] = {
      {"empty", {}},
      {"riff size past the end", patched(wav, 4, 0x7FFFFFF0, false)},
      {"fmt size past the end", patched(wav, 16, 0xFFFFFFF0, false)},
      {"data size past the end", patched(wav, 40, uint32_t(wav.size()), false)},
      {"no channels", patched(wav, 20, 0x00000001, false)},
      {"truncated wave", Bytes(wav.begin(), wav.begin() + 30)},
      {"header size past the end", patched(mid, 4, 0xFFFFFFFF, true)},
      {"track size past the end", patched(mid, 18, 0x00010000, true)},
      {"zero division", [&] { Bytes b = mid; b[12] = b[13] = 0; return b; }()},
      {"truncated track", Bytes(mid.begin(), mid.end() - 4)},
      {"rmid with an empty data chunk", sf::Rmid({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sf::Write(s.dir + "/bad", c.bytes);
    IDirectMusicSegment8* seg = nullptr;
    EXPECT_EQ(DMUS_E_INVALIDFILE, s.TryLoad("bad", &seg));
    // TryLoad puts a non-null value in the pointer first, so this proves that the failed load
    // cleared it.
    EXPECT_EQ(nullptr, seg);
  }
  IDirectMusicSegment8* seg = nullptr;
  // A missing file has its own error code, distinct from that of a damaged one.
  EXPECT_EQ(DMUS_E_LOADER_FAILEDOPEN, s.TryLoad("wav\\missing.wav", &seg));
  EXPECT_EQ(nullptr, seg);
}

TEST_F(DirectMusic, BackslashNamesAreFoundUnderTheSearchDirectory) {
  std::filesystem::create_directory(s.dir + "/wav");
  sf::Write(s.dir + "/wav/horn.wav", sf::ConstantWave(22050, 0.1, 0.5f));
  IDirectMusicSegment8* seg = nullptr;
  // The name holds one backslash, which must lead into the wav subdirectory. TryLoad does not
  // record the segment, so the test releases it.
  ASSERT_EQ(S_OK, s.TryLoad("wav\\horn.wav", &seg));
  seg->Release();
}

TEST_F(DirectMusic, SegmentsPlayOnlyOnceDownloaded) {
  sf::Write(s.dir + "/quiet.wav", sf::ConstantWave(22050, 0.3, 0.5f));
  IDirectMusicSegment8* seg = nullptr;
  // Load() would download the segment at once, so the test goes through TryLoad and records the
  // segment for release itself.
  ASSERT_EQ(S_OK, s.TryLoad("quiet.wav", &seg));
  s.segments.push_back(seg);
  // Playing before the download still returns S_OK, as Play checks; the segment is merely silent.
  s.Play(seg, DMUS_SEGF_DEFAULT);
  EXPECT_EQ(0.0, Level(s.Pull(Frames(0.1)), 0, Frames(0.1)));
  EXPECT_EQ(S_OK, seg->Download(s.path));
  s.Play(seg, DMUS_SEGF_DEFAULT);
  EXPECT_GT(Level(s.Pull(Frames(0.1)), 0, Frames(0.1)), 0.4);
  EXPECT_EQ(S_OK, seg->Unload(s.path));
  // The single download has been undone by the first Unload, so a second one is refused.
  EXPECT_EQ(DMUS_E_NOT_DOWNLOADED_TO_PORT, seg->Unload(s.path));
}

TEST_F(DirectMusic, MessagesAreFreedOnceAndSendTakesOwnership) {
  DMUS_PMSG* m = nullptr;
  ASSERT_EQ(S_OK, s.perf->AllocPMsg(sizeof(DMUS_TEMPO_PMSG), &m));
  m->dwType = DMUS_PMSGT_TEMPO;
  static_cast<DMUS_TEMPO_PMSG*>(m)->dblTempo = 90;
  EXPECT_EQ(S_OK, s.perf->SendPMsg(m));
  // The message now belongs to the performance. The old pointer is passed only to show that
  // freeing it is refused, as is a second free below.
  EXPECT_EQ(DMUS_E_CANNOT_FREE, s.perf->FreePMsg(m));
  ASSERT_EQ(S_OK, s.perf->AllocPMsg(sizeof(DMUS_PMSG), &m));
  EXPECT_EQ(S_OK, s.perf->FreePMsg(m));
  EXPECT_EQ(DMUS_E_CANNOT_FREE, s.perf->FreePMsg(m));
  // Four bytes cannot hold even the basic message structure.
  EXPECT_EQ(E_INVALIDARG, s.perf->AllocPMsg(4, &m));
}

TEST(DirectMusicDevice, FallsBackToTheDummyDriverWithoutAnAudioDevice) {
  const char* before = std::getenv("SDL_AUDIODRIVER");
  // Copied because setenv may invalidate the pointer from getenv. Afterwards, before is only
  // tested for null, to tell an unset variable from an empty one.
  const std::string saved = before ? before : "";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  {
    // Capture is off, so playback runs on the audio driver in real time and the test waits instead
    // of pulling. The enclosing block destroys the session before the variable is restored.
    Session s(false);
    EXPECT_EQ(S_OK, s.initResult);
    EXPECT_EQ("dummy", dmusic_hooks::AudioDriver());
    IDirectMusicSegment8* seg = s.Load("short.wav", sf::ConstantWave(22050, 0.1, 0.5f));
    ASSERT_TRUE(seg);
    s.Play(seg, DMUS_SEGF_DEFAULT | DMUS_SEGF_SECONDARY);
    bool ended = false;
    // Allows up to fifty waits of 100 ms, five seconds, for a sound of 0.1 seconds. The almost-end
    // notification can signal the event first, so one wakeup may not be enough. The queue is read
    // even after a timeout.
    for (int i = 0; i < 50 && !ended; ++i) {
      WaitForSingleObject(s.event, 100);
      for (const Note& n : s.Notes()) ended = ended || n.option == DMUS_NOTIFICATION_SEGEND;
    }
    EXPECT_TRUE(ended);
    // Closed explicitly so that the driver's release can be checked while the session still
    // exists.
    s.perf->CloseDown();
    EXPECT_EQ("", dmusic_hooks::AudioDriver());
  }
  if (before) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  else unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
