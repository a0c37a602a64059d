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
#include <random>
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

// The bounded random-input tests of the newer folders: the seeds, then `rounds` inputs,
// mostly seeds with a few bytes changed, inserted, removed, repeated or cut off, every
// eighth plain random bytes.
inline void Feed(const std::vector<Bytes>& seeds, int rounds, void (*reader)(const uint8_t*, size_t)) {
  std::mt19937 rng(20261219);
  auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
  for (const Bytes& s : seeds) reader(s.data(), s.size());
  for (int i = 0; i < rounds; ++i) {
    Bytes b;
    if (i % 8 == 7) {
      b.resize(pick(300));
      for (uint8_t& c : b) c = static_cast<uint8_t>(rng());
    } else {
      b = seeds[static_cast<size_t>(i) % seeds.size()];
      for (int e = 1 + static_cast<int>(pick(4)); e > 0; --e) {
        const size_t at = pick(b.size());
        switch (pick(5)) {
          case 0: if (!b.empty()) b[at] = pick(2) ? static_cast<uint8_t>(rng()) : uint8_t{0xFF}; break;
          case 1: b.insert(b.begin() + static_cast<long>(at), 1 + pick(8), static_cast<uint8_t>(rng())); break;
          case 2: b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(std::min(b.size(), at + 1 + pick(16)))); break;
          case 3: {
            const Bytes run(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(std::min(b.size(), at + 1 + pick(32))));
            b.insert(b.begin() + static_cast<long>(pick(b.size() + 1)), run.begin(), run.end());
            break;
          }
          default: b.resize(pick(b.size() + 1)); break;
        }
      }
    }
    reader(b.data(), b.size());
  }
}

}  // namespace fuzzseeds
