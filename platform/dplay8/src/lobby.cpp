#include "internal.h"
namespace dplay8 { HRESULT CreateLobbiedApplication(REFIID, void** ppv) { *ppv = nullptr; return E_NOTIMPL; } }
