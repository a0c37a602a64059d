// The DirectMusic 8 stand-in: loader, segments, segment states, performance, audio
// paths and performance messages, as the game uses them.
//
// Everything plays on one stereo mix. Wave files and standard MIDI files are loaded
// as segments; MIDI segments are synthesised with a General MIDI soundfont. Times
// given to PlaySegmentEx, StopEx and Stop are always taken as "now", and a tempo
// message takes effect when it is sent.
#pragma once

#include <objbase.h>
#include <windows.h>

// Every program that uses these interfaces links the layer's class registrations.
extern "C" const int dmusic_LinkClasses;
[[gnu::used]] static const int* const dmusic_LinkClassesRef = &dmusic_LinkClasses;

typedef LONG MUSIC_TIME;
typedef LONGLONG REFERENCE_TIME;

// Facility of the layer's own result codes.
#define MAKE_DMHRESULTERROR(code) MAKE_HRESULT(1, 0x878, code)
#define DMUS_E_NOT_INIT MAKE_DMHRESULTERROR(0x0101)
#define DMUS_E_ALREADY_INITED MAKE_DMHRESULTERROR(0x0102)
#define DMUS_E_TYPE_UNSUPPORTED MAKE_DMHRESULTERROR(0x0103)
#define DMUS_E_SET_UNSUPPORTED MAKE_DMHRESULTERROR(0x0104)
#define DMUS_E_NOT_DOWNLOADED_TO_PORT MAKE_DMHRESULTERROR(0x0105)
#define DMUS_E_NO_AUDIOPATH MAKE_DMHRESULTERROR(0x0106)
#define DMUS_E_CANNOT_FREE MAKE_DMHRESULTERROR(0x0107)
#define DMUS_E_LOADER_FAILEDOPEN MAKE_DMHRESULTERROR(0x0170)
#define DMUS_E_LOADER_FORMATNOTSUPPORTED MAKE_DMHRESULTERROR(0x0171)
#define DMUS_E_LOADER_NOCLASSID MAKE_DMHRESULTERROR(0x0172)
#define DMUS_E_INVALIDFILE MAKE_DMHRESULTERROR(0x0173)

// Class and interface identifiers.
DEFINE_GUID(CLSID_DirectMusicLoader, 0x5c1f3a21, 0x7d0e, 0x4b6a, 0x9e, 0x41, 0x0b, 0x6d, 0x2a, 0x77, 0x10, 0x01);
DEFINE_GUID(CLSID_DirectMusicPerformance, 0x5c1f3a21, 0x7d0e, 0x4b6a, 0x9e, 0x41, 0x0b, 0x6d, 0x2a, 0x77, 0x10, 0x02);
DEFINE_GUID(CLSID_DirectMusicSegment, 0x5c1f3a21, 0x7d0e, 0x4b6a, 0x9e, 0x41, 0x0b, 0x6d, 0x2a, 0x77, 0x10, 0x03);
DEFINE_GUID(IID_IDirectMusicLoader, 0x5c1f3a21, 0x7d0e, 0x4b6a, 0x9e, 0x41, 0x0b, 0x6d, 0x2a, 0x77, 0x20, 0x01);
DEFINE_GUID(IID_IDirectMusicLoader8, 0x5c1f3a21, 0x7d0e, 0x4b6a, 0x9e, 0x41, 0x0b, 0x6d, 0x2a, 0x77, 0x20, 0x02);
DEFINE_GUID(IID_IDirectMusicPerformance, 0x5c1f3a21, 0x7d0e, 0x4b6a, 0x9e, 0x41, 0x0b, 0x6d, 0x2a, 0x77, 0x20, 0x03);
DEFINE_GUID(IID_IDirectMusicPerformance8, 0x5c1f3a21, 0x7d0e, 0x4b6a, 0x9e, 0x41, 0x0b, 0x6d, 0x2a, 0x77, 0x20, 0x04);
DEFINE_GUID(IID_IDirectMusicSegment, 0x5c1f3a21, 0x7d0e, 0x4b6a, 0x9e, 0x41, 0x0b, 0x6d, 0x2a, 0x77, 0x20, 0x05);
DEFINE_GUID(IID_IDirectMusicSegment8, 0x5c1f3a21, 0x7d0e, 0x4b6a, 0x9e, 0x41, 0x0b, 0x6d, 0x2a, 0x77, 0x20, 0x06);
DEFINE_GUID(IID_IDirectMusicSegmentState, 0x5c1f3a21, 0x7d0e, 0x4b6a, 0x9e, 0x41, 0x0b, 0x6d, 0x2a, 0x77, 0x20, 0x07);
DEFINE_GUID(IID_IDirectMusicSegmentState8, 0x5c1f3a21, 0x7d0e, 0x4b6a, 0x9e, 0x41, 0x0b, 0x6d, 0x2a, 0x77, 0x20, 0x08);
DEFINE_GUID(IID_IDirectMusicAudioPath, 0x5c1f3a21, 0x7d0e, 0x4b6a, 0x9e, 0x41, 0x0b, 0x6d, 0x2a, 0x77, 0x20, 0x09);
#define IID_IDirectMusicAudioPath8 IID_IDirectMusicAudioPath

