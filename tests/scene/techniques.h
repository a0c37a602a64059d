// The test-only switch of the techniques the game never switches on: it marks scene
// objects with a shader draw kind, a shadow volume, a flat shadow or the billboard turn,
// and sets the shader lighting. Only tests and the benchmark call it.
#pragma once

#include "app/gameapp.h"
#include "scene/sceneobject.h"
#include "scene/shaders.h"

enum class Technique {
  Membrane,      // draw kind 2
  Stand,         // draw kind 3
  Halo,          // draw kind 4
  Morph,         // draw kind 5
  Fish,          // draw kind 6
  VolumeShadow,  // a stencil shadow volume
  FlatShadow,    // a planar shadow
  Billboard,     // turned about y to face the eye
};

inline void MarkTechnique(int object, Technique technique) {
  if (object < 0 || object >= MAX_SCENE_OBJECTS) return;
  CSceneObject& o = g_GameApp.m_aObjects[object];
  switch (technique) {
    case Technique::Membrane: o.m_nDrawKind = 2; break;
    case Technique::Stand: o.m_nDrawKind = 3; break;
    case Technique::Halo: o.m_nDrawKind = 4; break;
    case Technique::Morph: o.m_nDrawKind = 5; break;
    case Technique::Fish: o.m_nDrawKind = 6; break;
    case Technique::VolumeShadow: o.m_bCastsVolumeShadow = 1; break;
    case Technique::FlatShadow: o.m_bCastsPlanarShadow = 1; break;
    case Technique::Billboard: o.m_bFaceCamera = 1; break;
  }
}

// Objects of draw kind 1 are lit by the stand shader and the shader's point lights.
inline void SwitchShaderLighting(bool on) {
  if (on) EnableShaderLighting();
  else DisableShaderLighting();
}
