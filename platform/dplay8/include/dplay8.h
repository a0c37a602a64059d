// DirectPlay 8 peer-to-peer sessions as the game's network code uses them: the peer
// object, its messages and structures, flags and result codes. Every message reaches the
// handler given to Initialize on one of the layer's own worker threads.
#pragma once

#include <windows.h>
#include <objbase.h>

#include "dpaddr.h"

// Declares the contract between a game and the peer-to-peer layer: result codes, flags, message
// structures and the abstract peer interface. A program gives its handler to Initialize, then
// hosts or connects; results come back as HRESULTs or as DPN_MSGID_* messages whose pMessage
// points to the matching DPNMSG_* structure. Handles and context pointers tie a completion to the
// call that began it. The order of the virtual methods and the layout of the structures are binary
// interface, so changing either means rebuilding both sides.
struct IDirectPlay8Peer;
// Only named here because RegisterLobby takes a pointer to it. The full definition is in
// dplobby8.h, included at the end since its structures hold DPN_APPLICATION_DESC by value.
struct IDirectPlay8LobbiedApplication;
typedef IDirectPlay8Peer* PDIRECTPLAY8PEER;
typedef IDirectPlay8Peer* LPDIRECTPLAY8PEER;

// Class and interface GUIDs differ in the byte before the last, 0x00 against 0x01; the last byte
// tells the objects apart. The address and lobby pairs use 0x03 and 0x02 there, so a new pair
// needs another value.
DEFINE_GUID(CLSID_DirectPlay8Peer, 0x4a7c2e10, 0x9b3d, 0x4f61, 0x8c, 0x25, 0xd1, 0xe0, 0xa9, 0xb7, 0x00, 0x01);
DEFINE_GUID(IID_IDirectPlay8Peer, 0x4a7c2e10, 0x9b3d, 0x4f61, 0x8c, 0x25, 0xd1, 0xe0, 0xa9, 0xb7, 0x01, 0x01);

// Player ids and handles are both plain DWORDs, so the compiler does not notice when one is passed
// for the other.
typedef DWORD DPNID;
typedef DWORD DPNHANDLE;
typedef DPNID* PDPNID;
typedef DPNHANDLE* PDPNHANDLE;

#define DPNID_ALL_PLAYERS_GROUP 0u

// The type behind pMessage depends on dwMessageType, so check that before casting. pvUserContext
// is the pointer given to Initialize.
typedef HRESULT(WINAPI* PFNDPNMESSAGEHANDLER)(PVOID pvUserContext, DWORD dwMessageType, PVOID pMessage);

// ---------------------------------------------------------------------------------------
// Result codes
#define _DPN_FACILITY_CODE 0x015
#define _DPNHRESULT_BASE 0x8000
// Sets the failure bit, the facility and the code plus 0x8000. For example, 0x30 gives 0x80000000
// | 0x00150000 | 0x8030 = 0x80158030.
#define MAKE_DPNHRESULT(code) MAKE_HRESULT(1, _DPN_FACILITY_CODE, (code + _DPNHRESULT_BASE))

#define DPN_OK S_OK
// These three have severity 0 and pass SUCCEEDED: DPNSUCCESS_EQUAL is 0x00158005 and
// DPNSUCCESS_NOTEQUAL 0x0015800A. Tell them apart by comparing values, not with SUCCEEDED.
#define DPNSUCCESS_EQUAL MAKE_HRESULT(0, _DPN_FACILITY_CODE, (0x5 + _DPNHRESULT_BASE))
#define DPNSUCCESS_NOTEQUAL MAKE_HRESULT(0, _DPN_FACILITY_CODE, (0x0a + _DPNHRESULT_BASE))
#define DPNSUCCESS_PENDING MAKE_HRESULT(0, _DPN_FACILITY_CODE, (0x0e + _DPNHRESULT_BASE))

