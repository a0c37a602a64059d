// The performance: plays segments as voices of the mixer, stops them, and queues the
// notifications and performance messages.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "internal.h"

namespace dmusic {
namespace {

// Turns segments into mixer voices, stops them again and hands notifications to the caller.
// PlaySegmentEx prepares a Voice and gives it to the shared Mixer; ended voices wait in retired_
// until Reap destroys them. Message blocks are tracked in messages_ from NewPMsg to FreePMsg, and
// notifications also wait in queue_ until GetNotificationPMsg takes them. The mixer's mutex guards
// the queue, the message set and the tempo. InitAudio must succeed before anything plays, and
// CloseDown is final.
bool ValidPathType(DWORD type) {
  return type == DMUS_APATH_SHARED_STEREOPLUSREVERB || type == DMUS_APATH_DYNAMIC_3D ||
         type == DMUS_APATH_DYNAMIC_MONO || type == DMUS_APATH_DYNAMIC_STEREO;
}

// Every message block is large enough for any message kind, whatever size was asked.
constexpr size_t kMessageBlock = std::max(sizeof(DMUS_TEMPO_PMSG), sizeof(DMUS_NOTIFICATION_PMSG));

}  // namespace

PerformanceImpl::~PerformanceImpl() {
  if (initialised_ && !closed_) CloseDown();
  // What is left are blocks the caller never sent or freed, including notifications it took. They
  // are freed directly because FreePMsg would erase from the set while this loop walks it.
  for (DMUS_PMSG* m : messages_) {
    if (m->punkUser) m->punkUser->Release();
    std::free(m);
  }
}

HRESULT PerformanceImpl::QueryInterface(REFIID riid, void** ppv) {
  return Answer(riid, ppv, {&IID_IDirectMusicPerformance, &IID_IDirectMusicPerformance8});
}

void PerformanceImpl::Reap() {
  // Declared outside the locked scope, so the voices are destroyed only after the mutex is
  // released; under the lock there is just a swap.
  std::vector<std::unique_ptr<Voice>> ended;
  {
    std::lock_guard lock(Mixer::Get().mutex);
    ended.swap(retired_);
  }
}

HRESULT PerformanceImpl::InitAudio(IDirectMusic** ppDirectMusic, IDirectSound** ppDirectSound, HWND,
                                   DWORD dwDefaultPathType, DWORD, DWORD, DMUS_AUDIOPARAMS* pParams) {
  // initialised_ stays set after CloseDown, so a closed performance cannot be opened again.
  if (initialised_) return DMUS_E_ALREADY_INITED;
  if (ppDirectMusic || ppDirectSound || pParams) return E_NOTIMPL;
  // Zero means no default path; PlaySegmentEx then needs an explicit one and otherwise answers
  // DMUS_E_NO_AUDIOPATH.
  if (dwDefaultPathType != 0 && !ValidPathType(dwDefaultPathType)) return E_INVALIDARG;
  Mixer& mixer = Mixer::Get();
  {
    std::lock_guard lock(mixer.mutex);
    // Kept for the object's life, so that CloseDown detaches with the same mode that was attached,
    // even if the mixer's mode changes meanwhile.
    capture_ = mixer.captureMode;
  }
  const HRESULT hr = mixer.Attach(this, capture_);
  if (FAILED(hr)) return hr;
  initialised_ = true;
  if (dwDefaultPathType != 0) defaultPath_ = new AudioPathImpl(capture_);
  return S_OK;
}

HRESULT PerformanceImpl::CreateStandardAudioPath(DWORD dwType, DWORD, BOOL, IDirectMusicAudioPath** ppNewPath) {
  if (!ppNewPath) return E_POINTER;
  *ppNewPath = nullptr;
  if (!initialised_ || closed_) return DMUS_E_NOT_INIT;
  if (!ValidPathType(dwType)) return E_INVALIDARG;
  *ppNewPath = new AudioPathImpl(capture_);
  return S_OK;
}

HRESULT PerformanceImpl::PlaySegmentEx(IUnknown* pSource, WCHAR*, IUnknown*, DWORD dwFlags, LONGLONG,
                                       IDirectMusicSegmentState** ppSegmentState, IUnknown*, IUnknown* pAudioPath) {
  Reap();
  if (ppSegmentState) *ppSegmentState = nullptr;
  if (!initialised_ || closed_) return DMUS_E_NOT_INIT;
  if (!pSource) return E_POINTER;
  auto* segment = dynamic_cast<SegmentImpl*>(pSource);
  if (!segment) return E_INVALIDARG;
  // A given path of a foreign class yields null here and becomes E_INVALIDARG; it does not fall
  // back to the default path.
  AudioPathImpl* path = pAudioPath ? dynamic_cast<AudioPathImpl*>(pAudioPath) : defaultPath_;
  if (!path) return pAudioPath ? E_INVALIDARG : DMUS_E_NO_AUDIOPATH;

  auto voice = std::make_unique<Voice>();
  voice->perf = this;
  voice->state = new SegmentStateImpl(segment);
  voice->content = segment->content();
  voice->gain = path->gain();
  voice->path = path;
  voice->primary = !(dwFlags & DMUS_SEGF_SECONDARY);
  Mixer& mixer = Mixer::Get();
  {
    std::lock_guard lock(mixer.mutex);
    // A segment with 3 repeats gives infinite false and repeatsLeft 3; DMUS_SEG_REPEAT_INFINITE
    // gives infinite true and repeatsLeft 0, so 0 alone does not tell the two cases apart.
    voice->infinite = segment->repeats() == DMUS_SEG_REPEAT_INFINITE;
    voice->repeatsLeft = voice->infinite ? 0 : segment->repeats();
    voice->tempoDisabled = segment->tempoDisabled();
    voice->audible = segment->downloaded();
  }
  // A new synthesiser takes a while: made outside the mixer's mutex.
  if (voice->content->midi && voice->audible) voice->synth = segment->MakeSynth();
  if (ppSegmentState) {
    // This is the caller's own reference. It must be taken before AddVoice, since the move leaves
    // voice empty.
    voice->state->AddRef();
    *ppSegmentState = voice->state;
  }
  {
    std::lock_guard lock(mixer.mutex);
    // The old primary voices end and the new one starts under one hold of the mutex, so no other
    // holder of it sees both or neither. A secondary segment leaves the others playing.
    if (voice->primary) mixer.EndVoices(this, [](const Voice& v) { return v.primary; }, true);
    mixer.AddVoice(std::move(voice));
  }
  Reap();
  return S_OK;
}

void PerformanceImpl::StopWhere(const std::function<bool(const Voice&)>& match) {
  Mixer::Get().EndVoices(this, match, true);
  Reap();
}

HRESULT PerformanceImpl::StopEx(IUnknown* pObjectToStop, LONGLONG, DWORD) {
  if (!initialised_ || closed_) return DMUS_E_NOT_INIT;
  // No object means every voice of this performance.
  if (!pObjectToStop) {
    StopWhere([](const Voice&) { return true; });
  } else if (auto* segment = dynamic_cast<SegmentImpl*>(pObjectToStop)) {
    // Matches by segment, so if it was started twice both voices stop; a segment state matches
    // only its own.
    StopWhere([segment](const Voice& v) { return v.state->segment() == segment; });
  } else if (auto* state = dynamic_cast<SegmentStateImpl*>(pObjectToStop)) {
    StopWhere([state](const Voice& v) { return v.state == state; });
  } else if (auto* path = dynamic_cast<AudioPathImpl*>(pObjectToStop)) {
    StopWhere([path](const Voice& v) { return v.path == path; });
  } else {
    return E_INVALIDARG;
  }
  // Also the answer when no voice matched.
  return S_OK;
}

HRESULT PerformanceImpl::Stop(IDirectMusicSegment* pSegment, IDirectMusicSegmentState* pSegmentState, MUSIC_TIME,
                              DWORD) {
  if (!initialised_ || closed_) return DMUS_E_NOT_INIT;
  // The state wins when both are given. With both null, StopEx receives null and stops everything.
  if (pSegmentState) return StopEx(pSegmentState, 0, 0);
  return StopEx(pSegment, 0, 0);
}

HRESULT PerformanceImpl::IsPlaying(IDirectMusicSegment* pSegment, IDirectMusicSegmentState* pSegState) {
  if (!pSegment && !pSegState) return E_POINTER;
  if (!initialised_ || closed_) return DMUS_E_NOT_INIT;
  auto* segment = dynamic_cast<SegmentImpl*>(pSegment);
  auto* state = dynamic_cast<SegmentStateImpl*>(pSegState);
  const bool playing = Mixer::Get().AnyVoice(this, [&](const Voice& v) {
    return pSegState ? v.state == state : v.state->segment() == segment;
  });
  return playing ? S_OK : S_FALSE;
}

HRESULT PerformanceImpl::CloseDown() {
  if (!initialised_ || closed_) return S_OK;
  closed_ = true;
  Mixer& mixer = Mixer::Get();
  // Detaching comes before the queue is emptied: a notification queued after that would stay
  // behind in queue_.
  mixer.Detach(this, capture_);
  std::vector<DMUS_PMSG*> pending;
  {
    std::lock_guard lock(mixer.mutex);
    // Only the pointers are copied under the lock. The blocks remain in messages_, which FreePMsg
    // requires before it accepts them.
    pending.assign(queue_.begin(), queue_.end());
    queue_.clear();
  }
  for (DMUS_PMSG* m : pending) FreePMsg(m);
  Reap();
  if (defaultPath_) {
    defaultPath_->Release();
    defaultPath_ = nullptr;
  }
  return S_OK;
}

// Takes no lock itself: callers must hold the mixer's mutex, because messages_ changes here.
DMUS_PMSG* PerformanceImpl::NewPMsg(ULONG cb) {
  // Zeroed memory leaves punkUser null, which FreePMsg and the destructor rely on when the caller
  // never sets it.
  auto* m = static_cast<DMUS_PMSG*>(std::calloc(1, std::max<size_t>(cb, kMessageBlock)));
  if (!m) return nullptr;
  m->dwSize = cb;
  messages_.insert(m);
  return m;
}

HRESULT PerformanceImpl::AllocPMsg(ULONG cb, DMUS_PMSG** ppPMSG) {
  if (!ppPMSG) return E_POINTER;
  *ppPMSG = nullptr;
  if (cb < sizeof(DMUS_PMSG)) return E_INVALIDARG;
  std::lock_guard lock(Mixer::Get().mutex);
  *ppPMSG = NewPMsg(cb);
  return *ppPMSG ? S_OK : E_OUTOFMEMORY;
}

HRESULT PerformanceImpl::FreePMsg(DMUS_PMSG* pPMSG) {
  if (!pPMSG) return E_POINTER;
  IUnknown* user = nullptr;
  {
    std::lock_guard lock(Mixer::Get().mutex);
    if (messages_.erase(pPMSG) == 0) return DMUS_E_CANNOT_FREE;  // not ours, or freed already
    // Read before the block is freed, and released after the lock is dropped, since the last
    // Release may run a destructor.
    user = pPMSG->punkUser;
    std::free(pPMSG);
  }
  if (user) user->Release();
  return S_OK;
}

HRESULT PerformanceImpl::SendPMsg(DMUS_PMSG* pPMSG) {
  if (!pPMSG) return E_POINTER;
  {
    std::lock_guard lock(Mixer::Get().mutex);
    // Checked before any field is read, so an unknown or already freed pointer is not
    // dereferenced.
    if (!messages_.count(pPMSG)) return E_INVALIDARG;
    if (pPMSG->dwType == DMUS_PMSGT_TEMPO) {
      // The cast holds even for a block allocated with a smaller cb, because NewPMsg makes each
      // one at least kMessageBlock bytes.
      const double tempo = static_cast<DMUS_TEMPO_PMSG*>(pPMSG)->dblTempo;
      // A NaN or infinite tempo leaves the old one in place; the message is still consumed.
      if (std::isfinite(tempo)) tempo_ = std::clamp<double>(tempo, DMUS_TEMPO_MIN, DMUS_TEMPO_MAX);
    }
  }
  return FreePMsg(pPMSG);  // handled at once: the performance owned it
}

HRESULT PerformanceImpl::SetNotificationHandle(HANDLE hNotification, REFERENCE_TIME) {
  std::lock_guard lock(Mixer::Get().mutex);
  event_ = hNotification;
  return S_OK;
}

HRESULT PerformanceImpl::AddNotificationType(REFGUID rguidNotificationType) {
  if (rguidNotificationType != GUID_NOTIFICATION_SEGMENT) return DMUS_E_TYPE_UNSUPPORTED;
  std::lock_guard lock(Mixer::Get().mutex);
  segmentNotifications_ = true;
  return S_OK;
}

HRESULT PerformanceImpl::GetNotificationPMsg(DMUS_NOTIFICATION_PMSG** ppNotificationPMsg) {
  if (!ppNotificationPMsg) return E_POINTER;
  Reap();
  std::lock_guard lock(Mixer::Get().mutex);
  if (queue_.empty()) {
    *ppNotificationPMsg = nullptr;
    return S_FALSE;
  }
  *ppNotificationPMsg = queue_.front();
  // The block stays in messages_: the caller now has to pass it to FreePMsg, or it lives until the
  // destructor.
  queue_.pop_front();
  return S_OK;
}

// Changes queue_ and messages_ without locking, so the caller must hold the mixer's mutex.
void PerformanceImpl::Notify(SegmentStateImpl* state, DWORD option) {
  if (!segmentNotifications_) return;
  auto* m = static_cast<DMUS_NOTIFICATION_PMSG*>(NewPMsg(sizeof(DMUS_NOTIFICATION_PMSG)));
  if (!m) return;
  // Frames become units of 100 ns: frames_ equal to kMixRate gives 10000000, one second.
  // Multiplying before dividing keeps fractions of a second.
  m->rtTime = REFERENCE_TIME(frames_ * 10000000ull / kMixRate);
  m->dwFlags = DMUS_PMSGF_REFTIME;
  m->dwType = DMUS_PMSGT_NOTIFICATION;
  m->guidNotificationType = GUID_NOTIFICATION_SEGMENT;
  m->dwNotificationOption = option;
  // The message's own reference, given back by FreePMsg or the destructor.
  state->AddRef();
  m->punkUser = static_cast<IDirectMusicSegmentState8*>(state);
  queue_.push_back(m);
  // Signalled after the push, so a thread that wakes finds the message in the queue.
  if (event_) SetEvent(event_);
}

}  // namespace dmusic
