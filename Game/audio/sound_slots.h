// The numbers of the sound slots: ten wave effects and the two music slots.
#pragma once

constexpr int SOUND_GASP = 0;
constexpr int SOUND_HORN = 1;
constexpr int SOUND_GOAL = 2;
constexpr int SOUND_SIDE = 3;
constexpr int SOUND_MALLET = 4;
constexpr int SOUND_CROWD = 5;
constexpr int SOUND_BOO = 6;
constexpr int SOUND_CHEER = 7;
constexpr int SOUND_HORNLONG = 8;
constexpr int SOUND_MALLET2 = 9;
constexpr int SOUND_JINGLE = 10;  // music
constexpr int SOUND_TITLE = 11;   // music