// The next five are aliases of the general COM codes, so a switch cannot list both names as
// separate cases.
#define DPNERR_GENERIC E_FAIL
#define DPNERR_INVALIDPARAM E_INVALIDARG
#define DPNERR_OUTOFMEMORY E_OUTOFMEMORY
#define DPNERR_INVALIDPOINTER E_POINTER
#define DPNERR_UNSUPPORTED E_NOTIMPL
// A success code in spite of its prefix: FAILED(DPNERR_PENDING) is false.
#define DPNERR_PENDING DPNSUCCESS_PENDING
#define DPNERR_ABORTED MAKE_DPNHRESULT(0x30)
#define DPNERR_ADDRESSING MAKE_DPNHRESULT(0x40)
#define DPNERR_ALREADYCLOSING MAKE_DPNHRESULT(0x50)
#define DPNERR_ALREADYCONNECTED MAKE_DPNHRESULT(0x60)
#define DPNERR_ALREADYDISCONNECTING MAKE_DPNHRESULT(0x70)
#define DPNERR_ALREADYINITIALIZED MAKE_DPNHRESULT(0x80)
#define DPNERR_BUFFERTOOSMALL MAKE_DPNHRESULT(0x100)
#define DPNERR_CANNOTCANCEL MAKE_DPNHRESULT(0x110)
#define DPNERR_CANTCREATEPLAYER MAKE_DPNHRESULT(0x180)
#define DPNERR_CANTLAUNCHAPPLICATION MAKE_DPNHRESULT(0x190)
#define DPNERR_CONNECTING MAKE_DPNHRESULT(0x200)
#define DPNERR_CONNECTIONLOST MAKE_DPNHRESULT(0x210)
#define DPNERR_DOESNOTEXIST MAKE_DPNHRESULT(0x250)
#define DPNERR_HOSTREJECTEDCONNECTION MAKE_DPNHRESULT(0x2d0)
#define DPNERR_HOSTTERMINATEDSESSION MAKE_DPNHRESULT(0x2e0)
#define DPNERR_INVALIDAPPLICATION MAKE_DPNHRESULT(0x300)
#define DPNERR_INVALIDFLAGS MAKE_DPNHRESULT(0x330)
#define DPNERR_INVALIDHANDLE MAKE_DPNHRESULT(0x350)
#define DPNERR_INVALIDHOSTADDRESS MAKE_DPNHRESULT(0x370)
#define DPNERR_INVALIDOBJECT MAKE_DPNHRESULT(0x390)
#define DPNERR_INVALIDPLAYER MAKE_DPNHRESULT(0x3a0)
#define DPNERR_INVALIDSTRING MAKE_DPNHRESULT(0x3c0)
#define DPNERR_NOCONNECTION MAKE_DPNHRESULT(0x4a0)
#define DPNERR_NOHOSTPLAYER MAKE_DPNHRESULT(0x4b0)
#define DPNERR_NORESPONSE MAKE_DPNHRESULT(0x4d0)
#define DPNERR_NOTHOST MAKE_DPNHRESULT(0x510)
#define DPNERR_NOTREADY MAKE_DPNHRESULT(0x520)
#define DPNERR_PLAYERNOTREACHABLE MAKE_DPNHRESULT(0x5a0)
#define DPNERR_SENDTOOLARGE MAKE_DPNHRESULT(0x620)
#define DPNERR_SESSIONFULL MAKE_DPNHRESULT(0x630)
#define DPNERR_TIMEDOUT MAKE_DPNHRESULT(0x690)
#define DPNERR_UNINITIALIZED MAKE_DPNHRESULT(0x6a0)
#define DPNERR_USERCANCEL MAKE_DPNHRESULT(0x6b0)

// ---------------------------------------------------------------------------------------
// Flags
#define DPNSESSION_CLIENT_SERVER 0x0001u
#define DPNSESSION_MIGRATE_HOST 0x0004u
#define DPNSESSION_NODPNSVR 0x0040u
#define DPNSESSION_REQUIREPASSWORD 0x0080u

// Bits, not values: a player that is both local and the host carries 0x0006, so test with & and
// not with ==.
#define DPNPLAYER_LOCAL 0x0002u
#define DPNPLAYER_HOST 0x0004u

#define DPNINFO_NAME 0x0001u
#define DPNINFO_DATA 0x0002u

