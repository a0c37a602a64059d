// DirectPlay 8 addresses: a service provider and a list of named components (host name,
// port), as the network code builds and reads them.
#pragma once

#include <windows.h>
#include <objbase.h>

struct IDirectPlay8Address;
typedef IDirectPlay8Address* PDIRECTPLAY8ADDRESS;
typedef IDirectPlay8Address* LPDIRECTPLAY8ADDRESS;

DEFINE_GUID(CLSID_DirectPlay8Address, 0x4a7c2e10, 0x9b3d, 0x4f61, 0x8c, 0x25, 0xd1, 0xe0, 0xa9, 0xb7, 0x00, 0x03);
DEFINE_GUID(IID_IDirectPlay8Address, 0x4a7c2e10, 0x9b3d, 0x4f61, 0x8c, 0x25, 0xd1, 0xe0, 0xa9, 0xb7, 0x01, 0x03);

// The one service provider of this layer: sessions over UDP on IPv4.
DEFINE_GUID(CLSID_DP8SP_TCPIP, 0x4a7c2e10, 0x9b3d, 0x4f61, 0x8c, 0x25, 0xd1, 0xe0, 0xa9, 0xb7, 0x10, 0x01);

// Component data types.
#define DPNA_DATATYPE_STRING 0x00000001u       // wide string, size in bytes with the terminator
#define DPNA_DATATYPE_DWORD 0x00000002u
#define DPNA_DATATYPE_GUID 0x00000003u
#define DPNA_DATATYPE_BINARY 0x00000004u
#define DPNA_DATATYPE_STRING_ANSI 0x00000005u  // narrow string, size in bytes with the terminator

// Component names.
#define DPNA_KEY_HOSTNAME L"hostname"
#define DPNA_KEY_PORT L"port"
#define DPNA_KEY_PROVIDER L"provider"

struct IDirectPlay8Address : public IUnknown {
  // A new address with the same provider and components.
  STDMETHOD(Duplicate)(PDIRECTPLAY8ADDRESS* ppdpaNewAddress) PURE;
  // Forgets the provider and every component.
  STDMETHOD(Clear)() PURE;
  // S_OK when both name the same provider and components, S_FALSE otherwise.
  STDMETHOD(IsEqual)(PDIRECTPLAY8ADDRESS pdp8ExternalAddress) PURE;
  STDMETHOD(GetSP)(GUID* pguidSP) PURE;  // DPNERR_DOESNOTEXIST when none is set
  STDMETHOD(SetSP)(const GUID* const pguidSP) PURE;
  STDMETHOD(GetNumComponents)(DWORD* pdwNumComponents) PURE;
  // Copies a component into pvBuffer; with too small a buffer (or none) answers
  // DPNERR_BUFFERTOOSMALL with the size needed in *pdwBufferSize.
  STDMETHOD(GetComponentByName)(const WCHAR* const pwszName, void* pvBuffer, DWORD* pdwBufferSize,
                                DWORD* pdwDataType) PURE;
  // Adds or replaces a component. Strings must hold their terminator within dwDataSize;
  // the port is a DWORD.
  STDMETHOD(AddComponent)(const WCHAR* const pwszName, const void* const lpvData, const DWORD dwDataSize,
                          const DWORD dwDataType) PURE;
};
