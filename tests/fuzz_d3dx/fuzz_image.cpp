/*
 * Runs each fuzz input through the general image decoder rather than the TGA-only one.
 */
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzreaders::Image(data, size, false);
  return 0;
}
