/*
 * Fills the wav folder under the run directory with the synthesised effects and two MIDI tunes.
 */
#include "sounds.h"

#include "midi_tunes.h"
#include "sound_effects.h"
#include "wav_file.h"

void GenerateSounds(const std::filesystem::path& runDir)
{
    const std::filesystem::path dir = runDir / "wav";
    // This comes before the writes; a folder that already exists is no error.
    std::filesystem::create_directories(dir);
    using namespace snd;
    WriteWaveFile(dir / "gasp.wav", MakeGasp(), kSampleRate);
    WriteWaveFile(dir / "horn.wav", MakeHorn(0.9f), kSampleRate);
    WriteWaveFile(dir / "goalp.wav", MakeGoal(), kSampleRate);
    WriteWaveFile(dir / "side.wav", MakeWallBounce(), kSampleRate);
    WriteWaveFile(dir / "mallet.wav", MakeMalletHit(true), kSampleRate);
    WriteWaveFile(dir / "crowd.wav", MakeCrowdLoop(), kSampleRate);
    WriteWaveFile(dir / "boo.wav", MakeBoo(), kSampleRate);
    WriteWaveFile(dir / "cheer.wav", MakeCheer(), kSampleRate);
    // The same horn as horn.wav, held for 2.8 s instead of 0.9 s.
    WriteWaveFile(dir / "hornl.wav", MakeHorn(2.8f), kSampleRate);
    WriteWaveFile(dir / "mallet2.wav", MakeMalletHit(false), kSampleRate);
    WriteIntroJingle(dir / "kwdtitle.mid");
    WriteTitleTheme(dir / "quarvel.mid");
}
