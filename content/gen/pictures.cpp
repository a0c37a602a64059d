#include "generators.h"

void GeneratePictures(const std::filesystem::path&) {}
