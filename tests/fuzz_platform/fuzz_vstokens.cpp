/*
 * Translates each fuzzer input as vertex shader words, dropping a trailing partial word.
 */
#include "platform_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platformfuzz::ShaderTokens(data, size);
  return 0;
}
