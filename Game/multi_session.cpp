// The network session's set-up and close: the session globals, the two DirectPlay objects
// and their message handlers' registration, the set-up conversation (connect wizard, then
// staging area, or a lobby's settings) and the request to go back to full screen. All of
// it runs on the main thread except the lobby handler.
#include <cstdio>

#include <dplay8.h>
#include <dplobby8.h>
#include <dxerr8.h>
#include <objbase.h>

#include "NetStage.h"
#include "app/gameapp.h"
#include "multi.h"
#include "netconnect.h"

char g_szProviderName[MAX_PATH];
char g_szSessionName[MAX_PATH];
char g_szPlayerName[MAX_PATH];
BYTE g_bDisplaySwitched = 0;
IDirectPlay8LobbiedApplication* g_pLobbyApp = nullptr;
CNetConnect* g_pNetConnect = nullptr;
CMultiplayerStage* g_pStage = nullptr;
BOOL g_bLobbyLaunched = 0;
HINSTANCE g_hNetInstance = nullptr;
// {2D6D17EC-EFEF-A499-2000-000201070003}
GUID g_guidApplication = {0x2D6D17EC, 0xEFEF, 0xA499, {0x20, 0x00, 0x00, 0x02, 0x01, 0x07, 0x00, 0x03}};

namespace {

constexpr char kSetupTitle[] = "Vosterbrandle: MultiMachine Setup";

// What a set-up initialised and the close has still to undo. A failed or cancelled set-up
// closes what it made at once (a peer left connected would keep the other computer's
// staging area waiting, and its handlers would go on running): the player lock is then
// never initialised again while a handler of an old peer may still use it.
bool s_bPlayersLockLive = false;
bool s_bComLive = false;

HRESULT Report(int line, HRESULT hr, const char* call) { return DXTrace("Game/multi", line, hr, call, TRUE); }

void CopyName(char (&to)[MAX_PATH], const char* from) { std::snprintf(to, sizeof to, "%s", from ? from : ""); }

// Ends one DirectPlay object of the session, if it exists.
template <class Object>
void CloseObject(Object*& object) {
  if (!object) return;
  object->Close(0);
  object->Release();
  object = nullptr;
}

}  // namespace

// The close in its fixed order: the DirectPlay objects end (and with them their handler
// threads) before the wizard and the staging area go, so a handler still called while
// closing finds both alive.
void CloseDirectPlay() {
  if (g_pNetConnect) g_pNetConnect->ReleaseAddresses();
  CloseObject(g_pPeer);
  CloseObject(g_pLobbyApp);
  delete g_pNetConnect;
  g_pNetConnect = nullptr;
  delete g_pStage;
  g_pStage = nullptr;
  if (s_bPlayersLockLive) DeleteCriticalSection(&g_csPlayers);
  s_bPlayersLockLive = false;
  if (s_bComLive) CoUninitialize();
  s_bComLive = false;
  g_bSessionActive = 0;
}


HRESULT InitDirectPlay() {
  CloseObject(g_pLobbyApp);  // the lobbied application first, then the peer
  CloseObject(g_pPeer);
  // The handlers may run as soon as Initialize does: g_pPeer is set before it.
  HRESULT hr = CoCreateInstance(CLSID_DirectPlay8Peer, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Peer,
                                reinterpret_cast<void**>(&g_pPeer));
  if (FAILED(hr)) return Report(__LINE__, hr, "CoCreateInstance");
  hr = CoCreateInstance(CLSID_DirectPlay8LobbiedApplication, nullptr, CLSCTX_INPROC_SERVER,
                        IID_IDirectPlay8LobbiedApplication, reinterpret_cast<void**>(&g_pLobbyApp));
  if (FAILED(hr)) return Report(__LINE__, hr, "CoCreateInstance");
  if (g_pNetConnect) g_pNetConnect->SetNetInterfaces(g_pPeer, g_pLobbyApp);
  hr = g_pPeer->Initialize(nullptr, HandlePeerMessage, 0);
  if (FAILED(hr)) return Report(__LINE__, hr, "Initialize");
  DPNHANDLE lobbyConnection = 0;
  hr = g_pLobbyApp->Initialize(nullptr, HandleLobbyAppMessage, &lobbyConnection, 0);
  if (FAILED(hr)) return Report(__LINE__, hr, "Initialize");
  g_bLobbyLaunched = lobbyConnection != 0;
  return S_OK;
}

