// The objects behind the DirectMusic interfaces and the mixer they share.
//
// One mutex (Mixer::mutex) guards everything the audio thread touches: the voices,
// the audio path gains and every performance's notification queue. Voices end on the
// audio thread but are destroyed on the main thread (Performance::Reap), so that
// synthesisers and the last references of COM objects never go away mid-mix.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <dmusici.h>

#include "content.h"

namespace dmusic {

class PerformanceImpl;
class SegmentImpl;
class SegmentStateImpl;
class AudioPathImpl;

// Reference counting shared by every object of the layer.
template <class Derived, class Interface>
class ComObject : public Interface {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Answers IUnknown and the listed interfaces with this object.
  HRESULT Answer(REFIID riid, void** ppv, std::initializer_list<const IID*> iids) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    bool known = riid == IID_IUnknown;
    for (const IID* iid : iids) known = known || riid == *iid;
    if (!known) return E_NOINTERFACE;
    *ppv = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// The volume of an audio path, ramped frame by frame towards its target.
struct PathGain {
  bool capture = false;    // belongs to a performance that mixes only when pulled
  double centibels = 0.0;  // hundredths of a decibel
  double target = 0.0;
  double stepPerFrame = 0.0;
  size_t rampFrames = 0;
  double Amplitude() const;
  double AfterFrames(size_t frames) const;  // centibels after `frames` more frames
  void Advance(size_t frames);
};

// A FluidSynth synthesiser of one playing MIDI instance.
class Synth {
 public:
  static std::unique_ptr<Synth> Create(const std::string& soundFont);
  ~Synth();
  void Dispatch(const MidiEvent& ev, const MidiContent& midi);
  void Render(float* left, float* right, int frames);

 private:
  Synth() = default;
  void* settings_ = nullptr;
  void* synth_ = nullptr;
};

// One playing instance of a segment.
struct Voice {
  PerformanceImpl* perf = nullptr;
  SegmentStateImpl* state = nullptr;  // a reference held by the voice
  std::shared_ptr<const SegmentContent> content;
  std::shared_ptr<PathGain> gain;
  AudioPathImpl* path = nullptr;  // identity only, never dereferenced
  bool primary = false;
  bool infinite = false;
  uint32_t repeatsLeft = 0;
  bool audible = true;
  bool almostEndSent = false;
  bool done = false;
  // Wave playback.
  size_t frame = 0;
  // MIDI playback.
  std::unique_ptr<Synth> synth;
  size_t nextEvent = 0;
  double tick = 0.0;
  double usPerQuarter = 500000.0;
  bool tempoDisabled = false;

  ~Voice();
  // Adds `frames` frames into out (interleaved stereo) at amplitudes a0..a1; true when
  // the last repeat ended within them.
  bool Mix(float* out, size_t frames, double a0, double a1, float* scratch);

 private:
  double SecondsPerTick() const;
  size_t MixWave(float* out, size_t frames, double a0, double da);
  size_t MixMidi(float* out, size_t frames, double a0, double da, float* scratch);
  bool Rewind();  // at the end of one pass: true to play another
};

inline constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";

class Mixer {
 public:
  static Mixer& Get();
  ~Mixer();  // closes a device left open, before the audio thread could mix into freed state
  std::recursive_mutex mutex;

  // A performance that mixes on the device (false) or only when the test pulls (true).
  HRESULT Attach(PerformanceImpl* perf, bool capture);
  void Detach(PerformanceImpl* perf, bool capture);  // its voices end without notifications
  void AddVoice(std::unique_ptr<Voice> voice);
  // Ends every matching voice of perf, with or without an abort notification.
  void EndVoices(PerformanceImpl* perf, const std::function<bool(const Voice&)>& match, bool notify);
  bool AnyVoice(PerformanceImpl* perf, const std::function<bool(const Voice&)>& match);
  void AddGain(const std::shared_ptr<PathGain>& gain);
  void RemoveGain(const std::shared_ptr<PathGain>& gain);

  void Mix(float* out, size_t frames, bool capture);  // with mutex held
  std::string driver;                                 // of the open device
  bool captureMode = false;
  std::string soundFont = kDefaultSoundFont;

 private:
  bool OpenDevice();  // without the mutex held
  void Sweep();  // hands ended voices back to their performances
  std::vector<PerformanceImpl*> perfs_;
  std::vector<std::unique_ptr<Voice>> voices_;
  std::vector<std::shared_ptr<PathGain>> gains_;
  std::vector<float> scratch_;
  int deviceUsers_ = 0;
  uint32_t device_ = 0;
};

class AudioPathImpl final : public ComObject<AudioPathImpl, IDirectMusicAudioPath> {
 public:
  explicit AudioPathImpl(bool capture);
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE SetVolume(long lVolume, DWORD dwDuration) override;
  const std::shared_ptr<PathGain>& gain() const { return gain_; }

 private:
  ~AudioPathImpl() override;
  std::shared_ptr<PathGain> gain_;
};

class SegmentImpl final : public ComObject<SegmentImpl, IDirectMusicSegment8> {
 public:
  SegmentImpl(std::shared_ptr<const SegmentContent> content, std::string soundFont);
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE SetRepeats(DWORD dwRepeats) override;
  HRESULT STDMETHODCALLTYPE SetParam(REFGUID rguidType, DWORD dwGroupBits, DWORD dwIndex, MUSIC_TIME mtTime,
                                     void* pParam) override;
  HRESULT STDMETHODCALLTYPE Download(IUnknown* pAudioPath) override;
  HRESULT STDMETHODCALLTYPE Unload(IUnknown* pAudioPath) override;

