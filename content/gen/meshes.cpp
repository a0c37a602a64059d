#include "generators.h"

void GenerateMeshes(const std::filesystem::path&) {}