// The synchronous flag is the top bit in each family that has one. The low bits are reused: 0x0001
// is DPNSEND_NOCOPY for a send but DPNCONNECT_OKTOQUERYFORADDRESSING for a connect, so flags of
// one call must not go to another.
#define DPNSEND_SYNC 0x80000000u
// The caller's buffers may be used in place, so they must stay valid and unchanged until the send
// completes.
#define DPNSEND_NOCOPY 0x0001u
#define DPNSEND_NOCOMPLETE 0x0002u
#define DPNSEND_COMPLETEONPROCESS 0x0004u
#define DPNSEND_GUARANTEED 0x0008u
#define DPNSEND_NONSEQUENTIAL 0x0010u
#define DPNSEND_NOLOOPBACK 0x0020u
#define DPNSEND_PRIORITY_LOW 0x0040u
#define DPNSEND_PRIORITY_HIGH 0x0080u

#define DPNCONNECT_SYNC 0x80000000u
// Permits the layer to ask the user for a host through the function set with
// DPlay8SetAddressQuery.
#define DPNCONNECT_OKTOQUERYFORADDRESSING 0x0001u
#define DPNHOST_OKTOQUERYFORADDRESSING 0x0001u
#define DPNENUMHOSTS_SYNC 0x80000000u
#define DPNENUMHOSTS_OKTOQUERYFORADDRESSING 0x0001u
#define DPNENUMHOSTS_NOBROADCASTFALLBACK 0x0002u  // no host given: fail instead of broadcasting
#define DPNSETPEERINFO_SYNC 0x80000000u
#define DPNENUMSERVICEPROVIDERS_ALL 0x0001u

#define DPNCANCEL_CONNECT 0x0001u
#define DPNCANCEL_ENUM 0x0002u
#define DPNCANCEL_SEND 0x0004u
// A bit of its own, not the union of the three above (0x0007), so code that tests for one kind
// must test this bit too.
#define DPNCANCEL_ALL_OPERATIONS 0x8000u

#define DPNLOBBY_REGISTER 0x0001u
#define DPNLOBBY_UNREGISTER 0x0002u

// Reasons are plain values, not bits: 0x0003 is a separate reason although it equals 0x0001 |
// 0x0002. Compare with ==.
#define DPNDESTROYPLAYERREASON_NORMAL 0x0001u
#define DPNDESTROYPLAYERREASON_CONNECTIONLOST 0x0002u
#define DPNDESTROYPLAYERREASON_SESSIONTERMINATED 0x0003u
#define DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER 0x0004u

// ---------------------------------------------------------------------------------------
// Messages
#define DPN_MSGID_OFFSET 0xFFFF0000u
// Equals 0xFFFF0002, the same number as DPL_MSGID_CONNECT in dplobby8.h. One function serving as
// handler for both the peer and the lobby object cannot tell these two messages apart by type
// alone.
#define DPN_MSGID_ASYNC_OP_COMPLETE (DPN_MSGID_OFFSET | 0x0002)
#define DPN_MSGID_CONNECT_COMPLETE (DPN_MSGID_OFFSET | 0x0005)
#define DPN_MSGID_CREATE_PLAYER (DPN_MSGID_OFFSET | 0x0007)
#define DPN_MSGID_DESTROY_PLAYER (DPN_MSGID_OFFSET | 0x0009)
#define DPN_MSGID_ENUM_HOSTS_RESPONSE (DPN_MSGID_OFFSET | 0x000C)
#define DPN_MSGID_PEER_INFO (DPN_MSGID_OFFSET | 0x0013)
#define DPN_MSGID_RECEIVE (DPN_MSGID_OFFSET | 0x0014)
#define DPN_MSGID_SEND_COMPLETE (DPN_MSGID_OFFSET | 0x0016)
#define DPN_MSGID_TERMINATE_SESSION (DPN_MSGID_OFFSET | 0x0018)

// ---------------------------------------------------------------------------------------
// Structures. dwSize is sizeof of the structure; the description and the player
// information also accept the size of their 32-bit layouts (72 and 24).
typedef struct _DPN_APPLICATION_DESC {
  DWORD dwSize;
  DWORD dwFlags;  // DPNSESSION_*
  GUID guidInstance;
  GUID guidApplication;
  DWORD dwMaxPlayers;  // 0: no limit
  DWORD dwCurrentPlayers;
  WCHAR* pwszSessionName;
  WCHAR* pwszPassword;
  PVOID pvReservedData;
  DWORD dwReservedDataSize;
  PVOID pvApplicationReservedData;
  DWORD dwApplicationReservedDataSize;
} DPN_APPLICATION_DESC, *PDPN_APPLICATION_DESC;
// With 4-byte pointers: eight leading bytes, two 16-byte GUIDs and eight more 4-byte fields make 8
// + 32 + 32 = 72. With 8-byte pointers and their padding sizeof is 96, so the two sizes identify
// the layout.
#define DPN_APPLICATION_DESC_SIZE32 72u

