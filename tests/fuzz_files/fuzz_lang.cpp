/*
 * Runs the language file check on each input libFuzzer supplies.
 */
#include "file_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  filefuzz::LanguageFile(data, size);
  return 0;
}
