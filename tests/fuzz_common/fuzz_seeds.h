// The seed writers of the fuzz targets: each writes <dir>/<target>/seed<n> for its
// targets, from inputs built in code and from the game's generated and authored content
// in the run directory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fuzzseeds {

using Bytes = std::vector<uint8_t>;

struct Set {
  const char* target;
  std::vector<Bytes> seeds;
};

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The run directory's files under `folder` whose names end in `suffix`, in name order:
// at most `count` of them and none larger than `maxBytes`, so that the fuzzer's inputs
// stay small and its executions quick.
inline std::vector<Bytes> ContentFiles(const std::filesystem::path& runDir, const std::string& folder,
                                       const std::string& suffix, size_t count = 8, size_t maxBytes = 64 * 1024) {
  namespace fs = std::filesystem;
  std::vector<fs::path> paths;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(runDir / folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 && entry.file_size() <= maxBytes)
      paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Bytes> out;
  for (const auto& p : paths) {
    if (out.size() == count) break;
    out.push_back(ReadFile(p));
  }
  return out;
}

inline void Append(std::vector<Bytes>& to, std::vector<Bytes> more) {
  for (auto& b : more) to.push_back(std::move(b));
}

// Writes every set; 0 on success, 1 when a file could not be written.
inline int Write(const std::filesystem::path& root, const std::vector<Set>& sets) {
  for (const Set& set : sets) {
    std::filesystem::create_directories(root / set.target);
    int n = 0;
    for (const Bytes& seed : set.seeds) {
      FILE* f = std::fopen((root / set.target / ("seed" + std::to_string(n++))).string().c_str(), "wb");
      if (!f) return 1;
      if (!seed.empty()) std::fwrite(seed.data(), 1, seed.size(), f);
      std::fclose(f);
    }
  }
  return 0;
}

}  // namespace fuzzseeds
