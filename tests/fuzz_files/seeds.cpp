// Writes the seed inputs of each file fuzz target into <dir>/<target>/: `seeds <dir> <run dir>`.
#include "file_inputs.h"
#include "fuzz_seeds.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  // With `seeds out` argc is 2 and argv[2] is null, so it must not reach the path constructor.
  const std::filesystem::path run = argc > 2 ? argv[2] : "";
  // Files from the run directory extend these three lists below; the options and registry seeds go
  // to Write unchanged.
  std::vector<filefuzz::Bytes> languages = filefuzz::LanguageSeeds(), names = filefuzz::NameSeeds();
  std::vector<filefuzz::Bytes> choices = filefuzz::ChoiceSeeds();
  fuzzseeds::Append(languages, fuzzseeds::ContentFiles(run, ".", ".txt", 8, 256 * 1024));
  fuzzseeds::Append(names, fuzzseeds::ContentFiles(run, "level", "Names.txt"));
  // Without a lang.txt the choices stay as built in.
  if (std::filesystem::exists(run / "lang.txt")) choices.push_back(fuzzseeds::ReadFile(run / "lang.txt"));
  // Write's result becomes the exit status.
  return fuzzseeds::Write(argv[1], {{"fuzz_lang", languages},
                                    {"fuzz_langchoice", choices},
                                    {"fuzz_names", names},
                                    {"fuzz_options", filefuzz::OptionsSeeds()},
                                    {"fuzz_registry", filefuzz::RegistrySeeds()}});
}
