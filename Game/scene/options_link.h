// The scene engine's view of two things other subsystems own: the option words
// (low-resolution textures, planar shadows, fog kind) and the language texts that its
// debugger lines quote. The options are read through here so that the engine builds
// and runs before the front end's options record exists: until it is linked in, a
// record of default words stands in for it.
#pragma once

// The eleven 32-bit option words, in their order.
struct SceneOptionWords {
  int m_bMusic, m_bSoundEffects, m_bExtraSounds, m_nReserved3, m_nFogMode, m_nReserved5, m_nVolume,
      m_bLowResTextures, m_nReserved8, m_bShadows, m_bShowBackground;
};
static_assert(sizeof(SceneOptionWords) == 44);

SceneOptionWords& SceneOptions();
const char* SceneText(int id);
