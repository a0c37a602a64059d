#include "generators.h"

void GenerateFonts(const std::filesystem::path&) {}
