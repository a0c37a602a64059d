#pragma once

// The game's wave effects, synthesised from fixed seeds. Each returns mono samples
// at snd::kSampleRate, normalised and with clean starts and ends.
#include "sound_synth.h"

namespace snd {

Samples MakeGasp();                    // the crowd's "oooh"
Samples MakeHorn(float seconds);       // the arena horn: short at a face-off, long at a win
Samples MakeGoal();                    // the puck drops into the goal, then the score chime
Samples MakeWallBounce();              // the puck strikes a side wall
Samples MakeMalletHit(bool silver);    // SILVER's bright tick, GOLD's lower tock
Samples MakeCrowdLoop();               // the murmur of the crowd, looping without a seam
Samples MakeBoo();
Samples MakeCheer();

}  // namespace snd