// Object types for the loader's search directory.
DEFINE_GUID(GUID_DirectMusicAllTypes, 0x5c1f3a21, 0x7d0e, 0x4b6a, 0x9e, 0x41, 0x0b, 0x6d, 0x2a, 0x77, 0x30, 0x01);
// Segment parameters: the segment is a standard MIDI file; the segment's own tempo is ignored.
DEFINE_GUID(GUID_StandardMIDIFile, 0x5c1f3a21, 0x7d0e, 0x4b6a, 0x9e, 0x41, 0x0b, 0x6d, 0x2a, 0x77, 0x30, 0x02);
DEFINE_GUID(GUID_DisableTempo, 0x5c1f3a21, 0x7d0e, 0x4b6a, 0x9e, 0x41, 0x0b, 0x6d, 0x2a, 0x77, 0x30, 0x03);
// Notification type of segment starts, ends and aborts.
DEFINE_GUID(GUID_NOTIFICATION_SEGMENT, 0x5c1f3a21, 0x7d0e, 0x4b6a, 0x9e, 0x41, 0x0b, 0x6d, 0x2a, 0x77, 0x30, 0x04);

// Options of a GUID_NOTIFICATION_SEGMENT message. The near-end report comes
// DMUS_SEGALMOSTEND_MS before the last repeat ends.
#define DMUS_NOTIFICATION_SEGSTART 0
#define DMUS_NOTIFICATION_SEGEND 1
#define DMUS_NOTIFICATION_SEGALMOSTEND 2
#define DMUS_NOTIFICATION_SEGLOOP 3
#define DMUS_NOTIFICATION_SEGABORT 4
#define DMUS_SEGALMOSTEND_MS 250

// Standard audio path types and InitAudio flags.
#define DMUS_APATH_SHARED_STEREOPLUSREVERB 1
#define DMUS_APATH_DYNAMIC_3D 6
#define DMUS_APATH_DYNAMIC_MONO 7
#define DMUS_APATH_DYNAMIC_STEREO 8
#define DMUS_AUDIOF_3D 0x1
#define DMUS_AUDIOF_ENVIRON 0x2
#define DMUS_AUDIOF_EAX 0x4
#define DMUS_AUDIOF_DMOS 0x8
#define DMUS_AUDIOF_STREAMING 0x10
#define DMUS_AUDIOF_BUFFERS 0x20
#define DMUS_AUDIOF_ALL 0x3F

// PlaySegmentEx flags and segment repeats.
#define DMUS_SEGF_SECONDARY 0x80
#define DMUS_SEGF_DEFAULT 0x4000
#define DMUS_SEG_REPEAT_INFINITE 0xFFFFFFFFu

// Tempo in beats (quarter notes) per minute.
#define DMUS_TEMPO_MAX 1000
#define DMUS_TEMPO_MIN 1

// Audio path volume, in hundredths of a decibel.
#define DMUS_VOLUME_MAX 0
#define DMUS_VOLUME_MIN -9600

// Performance messages.
#define DMUS_PMSGF_REFTIME 1
#define DMUS_PMSGF_MUSICTIME 2
#define DMUS_PMSGT_TEMPO 4
#define DMUS_PMSGT_NOTIFICATION 8

typedef struct _DMUS_PMSG {
  DWORD dwSize;
  REFERENCE_TIME rtTime;  // in 100 ns units since the performance started
  MUSIC_TIME mtTime;
  DWORD dwFlags;
  DWORD dwPChannel;
  DWORD dwVirtualTrackID;
  DWORD dwType;
  DWORD dwVoiceID;
  DWORD dwGroupID;
  IUnknown* punkUser;  // a reference of the message's own, released by FreePMsg
} DMUS_PMSG;

typedef struct _DMUS_TEMPO_PMSG : DMUS_PMSG {
  double dblTempo;
} DMUS_TEMPO_PMSG;
static_assert(sizeof(DMUS_TEMPO_PMSG) <= 64, "a 64-byte message must hold a tempo message");

// punkUser is the segment state the notification is about.
typedef struct _DMUS_NOTIFICATION_PMSG : DMUS_PMSG {
  GUID guidNotificationType;
  DWORD dwNotificationOption;
  DWORD dwField1;
  DWORD dwField2;
} DMUS_NOTIFICATION_PMSG;

typedef struct _DMUS_AUDIOPARAMS DMUS_AUDIOPARAMS;  // not supported: pass NULL
struct IDirectMusic;                                 // not supported: pass NULL
struct IDirectSound;                                 // not supported: pass NULL

