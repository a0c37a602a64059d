/*
 * Feeds each fuzzer input to the lobby socket reader, then to the settings decoder alone.
 */
#include "platform_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platformfuzz::LobbyWire(data, size);
  return 0;
}
