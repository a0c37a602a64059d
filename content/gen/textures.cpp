#include "generators.h"

void GenerateTextures(const std::filesystem::path&) {}
