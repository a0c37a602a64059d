// What the match's own files share: the scene-object records of the match by index, and
// the frame delta that every rule steps with.
#pragma once

#include "app/gameapp.h"
#include "match/match.h"

// The record behind a scene-object index; null for the index 10000 that a missing mesh
// leaves, so that no rule reads or writes through it.
inline CSceneObject* MatchObject(int index) {
  if (index < 0 || index >= MAX_SCENE_OBJECTS) return nullptr;
  return &g_GameApp.m_aObjects[index];
}

inline float MatchFrameDelta() { return g_GameApp.m_fFrameDelta; }

// Moves a match object and marks its world matrix stale.
inline void MoveMatchObject(CSceneObject* object, const D3DXVECTOR3& position) {
  object->m_vPosition = position;
  object->m_bWorldValid = 0;
}
