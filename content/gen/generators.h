#pragma once

#include <filesystem>

// Each generator writes its share of the content files below the run directory and
// throws std::runtime_error when a file cannot be written.
void GenerateMeshes(const std::filesystem::path& runDir);    // xdata/*.x
void GenerateTextures(const std::filesystem::path& runDir);  // textures/*
void GeneratePictures(const std::filesystem::path& runDir);  // interface/ screens and panels
void GenerateFonts(const std::filesystem::path& runDir);     // interface/Font1?.tga
void GenerateCursors(const std::filesystem::path& runDir);   // the cursors and the program's icon