typedef struct _DPN_PLAYER_INFO {
  DWORD dwSize;
  DWORD dwInfoFlags;  // DPNINFO_*: which of the fields below are given
  WCHAR* pwszName;
  PVOID pvData;
  DWORD dwDataSize;
  DWORD dwPlayerFlags;  // DPNPLAYER_*
} DPN_PLAYER_INFO, *PDPN_PLAYER_INFO;
// Six 4-byte fields make 24; with 8-byte pointers the same structure takes 32.
#define DPN_PLAYER_INFO_SIZE32 24u

typedef struct _DPN_SERVICE_PROVIDER_INFO {
  DWORD dwFlags;
  GUID guid;
  WCHAR* pwszName;
  PVOID pvReserved;
  DWORD dwReserved;
} DPN_SERVICE_PROVIDER_INFO, *PDPN_SERVICE_PROVIDER_INFO;

// Nine DWORDs and no pointer, so the size is 36 for 32-bit and 64-bit builds alike.
typedef struct _DPN_SP_CAPS {
  DWORD dwSize;  // 36
  DWORD dwFlags;
  DWORD dwNumThreads;
  DWORD dwDefaultEnumCount;
  DWORD dwDefaultEnumRetryInterval;  // milliseconds
  DWORD dwDefaultEnumTimeout;        // milliseconds
  DWORD dwMaxEnumPayloadSize;
  DWORD dwBuffersPerThread;
  DWORD dwSystemBufferSize;
} DPN_SP_CAPS, *PDPN_SP_CAPS;

// One piece of a message. SendTo takes an array of these with its count, so a header and a body
// need not be adjacent in memory.
typedef struct _BUFFERDESC {
  DWORD dwBufferSize;
  BYTE* pBufferData;
} BUFFERDESC, DPN_BUFFER_DESC, *PDPN_BUFFER_DESC, *LPBUFFERDESC;

// Security descriptions are accepted as null only.
typedef struct _DPN_SECURITY_DESC DPN_SECURITY_DESC, *PDPN_SECURITY_DESC;
// Both security types stay incomplete, so a program can declare pointers to them but cannot create
// one.
typedef struct _DPN_SECURITY_CREDENTIALS DPN_SECURITY_CREDENTIALS, *PDPN_SECURITY_CREDENTIALS;

typedef struct _DPNMSG_ASYNC_OP_COMPLETE {
  DWORD dwSize;
  DPNHANDLE hAsyncOp;
  // The context of the call that began the operation, not the handler's first argument of the same
  // name, which comes from Initialize.
  PVOID pvUserContext;
  HRESULT hResultCode;  // S_OK, or DPNERR_USERCANCEL when the operation was cancelled
} DPNMSG_ASYNC_OP_COMPLETE, *PDPNMSG_ASYNC_OP_COMPLETE;

typedef struct _DPNMSG_CONNECT_COMPLETE {
  DWORD dwSize;
  DPNHANDLE hAsyncOp;
  PVOID pvUserContext;
  HRESULT hResultCode;
  PVOID pvApplicationReplyData;
  DWORD dwApplicationReplyDataSize;
} DPNMSG_CONNECT_COMPLETE, *PDPNMSG_CONNECT_COMPLETE;

// The handler may set pvPlayerContext; every later message about the player carries it.
typedef struct _DPNMSG_CREATE_PLAYER {
  DWORD dwSize;
  DPNID dpnidPlayer;
  PVOID pvPlayerContext;
} DPNMSG_CREATE_PLAYER, *PDPNMSG_CREATE_PLAYER;

// Carries the context set for this player at DPN_MSGID_CREATE_PLAYER, which makes this the place
// to free what it points to.
typedef struct _DPNMSG_DESTROY_PLAYER {
  DWORD dwSize;
  DPNID dpnidPlayer;
  PVOID pvPlayerContext;
  DWORD dwReason;  // DPNDESTROYPLAYERREASON_*
} DPNMSG_DESTROY_PLAYER, *PDPNMSG_DESTROY_PLAYER;

