// The layer's classes in the COM class table. This file is linked into every program
// that uses the layer (see CMakeLists.txt), so the classes exist before the game's
// static constructors run.
#include "internal.h"

COM_REGISTER_CLASS(DirectPlay8Peer, CLSID_DirectPlay8Peer, dplay8::CreatePeer)
COM_REGISTER_CLASS(DirectPlay8Address, CLSID_DirectPlay8Address, dplay8::CreateAddress)
COM_REGISTER_CLASS(DirectPlay8LobbiedApplication, CLSID_DirectPlay8LobbiedApplication,
                   dplay8::CreateLobbiedApplication)
