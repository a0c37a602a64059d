/*
 * Runs each input through the in-match record handlers, aborting on any fault.
 */
#include "net_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  netfuzz::Check(netfuzz::MatchRecords(data, size));
  return 0;
}
