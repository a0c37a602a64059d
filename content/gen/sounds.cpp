#include "sounds.h"

void GenerateSounds(const std::filesystem::path&) {}
