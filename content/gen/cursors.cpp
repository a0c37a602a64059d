#include "generators.h"

void GenerateCursors(const std::filesystem::path&) {}
