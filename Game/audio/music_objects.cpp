/*
 * Creates DirectMusic's loader and performance through COM and points the loader at the working
 * directory; COM must already be initialised on the calling thread, which InitSound and
 * LegacyInitMusic see to.
 */
#include "audio/music_objects.h"

#include <objbase.h>
#include <utils.h>

void CreateMusicObjects(IDirectMusicLoader8** loader, IDirectMusicPerformance8** performance) {
  CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8,
                   reinterpret_cast<void**>(loader));
  CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC, IID_IDirectMusicPerformance8,
                   reinterpret_cast<void**>(performance));
}

void SearchCurrentDirectory(IDirectMusicLoader8* loader) {
  if (!loader) return;
  char directory[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, directory);
  WCHAR wide[MAX_PATH];
  CopyAnsiToWide(wide, directory, MAX_PATH);
  // FALSE keeps what the loader has already cached.
  loader->SetSearchDirectory(GUID_DirectMusicAllTypes, wide, FALSE);
}
