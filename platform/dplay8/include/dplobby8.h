// DirectPlay 8 lobbied applications: a program that a lobby client of this system starts,
// or finds once the program has made itself available, and hands connection settings.
// The lobby client talks to the program over a Unix socket in the user's runtime folder.
#pragma once

#include "dplay8.h"

DEFINE_GUID(CLSID_DirectPlay8LobbiedApplication, 0x4a7c2e10, 0x9b3d, 0x4f61, 0x8c, 0x25, 0xd1, 0xe0, 0xa9, 0xb7, 0x00,
            0x02);
DEFINE_GUID(IID_IDirectPlay8LobbiedApplication, 0x4a7c2e10, 0x9b3d, 0x4f61, 0x8c, 0x25, 0xd1, 0xe0, 0xa9, 0xb7, 0x01,
            0x02);

typedef IDirectPlay8LobbiedApplication* PDIRECTPLAY8LOBBIEDAPPLICATION;

#define DPL_MSGID_OFFSET 0xFFFF0000u
#define DPL_MSGID_CONNECT (DPL_MSGID_OFFSET | 0x0002)
#define DPL_MSGID_DISCONNECT (DPL_MSGID_OFFSET | 0x0003)

#define DPLCONNECTSETTINGS_HOST 0x0001u

typedef struct _DPL_CONNECTION_SETTINGS {
  DWORD dwSize;
  DWORD dwFlags;  // DPLCONNECTSETTINGS_HOST: this program hosts
  DPN_APPLICATION_DESC dpnAppDesc;
  IDirectPlay8Address* pdp8HostAddress;  // joining: the host
  IDirectPlay8Address** ppdp8DeviceAddresses;
  DWORD cNumDeviceAddresses;
  WCHAR* pwszPlayerName;  // null when the lobby gave none
} DPL_CONNECTION_SETTINGS, *PDPL_CONNECTION_SETTINGS;

// The settings are valid during the handler call; GetConnectionSettings gives a copy
// whose addresses belong to the caller (Release each one).
typedef struct _DPL_MESSAGE_CONNECT {
  DWORD dwSize;
  DPNHANDLE hConnectId;
  DPL_CONNECTION_SETTINGS* pdplConnectionSettings;  // null when the lobby sent none
  PVOID pvLobbyConnectData;
  DWORD dwLobbyConnectDataSize;
  PVOID pvConnectionContext;
} DPL_MESSAGE_CONNECT, *PDPL_MESSAGE_CONNECT;

typedef struct _DPL_MESSAGE_DISCONNECT {
  DWORD dwSize;
  DPNHANDLE hDisconnectId;
  HRESULT hrReason;
  PVOID pvConnectionContext;
} DPL_MESSAGE_DISCONNECT, *PDPL_MESSAGE_DISCONNECT;

typedef struct _DPL_PROGRAM_DESC {
  DWORD dwSize;
  DWORD dwFlags;
  GUID guidApplication;
  WCHAR* pwszApplicationName;
  WCHAR* pwszCommandLine;
  WCHAR* pwszCurrentDirectory;
  WCHAR* pwszDescription;
  WCHAR* pwszExecutableFilename;
  WCHAR* pwszExecutablePath;
  WCHAR* pwszLauncherFilename;
  WCHAR* pwszLauncherPath;
} DPL_PROGRAM_DESC, *PDPL_PROGRAM_DESC;

struct IDirectPlay8LobbiedApplication : public IUnknown {
  // When a lobby client started the program, *pdpnhConnection is the connection's handle
  // and its DPL_MSGID_CONNECT has been handled before Initialize returns; 0 otherwise.
  STDMETHOD(Initialize)(PVOID pvUserContext, PFNDPNMESSAGEHANDLER pfn, DPNHANDLE* pdpnhConnection,
                        DWORD dwFlags) PURE;
  // Records the program (by its application GUID) in the registry, where the lobby client
  // looks for the program to start.
  STDMETHOD(RegisterProgram)(PDPL_PROGRAM_DESC pdplProgramDesc, DWORD dwFlags) PURE;
  // Lets a lobby client find the running program and connect to it.
  STDMETHOD(SetAppAvailable)(BOOL fAvailable, DWORD dwFlags) PURE;
  // Size query with a null buffer: DPNERR_BUFFERTOOSMALL and the size.
  STDMETHOD(GetConnectionSettings)(DPNHANDLE hLobbyClient, DPL_CONNECTION_SETTINGS* pdplSessionInfo,
                                   DWORD* pdwInfoSize, DWORD dwFlags) PURE;
  STDMETHOD(Close)(DWORD dwFlags) PURE;
};
