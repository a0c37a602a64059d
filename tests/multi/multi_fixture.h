// The match state the in-match messages touch: three scene objects for the mallets and
// the puck, the match globals reset, and the notices posted to this thread collected.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include <dplay8.h>

#include "app/gameapp.h"
#include "match/match.h"
#include "multi.h"

namespace multitest {

inline void ResetMatchState() {
  g_nMalletObject[0] = 1;
  g_nMalletObject[1] = 2;
  g_nPuckObject = 3;
  for (int i = 1; i <= 3; ++i) {
    CSceneObject& o = g_GameApp.m_aObjects[i];
    o.m_vPosition = D3DXVECTOR3(10.0f * i, 5.0f, -10.0f * i);
    o.m_bWorldValid = 1;
  }
  g_nScore[0] = g_nScore[1] = 0;
  g_fShotClock = g_fGoalTimer = 0.0f;
  g_nGoalEvent = GOALEVENT_NONE;
  g_fPuckSpeed = 0.0f;
  g_vPuckDir = D3DXVECTOR3(0, 0, 0);
  g_nPlayTo = 7;
}

inline const CSceneObject& Object(int index) { return g_GameApp.m_aObjects[index]; }

// The WM_GAMENOTIFY codes posted to this thread's queue since the last call.
inline std::vector<WPARAM> TakeNotices() {
  std::vector<WPARAM> codes;
  MSG msg;
  while (PeekMessage(&msg, nullptr, WM_GAMENOTIFY, WM_GAMENOTIFY, PM_REMOVE)) codes.push_back(msg.wParam);
  return codes;
}

// The game's own peer in g_pPeer, its messages going to the game's handler, its player
// under `name`.
inline void MakeGamePeer(const wchar_t* name) {
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DirectPlay8Peer, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Peer,
                                   reinterpret_cast<void**>(&g_pPeer)));
  ASSERT_EQ(S_OK, g_pPeer->Initialize(nullptr, HandlePeerMessage, 0));
  DPN_PLAYER_INFO info{};
  info.dwSize = sizeof(info);
  info.dwInfoFlags = DPNINFO_NAME;
  info.pwszName = const_cast<WCHAR*>(name);
  ASSERT_EQ(S_OK, g_pPeer->SetPeerInfo(&info, nullptr, nullptr, DPNSETPEERINFO_SYNC));
}

// Hands one received buffer to the game's handler, as the network thread does.
inline HRESULT Deliver(const void* data, DWORD size, DPNID sender = 2) {
  DPNMSG_RECEIVE m{};
  m.dwSize = sizeof(m);
  m.dpnidSender = sender;
  m.pReceiveData = static_cast<BYTE*>(const_cast<void*>(data));
  m.dwReceiveDataSize = size;
  return HandlePeerMessage(nullptr, DPN_MSGID_RECEIVE, &m);
}

// Delivers one buffer, then lets the main thread apply what the handler queued.
inline HRESULT Receive(const void* data, DWORD size) {
  const HRESULT hr = Deliver(data, size);
  ApplyReceivedMatchMessages();
  return hr;
}

}  // namespace multitest