// The addresses and the description are valid during the handler call only.
typedef struct _DPNMSG_ENUM_HOSTS_RESPONSE {
  DWORD dwSize;
  // A handler that wants the address later should call Duplicate and keep the new object.
  IDirectPlay8Address* pAddressSender;
  IDirectPlay8Address* pAddressDevice;
  // Copying the structure copies only its pointers; the session name and other data behind them
  // need copies of their own.
  const DPN_APPLICATION_DESC* pApplicationDescription;
  PVOID pvResponseData;
  DWORD dwResponseDataSize;
  PVOID pvUserContext;
  DWORD dwRoundTripLatencyMS;
} DPNMSG_ENUM_HOSTS_RESPONSE, *PDPNMSG_ENUM_HOSTS_RESPONSE;

// Names the peer but carries no new information itself; GetPeerInfo fetches it.
typedef struct _DPNMSG_PEER_INFO {
  DWORD dwSize;
  DPNID dpnidPeer;
  PVOID pvPlayerContext;
} DPNMSG_PEER_INFO, *PDPNMSG_PEER_INFO;

// A handler that answers DPNSUCCESS_PENDING keeps pReceiveData until it gives it back
// with ReturnBuffer(hBufferHandle); otherwise the buffer ends with the call.
typedef struct _DPNMSG_RECEIVE {
  DWORD dwSize;
  DPNID dpnidSender;
  PVOID pvPlayerContext;
  BYTE* pReceiveData;
  DWORD dwReceiveDataSize;
  DPNHANDLE hBufferHandle;
} DPNMSG_RECEIVE, *PDPNMSG_RECEIVE;

typedef struct _DPNMSG_SEND_COMPLETE {
  DWORD dwSize;
  DPNHANDLE hAsyncOp;
  PVOID pvUserContext;
  HRESULT hResultCode;
  DWORD dwSendTime;
} DPNMSG_SEND_COMPLETE, *PDPNMSG_SEND_COMPLETE;

// hResultCode: DPNERR_CONNECTIONLOST when the host stopped answering,
// DPNERR_HOSTTERMINATEDSESSION when the host ended the session or dropped this peer.
typedef struct _DPNMSG_TERMINATE_SESSION {
  DWORD dwSize;
  HRESULT hResultCode;
  PVOID pvTerminateData;
  DWORD dwTerminateDataSize;
} DPNMSG_TERMINATE_SESSION, *PDPNMSG_TERMINATE_SESSION;