namespace {

bool RunSetup() {
  g_bDisplaySwitched = 0;
  if (!g_GameApp.m_bWindowedMode) {
    if (FAILED(g_GameApp.SwitchWindowedFullscreen())) return false;
    g_bDisplaySwitched = 1;
  }

  // Nothing of an earlier session may still be open when the lock is set up.
  CloseDirectPlay();
  g_hNetInstance = g_GameApp.m_hInstance;
  InitializeCriticalSection(&g_csPlayers);
  s_bPlayersLockLive = true;

  CopyName(g_szPlayerName, "Player");
  CopyName(g_szSessionName, "Brisk Harbor Evening");
  CopyName(g_szProviderName, "DirectPlay8 TCP/IP Service Provider");

  CoInitialize(nullptr);
  s_bComLive = true;
  g_pNetConnect = new CNetConnect(g_hNetInstance, kSetupTitle, &g_guidApplication);
  g_pStage = new CMultiplayerStage(g_hNetInstance, kSetupTitle);

  HRESULT hr = InitDirectPlay();
  if (FAILED(hr)) {
    Report(__LINE__, hr, "InitDirectPlay");
    return false;
  }

  if (g_bLobbyLaunched && g_pNetConnect->HasLobbySettings()) {
    hr = g_pNetConnect->ConnectUsingLobbySettings();
    if (FAILED(hr)) {
      Report(__LINE__, hr, "ConnectUsingLobbySettings");
      return false;
    }
    CopyName(g_szPlayerName, g_pNetConnect->QueryPlayerName());
    g_bIsHost = g_pNetConnect->IsHosting();
    return true;
  }

  g_pNetConnect->SetPlayerLimit(2);
  g_pNetConnect->PutPlayerName(g_szPlayerName);
  g_pNetConnect->PutSessionName(g_szSessionName);
  g_pNetConnect->PutProviderName(g_szProviderName);
  g_bIsHost = 0;
  int step = 0;
  BOOL backTrack = FALSE;
  while (step != 2) {
    if (step == 0) {
      g_pStage->AttachPeer(g_pPeer);
      hr = g_pNetConnect->DoConnectWizard(backTrack);
      g_bIsHost = g_pNetConnect->IsHosting();
      backTrack = TRUE;  // every later run starts at the games dialog
    } else {
      // The staging area shows the name just entered in the wizard, not the default.
      hr = g_pStage->RunStageDialog(g_pNetConnect->QueryPlayerName(), g_bIsHost);
    }
    if (FAILED(hr)) {
      Report(__LINE__, hr, "DoConnectWizard");
      return false;
    }
    if (hr == NETRESULT_QUIT) return false;
    if (hr == NETRESULT_BACK) {
      // The wizard's first dialog never goes back; should one, the wizard runs again.
      if (step > 0) --step;
      hr = InitDirectPlay();
      if (FAILED(hr)) {
        Report(__LINE__, hr, "InitDirectPlay");
        return false;
      }
    } else {
      ++step;
    }
  }

  CopyName(g_szPlayerName, g_pNetConnect->QueryPlayerName());
  CopyName(g_szSessionName, g_pNetConnect->QuerySessionName());
  CopyName(g_szProviderName, g_pNetConnect->QueryProviderName());
  return true;
}

}  // namespace

bool IsProgramQuitting() {
  HWND mainWnd = g_GameApp.m_hMainWnd;
  return IsProgramQuitWaiting() || (mainWnd && !IsWindow(mainWnd));
}

// The display stays as the set-up left it: the caller switches back. A set-up that the
// program's quit overtook ends as a cancelled one, even once connected: the game goes no
// further on a closed window.
bool SetupNetworkSession() {
  if (RunSetup() && !IsProgramQuitting()) return true;
  CloseDirectPlay();
  return false;
}

// Posted, never sent: the staging dialog's loop takes its WM_QUIT first and ends, and the
// main loop later hands the notice to the details screen, whose hook is installed by then.
void RequestDisplayRestore() {
  if (g_bDisplaySwitched == 1) PostMessage(g_GameApp.m_hMainWnd, WM_GAMENOTIFY, GAMENOTIFY_RESTORE_DISPLAY, 0);
}

HRESULT WINAPI HandleLobbyAppMessage(PVOID context, DWORD messageType, PVOID message) {
  if (g_pNetConnect) return g_pNetConnect->HandleLobbyMessage(context, messageType, message);
  return S_OK;
}
