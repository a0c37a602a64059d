// The DirectMusic objects that both players create the same way.
#pragma once

#include <dmusici.h>

// The loader and the performance, in-process; each left null when it cannot be created.
void CreateMusicObjects(IDirectMusicLoader8** loader, IDirectMusicPerformance8** performance);
// The loader looks for every object type in the current working directory.
void SearchCurrentDirectory(IDirectMusicLoader8* loader);

// Releases a COM object, if there is one, and clears the pointer.
template <class T>
void ReleaseAndClear(T*& object) {
  if (object) object->Release();
  object = nullptr;
}
