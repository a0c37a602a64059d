// Random and edited inputs through the readers of the game's small files: none may crash,
// read out of bounds (the sanitizer build watches that) or break what its callers rely on.
#include <gtest/gtest.h>

#include "file_inputs.h"
#include "fuzz_seeds.h"

namespace {

class FileRandomInputs : public ::testing::Test {
 protected:
  // Each test works in a folder of its own, since the readers open names relative to it.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("file_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_, old_;
};

TEST_F(FileRandomInputs, LanguageFile) { fuzzseeds::Feed(filefuzz::LanguageSeeds(), 1500, filefuzz::LanguageFile); }
TEST_F(FileRandomInputs, LanguageChoice) { fuzzseeds::Feed(filefuzz::ChoiceSeeds(), 1500, filefuzz::LanguageChoice); }
TEST_F(FileRandomInputs, NameLists) { fuzzseeds::Feed(filefuzz::NameSeeds(), 1500, filefuzz::NameLists); }
TEST_F(FileRandomInputs, OptionsFile) { fuzzseeds::Feed(filefuzz::OptionsSeeds(), 1500, filefuzz::OptionsFile); }
TEST_F(FileRandomInputs, RegistryFile) { fuzzseeds::Feed(filefuzz::RegistrySeeds(), 400, filefuzz::RegistryFile); }

}  // namespace
