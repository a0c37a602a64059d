// The sound manager: silent until the audio comes.
#include "audio/sound.h"

void InitSound() {}
void LoadSounds() {}
void PollSound() {}
void ShutdownSound() {}
