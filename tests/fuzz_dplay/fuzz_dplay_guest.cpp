/*
 * Plays the host, sending each input's records to a guest peer that connects over loopback.
 */
#include "dplay_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dplayfuzz::HostPacketsAtGuest(data, size);
  return 0;
}
