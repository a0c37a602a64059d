/*
 * Loads each fuzzer input as an .x frame tree and traps if a child's name lookup fails.
 */
#include "scene_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scenefuzz::FrameTree(data, size);
  return 0;
}
