// The loader, segments, segment states and audio paths, and the class registrations.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "internal.h"

// Turns files into segments that a performance can play, and holds the settings playback depends
// on. The loader resolves a path, reads the whole file, decodes it as a wave or else as MIDI, and
// gives the segment that content and a copy of the soundfont path. Settings shared with playback
// are changed under the mixer's mutex. Objects start with one reference, so a creator queries for
// the wanted interface and then releases its own, which also destroys the object if the query
// failed.
extern "C" const int dmusic_LinkClasses = 1;

namespace dmusic {
namespace {

constexpr DWORD kMaxFileSize = 256u << 20;  // larger files are not sound content

// Takes c as one complete code point and spreads its bits over one to four bytes: 0xE9 becomes C3
// A9, and 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | ((c >> 18) & 0x07));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// The whole file, through the kernel's file functions (which also map '\' to '/').
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  const DWORD size = GetFileSize(file, &high);
  // A nonzero high half means 4 GiB or more, so it has to be refused before the low half can be
  // trusted as the size.
  bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= kMaxFileSize;
  if (ok) {
    data.resize(size);
    DWORD got = 0;
    // An empty file succeeds without a read; a read that returns fewer bytes than the size counts
    // as a failure.
    ok = size == 0 || (ReadFile(file, data.data(), size, &got, nullptr) && got == size);
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

std::string Narrow(const WCHAR* text) {
  std::string out;
  // A null text gives an empty string.
  if (text)
    for (; *text; ++text) AppendUtf8(out, uint32_t(*text));
  return out;
}

// ---- Audio path ----

AudioPathImpl::AudioPathImpl(bool capture) : gain_(std::make_shared<PathGain>()) {
  // Must be set before AddGain, after which the audio thread can read it.
  gain_->capture = capture;
  Mixer::Get().AddGain(gain_);
}

// Only the mixer's list entry goes; a voice still sharing the gain keeps it alive.
AudioPathImpl::~AudioPathImpl() { Mixer::Get().RemoveGain(gain_); }

HRESULT AudioPathImpl::QueryInterface(REFIID riid, void** ppv) {
  return Answer(riid, ppv, {&IID_IDirectMusicAudioPath});
}

HRESULT AudioPathImpl::SetVolume(long lVolume, DWORD dwDuration) {
  const double target = std::clamp<long>(lVolume, DMUS_VOLUME_MIN, DMUS_VOLUME_MAX);
  Mixer& mixer = Mixer::Get();
  std::lock_guard lock(mixer.mutex);
  // The duration is in milliseconds, so 500 gives half of kMixRate. The product is taken in 64
  // bits because a long duration would overflow 32.
  const size_t frames = size_t(uint64_t(dwDuration) * kMixRate / 1000);
  gain_->target = target;
  // Too short for a single frame: jump to the target and cancel any ramp still running.
  if (frames == 0) {
    gain_->centibels = target;
    gain_->rampFrames = 0;
  } else {
    // Starts from the current level, so a call in the middle of a ramp bends it without a jump.
    // From 0 to -2000 over 1000 frames is -2 a frame.
    gain_->stepPerFrame = (target - gain_->centibels) / double(frames);
    gain_->rampFrames = frames;
  }
  return S_OK;
}

// ---- Segment ----

SegmentImpl::SegmentImpl(std::shared_ptr<const SegmentContent> content, std::string soundFont)
    : content_(std::move(content)), soundFont_(std::move(soundFont)) {
  // Only MIDI needs a soundfont. Clearing the path makes MakeSynth return null at once, so a
  // missing file is reported here and not again for each instance.
  if (content_->midi && access(soundFont_.c_str(), R_OK) != 0) {
    OutputDebugStringA(("dmusic: no soundfont at " + soundFont_ + ", " + content_->name + " plays silently").c_str());
    soundFontReported_ = true;
    soundFont_.clear();
  }
}

HRESULT SegmentImpl::QueryInterface(REFIID riid, void** ppv) {
  return Answer(riid, ppv, {&IID_IDirectMusicSegment, &IID_IDirectMusicSegment8});
}

HRESULT SegmentImpl::SetRepeats(DWORD dwRepeats) {
  std::lock_guard lock(Mixer::Get().mutex);
  // A voice counts down its own repeatsLeft, so instances already playing are not affected.
  repeats_ = dwRepeats;
  return S_OK;
}

HRESULT SegmentImpl::SetParam(REFGUID rguidType, DWORD, DWORD, MUSIC_TIME, void*) {
  // Both parameters belong to the tracks of a MIDI file; a wave segment has none.
  if (!content_->midi) return DMUS_E_SET_UNSUPPORTED;
  std::lock_guard lock(Mixer::Get().mutex);
  // Each GUID only switches its flag on, and the data pointer is ignored. Voices carry their own
  // tempoDisabled, so a playing one does not change.
  if (rguidType == GUID_StandardMIDIFile) standardMidi_ = true;
  else if (rguidType == GUID_DisableTempo) tempoDisabled_ = true;
  else return DMUS_E_SET_UNSUPPORTED;
  return S_OK;
}

namespace {

// An audio path or a performance: the two things a segment downloads to.
bool IsDownloadTarget(IUnknown* target) {
  // A null pointer fails both casts, so it is refused like a foreign object.
  return dynamic_cast<AudioPathImpl*>(target) || dynamic_cast<PerformanceImpl*>(target);
}

}  // namespace

HRESULT SegmentImpl::Download(IUnknown* pAudioPath) {
  if (!IsDownloadTarget(pAudioPath)) return E_INVALIDARG;
  std::lock_guard lock(Mixer::Get().mutex);
  // The pointer serves as identity only and no reference is taken. Repeated downloads to one
  // target are each recorded.
  downloads_.insert(pAudioPath);
  return S_OK;
}

HRESULT SegmentImpl::Unload(IUnknown* pAudioPath) {
  if (!IsDownloadTarget(pAudioPath)) return E_INVALIDARG;
  std::lock_guard lock(Mixer::Get().mutex);
  auto it = downloads_.find(pAudioPath);
  if (it == downloads_.end()) return DMUS_E_NOT_DOWNLOADED_TO_PORT;
  // Erasing by iterator removes one entry, where erasing by value would remove them all. After two
  // downloads and one unload the segment still counts as downloaded.
  downloads_.erase(it);
  return S_OK;
}

// Each call loads the soundfont into a new synthesiser, so instances do not share channels or
// notes. A failed load is tried again next time, but reported once.
std::unique_ptr<Synth> SegmentImpl::MakeSynth() {
  if (soundFont_.empty()) return nullptr;
  std::unique_ptr<Synth> synth = Synth::Create(soundFont_);
  if (!synth && !soundFontReported_) {
    OutputDebugStringA(("dmusic: soundfont " + soundFont_ + " unusable, " + content_->name + " plays silently").c_str());
    soundFontReported_ = true;
  }
  return synth;
}

// ---- Segment state ----

SegmentStateImpl::SegmentStateImpl(SegmentImpl* segment) : segment_(segment) { segment_->AddRef(); }

// Gives back the reference taken in the constructor, which kept the segment alive for as long as
// its state.
SegmentStateImpl::~SegmentStateImpl() { segment_->Release(); }

HRESULT SegmentStateImpl::QueryInterface(REFIID riid, void** ppv) {
  return Answer(riid, ppv, {&IID_IDirectMusicSegmentState, &IID_IDirectMusicSegmentState8});
}

HRESULT SegmentStateImpl::GetSegment(IDirectMusicSegment** ppSegment) {
  if (!ppSegment) return E_POINTER;
  // The caller receives its own reference and has to release it.
  segment_->AddRef();
  *ppSegment = segment_;
  return S_OK;
}

// ---- Loader ----

HRESULT LoaderImpl::QueryInterface(REFIID riid, void** ppv) {
  return Answer(riid, ppv, {&IID_IDirectMusicLoader, &IID_IDirectMusicLoader8});
}

// One directory serves all classes, and each call replaces the last. A null path leaves it
// unchanged.
HRESULT LoaderImpl::SetSearchDirectory(REFGUID, WCHAR* pwzPath, BOOL) {
  if (!pwzPath) return E_POINTER;
  directory_ = Narrow(pwzPath);
  return S_OK;
}

HRESULT LoaderImpl::LoadObjectFromFile(REFGUID rguidClassID, REFIID iidInterfaceID, WCHAR* pwzFilePath,
                                       void** ppObject) {
  if (!ppObject || !pwzFilePath) return E_POINTER;
  *ppObject = nullptr;
  if (rguidClassID != CLSID_DirectMusicSegment) return DMUS_E_LOADER_NOCLASSID;
  std::string name = Narrow(pwzFilePath);
  std::string path = name;
  const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
  // With directory "data", "music/a.mid" becomes "data/music/a.mid". A leading slash or backslash
  // bypasses the directory.
  if (!absolute && !directory_.empty()) path = directory_ + "/" + path;

  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, data)) return DMUS_E_LOADER_FAILEDOPEN;
  auto content = std::make_shared<SegmentContent>();
  content->name = name;
  auto wave = std::make_shared<WaveContent>();
  auto midi = std::make_shared<MidiContent>();
  // Exactly one of wave and midi ends up set. Voices depend on this, as they take content without
  // a wave to be MIDI.
  if (DecodeWave(data.data(), data.size(), *wave)) content->wave = std::move(wave);
  else if (DecodeMidi(data.data(), data.size(), *midi)) content->midi = std::move(midi);
  else return DMUS_E_INVALIDFILE;

  std::string soundFont;
  {
    // Copied under the mutex, since SetSoundFontPath may replace the string from another thread.
    std::lock_guard lock(Mixer::Get().mutex);
    soundFont = Mixer::Get().soundFont;
  }
  auto* segment = new SegmentImpl(std::move(content), std::move(soundFont));
  const HRESULT hr = segment->QueryInterface(iidInterfaceID, ppObject);
  segment->Release();
  return hr;
}

// ---- Class registrations ----

namespace {

template <class T>
HRESULT Create(REFIID riid, void** ppv) {
  T* object = new T;
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

}  // namespace
}  // namespace dmusic

// These two classes are created by class ID; segments come from LoadObjectFromFile instead.
COM_REGISTER_CLASS(DirectMusicLoader, CLSID_DirectMusicLoader, dmusic::Create<dmusic::LoaderImpl>)
COM_REGISTER_CLASS(DirectMusicPerformance, CLSID_DirectMusicPerformance, dmusic::Create<dmusic::PerformanceImpl>)
