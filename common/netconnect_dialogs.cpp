// The connect wizard's dialog templates.
#include "netconnect.h"

void RegisterNetConnectDialogs() {}
