// content_gen <run-dir>: writes every generated content file into the run directory.
#include "generators.h"
#include "sounds.h"

#include <cstdio>
#include <exception>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: content_gen <run-dir>\n");
        return 2;
    }
    const std::filesystem::path runDir = argv[1];
    try {
        // Creates the run directory and its parents; one that already exists is accepted.
        std::filesystem::create_directories(runDir);
        GenerateMeshes(runDir);
        GenerateTextures(runDir);
        GeneratePictures(runDir);
        GenerateFonts(runDir);
        GenerateCursors(runDir);
        GenerateSounds(runDir);
    } catch (const std::exception& e) {
        // The first exception skips the remaining generators, and nothing here removes files
        // already written. Status 1 marks this, while 2 means a wrong argument count.
        std::fprintf(stderr, "content_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
