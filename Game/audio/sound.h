// The sound manager's calls that the application shell makes.
#pragma once

void InitSound();
void LoadSounds();
// Tests the audio's notification event without waiting.
void PollSound();
void ShutdownSound();