  const std::shared_ptr<const SegmentContent>& content() const { return content_; }
  DWORD repeats() const { return repeats_; }
  bool tempoDisabled() const { return tempoDisabled_; }
  bool downloaded() const { return !downloads_.empty(); }
  // A synthesiser for a new MIDI instance, or null (silent) with one debug line per segment.
  std::unique_ptr<Synth> MakeSynth();

 private:
  ~SegmentImpl() override = default;
  std::shared_ptr<const SegmentContent> content_;
  std::string soundFont_;
  bool soundFontReported_ = false;
  DWORD repeats_ = 0;
  bool tempoDisabled_ = false;
  bool standardMidi_ = false;
  std::multiset<IUnknown*> downloads_;
};

class SegmentStateImpl final : public ComObject<SegmentStateImpl, IDirectMusicSegmentState8> {
 public:
  explicit SegmentStateImpl(SegmentImpl* segment);
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE GetSegment(IDirectMusicSegment** ppSegment) override;
  SegmentImpl* segment() const { return segment_; }

 private:
  ~SegmentStateImpl() override;
  SegmentImpl* segment_;
};

class LoaderImpl final : public ComObject<LoaderImpl, IDirectMusicLoader8> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE SetSearchDirectory(REFGUID rguidClass, WCHAR* pwzPath, BOOL fClear) override;
  HRESULT STDMETHODCALLTYPE LoadObjectFromFile(REFGUID rguidClassID, REFIID iidInterfaceID, WCHAR* pwzFilePath,
                                               void** ppObject) override;

 private:
  ~LoaderImpl() override = default;
  std::string directory_;
};

class PerformanceImpl final : public ComObject<PerformanceImpl, IDirectMusicPerformance8> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE Stop(IDirectMusicSegment* pSegment, IDirectMusicSegmentState* pSegmentState,
                                 MUSIC_TIME mtTime, DWORD dwFlags) override;
  HRESULT STDMETHODCALLTYPE IsPlaying(IDirectMusicSegment* pSegment, IDirectMusicSegmentState* pSegState) override;
  HRESULT STDMETHODCALLTYPE CloseDown() override;
  HRESULT STDMETHODCALLTYPE SendPMsg(DMUS_PMSG* pPMSG) override;
  HRESULT STDMETHODCALLTYPE AllocPMsg(ULONG cb, DMUS_PMSG** ppPMSG) override;
  HRESULT STDMETHODCALLTYPE FreePMsg(DMUS_PMSG* pPMSG) override;
  HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE hNotification, REFERENCE_TIME rtMinimum) override;
  HRESULT STDMETHODCALLTYPE GetNotificationPMsg(DMUS_NOTIFICATION_PMSG** ppNotificationPMsg) override;
  HRESULT STDMETHODCALLTYPE AddNotificationType(REFGUID rguidNotificationType) override;
  HRESULT STDMETHODCALLTYPE InitAudio(IDirectMusic** ppDirectMusic, IDirectSound** ppDirectSound, HWND hWnd,
                                      DWORD dwDefaultPathType, DWORD dwPChannelCount, DWORD dwFlags,
                                      DMUS_AUDIOPARAMS* pParams) override;
  HRESULT STDMETHODCALLTYPE PlaySegmentEx(IUnknown* pSource, WCHAR* pwzSegmentName, IUnknown* pTransition,
                                          DWORD dwFlags, LONGLONG i64StartTime,
                                          IDirectMusicSegmentState** ppSegmentState, IUnknown* pFrom,
                                          IUnknown* pAudioPath) override;
  HRESULT STDMETHODCALLTYPE StopEx(IUnknown* pObjectToStop, LONGLONG i64StopTime, DWORD dwFlags) override;
  HRESULT STDMETHODCALLTYPE CreateStandardAudioPath(DWORD dwType, DWORD dwPChannelCount, BOOL fActivate,
                                                    IDirectMusicAudioPath** ppNewPath) override;

  // Called by the mixer with its mutex held.
  void Notify(SegmentStateImpl* state, DWORD option);
  void Retire(std::unique_ptr<Voice> voice) { retired_.push_back(std::move(voice)); }
  void Advance(size_t frames) { frames_ += frames; }
  double tempo() const { return tempo_; }
  bool capture() const { return capture_; }
  AudioPathImpl* defaultPath() const { return defaultPath_; }

 private:
  ~PerformanceImpl() override;
  DMUS_PMSG* NewPMsg(ULONG cb);
  void Reap();  // destroys ended voices, outside the mixer's mutex
  void StopWhere(const std::function<bool(const Voice&)>& match);

  bool initialised_ = false;
  bool closed_ = false;
  bool capture_ = false;
  bool segmentNotifications_ = false;
  HANDLE event_ = nullptr;
  double tempo_ = 120.0;
  size_t frames_ = 0;
  AudioPathImpl* defaultPath_ = nullptr;
  std::deque<DMUS_NOTIFICATION_PMSG*> queue_;
  std::set<DMUS_PMSG*> messages_;  // allocated and not yet freed
  std::vector<std::unique_ptr<Voice>> retired_;
};

// UTF-8 of a wide string.
std::string Narrow(const WCHAR* text);

}  // namespace dmusic