// ---------------------------------------------------------------------------------------
// The peer. Sessions run through the host: a guest's messages to other guests travel by
// way of the host. Players are never migrated: when the host leaves, the session ends.
struct IDirectPlay8Peer : public IUnknown {
  // Comes before the other methods, because it supplies the handler that receives their messages.
  STDMETHOD(Initialize)(PVOID pvUserContext, PFNDPNMESSAGEHANDLER pfn, DWORD dwFlags) PURE;
  // One provider, "DirectPlay8 TCP/IP Service Provider" (CLSID_DP8SP_TCPIP).
  STDMETHOD(EnumServiceProviders)(const GUID* pguidServiceProvider, const GUID* pguidApplication,
                                  DPN_SERVICE_PROVIDER_INFO* pSPInfoBuffer, DWORD* pcbEnumData,
                                  DWORD* pcReturned, DWORD dwFlags) PURE;
  // Names one operation by its handle, or whole kinds by DPNCANCEL_* flags. A cancelled operation
  // reports DPNERR_USERCANCEL in its completion.
  STDMETHOD(CancelAsyncOperation)(DPNHANDLE hAsyncHandle, DWORD dwFlags) PURE;
  // Without DPNCONNECT_SYNC a success code means only that the attempt has begun; the outcome is
  // the hResultCode of DPN_MSGID_CONNECT_COMPLETE.
  STDMETHOD(Connect)(const DPN_APPLICATION_DESC* pdnAppDesc, IDirectPlay8Address* pHostAddr,
                     IDirectPlay8Address* pDeviceInfo, const DPN_SECURITY_DESC* pdnSecurity,
                     const DPN_SECURITY_CREDENTIALS* pdnCredentials, const void* pvUserConnectData,
                     DWORD dwUserConnectDataSize, void* pvPlayerContext, void* pvAsyncContext,
                     DPNHANDLE* phAsyncHandle, DWORD dwFlags) PURE;
  // DPNID_ALL_PLAYERS_GROUP as dpnid addresses everyone, the sender included unless
  // DPNSEND_NOLOOPBACK is given.
  STDMETHOD(SendTo)(DPNID dpnid, const DPN_BUFFER_DESC* prgBufferDesc, DWORD cBufferDesc, DWORD dwTimeOut,
                    void* pvAsyncContext, DPNHANDLE* phAsyncHandle, DWORD dwFlags) PURE;
  // Has no asynchronous handle, so its return value is the whole result.
  STDMETHOD(Host)(const DPN_APPLICATION_DESC* pdnAppDesc, IDirectPlay8Address** prgpDeviceInfo,
                  DWORD cDeviceInfo, const DPN_SECURITY_DESC* pdnSecurity,
                  const DPN_SECURITY_CREDENTIALS* pdnCredentials, void* pvPlayerContext, DWORD dwFlags) PURE;
  // Strings and data follow the structure in the same buffer, so sizeof alone is usually too
  // little. Ask for the size first, then call again with a buffer that large.
  STDMETHOD(GetApplicationDesc)(DPN_APPLICATION_DESC* pAppDescBuffer, DWORD* pcbDataSize, DWORD dwFlags) PURE;
  STDMETHOD(SetApplicationDesc)(const DPN_APPLICATION_DESC* pad, DWORD dwFlags) PURE;
  // Only the fields named in dwInfoFlags are taken: DPNINFO_NAME alone leaves the player's data as
  // it was.
  STDMETHOD(SetPeerInfo)(const DPN_PLAYER_INFO* pdpnPlayerInfo, PVOID pvAsyncContext, DPNHANDLE* phAsyncHandle,
                         DWORD dwFlags) PURE;
  // Works in two calls like GetApplicationDesc, as the name and data lie behind the structure.
  STDMETHOD(GetPeerInfo)(DPNID dpnid, DPN_PLAYER_INFO* pdpnPlayerInfo, DWORD* pdwSize, DWORD dwFlags) PURE;
  STDMETHOD(Close)(DWORD dwFlags) PURE;
  // Hosts that answer are reported one by one as DPN_MSGID_ENUM_HOSTS_RESPONSE, not through the
  // return value.
  STDMETHOD(EnumHosts)(PDPN_APPLICATION_DESC pApplicationDesc, IDirectPlay8Address* pAddrHost,
                       IDirectPlay8Address* pDeviceInfo, PVOID pUserEnumData, DWORD dwUserEnumDataSize,
                       DWORD dwEnumCount, DWORD dwRetryInterval, DWORD dwTimeOut, PVOID pvUserContext,
                       DPNHANDLE* pAsyncHandle, DWORD dwFlags) PURE;
  // The dropped peer sees its session end with DPNERR_HOSTTERMINATEDSESSION.
  STDMETHOD(DestroyPeer)(DPNID dpnidClient, const void* pvDestroyData, DWORD dwDestroyDataSize,
                         DWORD dwFlags) PURE;
  // Needed once for each receive message answered with DPNSUCCESS_PENDING, and for no other;
  // pReceiveData must not be touched afterwards.
  STDMETHOD(ReturnBuffer)(DPNHANDLE hBufferHandle, DWORD dwFlags) PURE;
  STDMETHOD(GetPlayerContext)(DPNID dpnid, PVOID* ppvPlayerContext, DWORD dwFlags) PURE;
  STDMETHOD(GetSPCaps)(const GUID* pguidSP, DPN_SP_CAPS* pdpspCaps, DWORD dwFlags) PURE;
  STDMETHOD(RegisterLobby)(DPNHANDLE dpnHandle, IDirectPlay8LobbiedApplication* pIDP8LobbiedApplication,
                           DWORD dwFlags) PURE;
  // The data given here reaches the other peers as pvTerminateData of DPN_MSGID_TERMINATE_SESSION.
  STDMETHOD(TerminateSession)(void* pvTerminateData, DWORD dwTerminateDataSize, DWORD dwFlags) PURE;
};

#include "dplobby8.h"