struct IDirectMusicAudioPath : public IUnknown {
  // lVolume in hundredths of a decibel (DMUS_VOLUME_MIN..0), reached over dwDuration ms.
  virtual HRESULT STDMETHODCALLTYPE SetVolume(long lVolume, DWORD dwDuration) = 0;
};
typedef IDirectMusicAudioPath IDirectMusicAudioPath8;

struct IDirectMusicSegment : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetRepeats(DWORD dwRepeats) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParam(REFGUID rguidType, DWORD dwGroupBits, DWORD dwIndex,
                                             MUSIC_TIME mtTime, void* pParam) = 0;
};

struct IDirectMusicSegment8 : public IDirectMusicSegment {
  // pAudioPath is an audio path or a performance (its default path).
  virtual HRESULT STDMETHODCALLTYPE Download(IUnknown* pAudioPath) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unload(IUnknown* pAudioPath) = 0;
};

struct IDirectMusicSegmentState : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSegment(IDirectMusicSegment** ppSegment) = 0;
};
struct IDirectMusicSegmentState8 : public IDirectMusicSegmentState {};

struct IDirectMusicLoader : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetSearchDirectory(REFGUID rguidClass, WCHAR* pwzPath, BOOL fClear) = 0;
};

struct IDirectMusicLoader8 : public IDirectMusicLoader {
  // Loads a wave file or a standard MIDI file (also inside a RIFF RMID file) as a segment.
  virtual HRESULT STDMETHODCALLTYPE LoadObjectFromFile(REFGUID rguidClassID, REFIID iidInterfaceID,
                                                       WCHAR* pwzFilePath, void** ppObject) = 0;
};

struct IDirectMusicPerformance : public IUnknown {
  // Stops every instance of pSegment, or the instance pSegmentState, or everything when both are NULL.
  virtual HRESULT STDMETHODCALLTYPE Stop(IDirectMusicSegment* pSegment, IDirectMusicSegmentState* pSegmentState,
                                         MUSIC_TIME mtTime, DWORD dwFlags) = 0;
  // S_OK when an instance of pSegment (or the instance pSegState) plays, else S_FALSE.
  virtual HRESULT STDMETHODCALLTYPE IsPlaying(IDirectMusicSegment* pSegment, IDirectMusicSegmentState* pSegState) = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseDown() = 0;
  // The performance takes ownership of the message (tempo messages set the tempo).
  virtual HRESULT STDMETHODCALLTYPE SendPMsg(DMUS_PMSG* pPMSG) = 0;
  virtual HRESULT STDMETHODCALLTYPE AllocPMsg(ULONG cb, DMUS_PMSG** ppPMSG) = 0;
  virtual HRESULT STDMETHODCALLTYPE FreePMsg(DMUS_PMSG* pPMSG) = 0;
  // hNotification is signalled whenever a notification message is queued.
  virtual HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE hNotification, REFERENCE_TIME rtMinimum) = 0;
  // S_OK and the oldest message, or S_FALSE and NULL when none is queued.
  virtual HRESULT STDMETHODCALLTYPE GetNotificationPMsg(DMUS_NOTIFICATION_PMSG** ppNotificationPMsg) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddNotificationType(REFGUID rguidNotificationType) = 0;
};

struct IDirectMusicPerformance8 : public IDirectMusicPerformance {
  virtual HRESULT STDMETHODCALLTYPE InitAudio(IDirectMusic** ppDirectMusic, IDirectSound** ppDirectSound, HWND hWnd,
                                              DWORD dwDefaultPathType, DWORD dwPChannelCount, DWORD dwFlags,
                                              DMUS_AUDIOPARAMS* pParams) = 0;
  // Without DMUS_SEGF_SECONDARY the segment plays as the primary segment and stops the
  // primary that played; a secondary segment plays beside everything. pAudioPath NULL
  // plays on the default audio path.
  virtual HRESULT STDMETHODCALLTYPE PlaySegmentEx(IUnknown* pSource, WCHAR* pwzSegmentName, IUnknown* pTransition,
                                                  DWORD dwFlags, LONGLONG i64StartTime,
                                                  IDirectMusicSegmentState** ppSegmentState, IUnknown* pFrom,
                                                  IUnknown* pAudioPath) = 0;
  // pObjectToStop: a segment (every instance), a segment state, an audio path (all on it)
  // or NULL (everything).
  virtual HRESULT STDMETHODCALLTYPE StopEx(IUnknown* pObjectToStop, LONGLONG i64StopTime, DWORD dwFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateStandardAudioPath(DWORD dwType, DWORD dwPChannelCount, BOOL fActivate,
                                                            IDirectMusicAudioPath** ppNewPath) = 0;
};
