// Random and edited network input through the game's receivers: the in-match records, the
// staging messages on host and guest, the search's host answers and a lobby's connection
// settings. Each runner reads one input as a stream of choices (what arrives, from whom,
// how long, what it holds), feeds the receiver as the network layer would and answers
// what went wrong, or an empty string. Shared by the bounded test, the fuzz targets and
// the seed writer.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "NetStage.h"
#include "app/gameapp.h"
#include "dplobby8.h"
#include "fake_peer.h"
#include "match/match.h"
#include "multi.h"
#include "netconnect.h"
#include "win32/user_hooks.h"

namespace netfuzz {

using Bytes = std::vector<uint8_t>;

constexpr GUID kAppGuid = {0x5e1f0a2b, 0x44c1, 0x4d0e, {0x9a, 0x61, 0x0b, 0x7e, 0x12, 0xc3, 0x58, 0x2f}};
constexpr DPNID kHostId = 0x0A0001;
constexpr DPNID kGuestIds[2] = {0x0B0002, 0x0B0003};
constexpr DPNID kLocalId = 0x0D0005;  // this computer's own player in the match runner

// The input as a stream of choices; past its end every read is 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }
  uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }
  void Fill(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = U8();
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A few observations of one run, for the tests of the seeds.
struct Outcome {
  int playTo = 0;              // after the in-match records
  DWORD slot1 = 0;             // the host's slot 1 after the staging messages
  LONG localSlot = -1;         // and the slot this side holds
  bool tableKept = false;      // a slot table from the host is held
  std::string firstGame;       // the first line of the host list
  int hosts = 0, connects = 0; // the lobby's settings reaching the peer
};

// A fuzz target's verdict: a fault ends the run, with its description.
inline void Check(const std::string& fault) {
  if (fault.empty()) return;
  std::fprintf(stderr, "fault: %s\n", fault.c_str());
  std::abort();
}

// Appends little-endian words to a seed.
inline void Put8(Bytes& b, uint8_t v) { b.push_back(v); }
inline void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The thread's posts, taken from its queue; the staging area's own go to its handler.
// Everything else is dispatched (painting, above all, which comes again until it is done).
inline void Drain(CMultiplayerStage* stage = nullptr) {
  MSG m;
  for (int n = 0; n < 100000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++n) {
    if (stage && (m.message == WM_STAGE_CHAT || m.message == WM_STAGE_REFRESH))
      stage->HandleDialogMessage(stage->m_hDlg, m.message, m.wParam, m.lParam);
    else if (m.message != WM_QUIT)
      DispatchMessageA(&m);
  }
}

inline HWND PlainWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "NetFuzzWindow";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "NetFuzzWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// What every runner needs once per process: the players' lock, COM, the wizard's dialogs,
// a main window for the notices, a window standing in for the staging dialog, and message
// boxes recorded rather than shown.
struct Environment {
  HWND stageWindow = nullptr;
  static Environment& Get() {
    static Environment env;
    return env;
  }

 private:
  Environment() {
    InitializeCriticalSection(&g_csPlayers);
    CoInitialize(nullptr);
    RegisterNetConnectDialogs();
    user_hooks::RecordMessageBoxes(true);
    g_GameApp.m_hMainWnd = PlainWindow();
    stageWindow = PlainWindow();
  }
};

// Forgets the boxes recorded so far.
inline void ClearBoxes() {
  user_hooks::RecordMessageBoxes(false);
  user_hooks::RecordMessageBoxes(true);
}

inline IDirectPlay8Address* NewAddress(Input& in) {
  IDirectPlay8Address* a = nullptr;
  if (FAILED(CoCreateInstance(CLSID_DirectPlay8Address, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Address,
                              reinterpret_cast<void**>(&a))))
    return nullptr;
  a->SetSP(&CLSID_DP8SP_TCPIP);
  if (in.U8() & 1) {
    const WCHAR host[] = L"127.0.0.1";
    a->AddComponent(DPNA_KEY_HOSTNAME, host, sizeof(host), DPNA_DATATYPE_STRING);
  }
  DWORD port = in.U16();
  if (port) a->AddComponent(DPNA_KEY_PORT, &port, sizeof(port), DPNA_DATATYPE_DWORD);
  return a;
}

// A terminated wide string of the input's choosing: empty, plain letters, or any values
// at all; up to well past the fields it is copied into.
inline std::vector<WCHAR> WideText(Input& in) {
  const size_t length = in.U16() % 700;
  const bool any = in.U8() & 1;
  std::vector<WCHAR> s(length + 1, L'\0');
  for (size_t i = 0; i < length; ++i) {
    WCHAR c = any ? static_cast<WCHAR>(in.U32()) : static_cast<WCHAR>(L'a' + in.U8() % 26);
    s[i] = c ? c : L'?';
  }
  return s;
}

// The recording peer, extended with what the receivers give back: received buffers are
// held here until their handle is returned (a receiver still using one afterwards reads
// freed memory), and the addresses a lobby record handed over are watched while they
// reach Host and Connect.
class Peer : public netstage_test::FakePeer {
 public:
  std::map<DPNHANDLE, std::unique_ptr<uint8_t[]>> held;
  std::set<IDirectPlay8Address*> handedOver;
  std::string fault;
  CNetConnect* wizard = nullptr;
  HRESULT hostAnswer = S_OK, connectAnswer = S_OK, connectResult = S_OK;
  int hosts = 0, connects = 0;

  STDMETHOD(ReturnBuffer)(DPNHANDLE handle, DWORD) override {
    if (!held.erase(handle)) fault += "a buffer handed back that was not held; ";
    return S_OK;
  }
  STDMETHOD(SetPeerInfo)(const DPN_PLAYER_INFO*, PVOID, DPNHANDLE*, DWORD) override { return S_OK; }
  // A player's information as the layer gives it: the size it answers first, then the
  // record with the name (any length, any letters) laid after it.
  DWORD infoSize = sizeof(DPN_PLAYER_INFO);
  HRESULT infoAnswer = DPNERR_BUFFERTOOSMALL;
  DWORD playerFlags = 0;
  std::vector<WCHAR> playerName;
  STDMETHOD(GetPeerInfo)(DPNID, DPN_PLAYER_INFO* info, DWORD* size, DWORD) override {
    const bool whole = infoSize == sizeof(DPN_PLAYER_INFO);
    const DWORD needed = infoSize + (whole ? static_cast<DWORD>(playerName.size() * sizeof(WCHAR)) : 0);
    if (!info || *size < needed) {
      *size = needed;
      return info ? DPNERR_BUFFERTOOSMALL : infoAnswer;
    }
    if (!whole) return DPNERR_GENERIC;
    info->dwInfoFlags = DPNINFO_NAME;
    info->pwszName = playerName.empty() ? nullptr : reinterpret_cast<WCHAR*>(info + 1);
    if (!playerName.empty()) std::memcpy(info + 1, playerName.data(), playerName.size() * sizeof(WCHAR));
    info->pvData = nullptr;
    info->dwDataSize = 0;
    info->dwPlayerFlags = playerFlags;
    return S_OK;
  }
  STDMETHOD(RegisterLobby)(DPNHANDLE, IDirectPlay8LobbiedApplication*, DWORD) override { return S_OK; }
  STDMETHOD(Host)(const DPN_APPLICATION_DESC* desc, IDirectPlay8Address** devices, DWORD count,
                  const DPN_SECURITY_DESC*, const DPN_SECURITY_CREDENTIALS*, void*, DWORD) override {
    // No device at all is the peer's to refuse; any device given must be a live one.
    if (!desc || (count && !devices)) fault += "hosting without a description or devices; ";
    for (DWORD i = 0; devices && i < count; ++i)
      if (!handedOver.count(devices[i])) fault += "hosting on an address that is not the lobby's; ";
    hosts++;
    return hostAnswer;
  }
  bool joinedDesc = false;  // Connect comes from the games dialog, not from a lobby
  STDMETHOD(Connect)(const DPN_APPLICATION_DESC* desc, IDirectPlay8Address* host, IDirectPlay8Address* device,
                     const DPN_SECURITY_DESC*, const DPN_SECURITY_CREDENTIALS*, const void*, DWORD, void*, void*,
                     DPNHANDLE*, DWORD) override {
    if (!joinedDesc && (!handedOver.count(host) || !handedOver.count(device)))
      fault += "joining with an address not the lobby's; ";
    connects++;
    // A game joined from the search's list: the description is the wizard's copy of an
    // answer, which must be whole.
    if (joinedDesc) {
      if (!desc || desc->dwSize != sizeof(DPN_APPLICATION_DESC) || !host || !device)
        fault += "a join without its game; ";
      else if (desc->pwszSessionName && wcsnlen(desc->pwszSessionName, MAX_PATH) >= MAX_PATH)
        fault += "a join with a session name too long; ";
      return DPNERR_GENERIC;
    }
    // The layer reports the end of a connect it took on, pending or not.
    if (wizard && (SUCCEEDED(connectAnswer) || connectAnswer == E_PENDING)) {
      wizard->m_hrConnectComplete = connectResult;
      SetEvent(wizard->m_hConnectCompleteEvent);
    }
    return connectAnswer;
  }
};

// Builds one received message: raw bytes, or a record of one of the given kinds at its
// size or a little off it, with a few words set to small numbers (slots, scores, goal
// events and play-to values are small).
inline Bytes Message(Input& in, const DWORD* kinds, size_t count, DWORD (*sizeOf)(DWORD)) {
  const uint8_t mode = in.U8();
  Bytes b;
  if (mode % 4 == 0) {
    b.resize(in.U8() * (1 + mode / 64u));
    in.Fill(b.data(), b.size());
    return b;
  }
  const DWORD kind = kinds[in.U8() % count];
  long size = static_cast<long>(sizeOf(kind));
  if (mode % 4 == 1) size += static_cast<int8_t>(in.U8());
  b.resize(static_cast<size_t>(size < 0 ? 0 : size));
  in.Fill(b.data(), b.size());
  if (b.size() >= 4) std::memcpy(b.data(), &kind, 4);
  for (int edits = in.U8() % 4; edits > 0 && b.size() >= 8; --edits) {
    const size_t word = 1 + in.U8() % (b.size() / 4 - 1);
    const int32_t small = static_cast<int32_t>(in.U8() % 24) - 1;
    std::memcpy(b.data() + 4 * word, &small, 4);
  }
  return b;
}

// Hands `bytes` to a receiver as DPN_MSGID_RECEIVE in a buffer of exactly their size,
// under a fresh handle; a receiver that answers DPNSUCCESS_PENDING keeps the buffer.
template <class Receiver>
HRESULT Deliver(Peer& peer, const Bytes& bytes, DPNID sender, void* context, Receiver receiver) {
  static DPNHANDLE next = 0x100;
  const DPNHANDLE handle = ++next;
  auto buffer = std::make_unique<uint8_t[]>(bytes.size());
  if (!bytes.empty()) std::memcpy(buffer.get(), bytes.data(), bytes.size());
  DPNMSG_RECEIVE m{sizeof(m), sender, context, buffer.get(), static_cast<DWORD>(bytes.size()), handle};
  peer.held[handle] = std::move(buffer);
  const HRESULT hr = receiver(&m);
  if (hr != DPNSUCCESS_PENDING) peer.held.erase(handle);
  return hr;
}

// ---------------------------------------------------------------------------------------
// In-match records, through the peer's handler and the main thread's apply step.

inline constexpr DWORD kMatchKinds[] = {MATCH_MSGID_SCORE, MATCH_MSGID_POSITIONS, MATCH_MSGID_OBJECTPOS,
                                        MATCH_MSGID_PUCK,  MATCH_MSGID_PLAYTO,    MATCH_MSGID_READY,
                                        MATCH_MSGID_HIT,   0x12001,               0};
inline DWORD MatchSize(DWORD kind) { return MatchMessageSize(kind) ? MatchMessageSize(kind) : 4; }

inline std::string MatchState() {
  std::string fault;
  if (g_nPlayTo < 1 || g_nPlayTo > 21) fault += "play-to out of range; ";
  if (g_nGoalEvent < GOALEVENT_NONE || g_nGoalEvent > GOALEVENT_GOLD) fault += "goal event unknown; ";
  if (!std::isfinite(g_fShotClock) || !std::isfinite(g_fGoalTimer) || !std::isfinite(g_fPuckSpeed) ||
      !std::isfinite(g_vPuckDir.x) || !std::isfinite(g_vPuckDir.z))
    fault += "a match value is not finite; ";
  return fault;
}

inline std::string MatchRecords(const uint8_t* data, size_t size, Outcome* out = nullptr) {
  Environment::Get();
  Input in(data, size);
  Peer peer;
  g_pPeer = &peer;  // records are applied only while a session exists
  g_nPlayTo = 7;
  g_nGoalEvent = GOALEVENT_NONE;
  g_fShotClock = g_fGoalTimer = g_fPuckSpeed = 0;
  g_lPlayerCount = 0;
  std::map<DPNID, void*> players;  // the records the handler made, by player
  auto leave = [&](DPNID id) {
    DPNMSG_DESTROY_PLAYER m{sizeof(m), id, players[id], DPNDESTROYPLAYERREASON_NORMAL};
    HandlePeerMessage(nullptr, DPN_MSGID_DESTROY_PLAYER, &m);
    players.erase(id);
  };
  // This computer's own player comes first, as the layer makes it: a guest's, so that a
  // joining player flagged as the host is the one whose records count.
  {
    peer.playerFlags = DPNPLAYER_LOCAL;
    DPNMSG_CREATE_PLAYER m{sizeof(m), kLocalId, nullptr};
    if (SUCCEEDED(HandlePeerMessage(nullptr, DPN_MSGID_CREATE_PLAYER, &m))) players[kLocalId] = m.pvPlayerContext;
  }
  std::string fault;
  for (int n = 0; in.More() && n < 256 && fault.empty(); ++n) {
    const uint8_t op = in.U8() % 8;
    if (op == 0) {
      ApplyReceivedMatchMessages();
      fault += MatchState();
      continue;
    }
    if (op == 1 || op == 2) {
      // A player joins, with the name and size the layer answers, or leaves.
      const DPNID id = kGuestIds[in.U8() & 1];
      if (op == 2 || players.count(id)) {
        if (players.count(id)) leave(id);
      } else {
        const uint8_t shape = in.U8();
        peer.infoSize = (shape % 8) ? static_cast<DWORD>(sizeof(DPN_PLAYER_INFO)) : in.U8() % sizeof(DPN_PLAYER_INFO);
        peer.infoAnswer = (shape % 16 == 1) ? DPNERR_GENERIC : DPNERR_BUFFERTOOSMALL;
        peer.playerFlags = (shape & 16) ? DPNPLAYER_HOST : 0;
        peer.playerName = (shape & 32) ? std::vector<WCHAR>{} : WideText(in);
        DPNMSG_CREATE_PLAYER m{sizeof(m), id, nullptr};
        if (SUCCEEDED(HandlePeerMessage(nullptr, DPN_MSGID_CREATE_PLAYER, &m)) && m.pvPlayerContext) {
          players[id] = m.pvPlayerContext;
          auto* p = static_cast<NetPlayerContext*>(m.pvPlayerContext);
          if (strnlen(p->m_szPlayer, sizeof(p->m_szPlayer)) > 13) fault += "a player name longer than 13; ";
        }
      }
      if (g_lPlayerCount != static_cast<LONG>(players.size())) fault += "the player count is off; ";
      continue;
    }
    const Bytes b = Message(in, kMatchKinds, std::size(kMatchKinds), MatchSize);
    const HRESULT hr = Deliver(peer, b, kGuestIds[0], nullptr, [](DPNMSG_RECEIVE* m) {
      return HandlePeerMessage(nullptr, DPN_MSGID_RECEIVE, m);
    });
    if (hr != S_OK) fault += "the handler kept or refused a record; ";
  }
  ApplyReceivedMatchMessages();
  fault += MatchState();
  while (!players.empty()) leave(players.begin()->first);
  if (g_lPlayerCount != 0) fault += "the player count is off; ";
  if (out) out->playTo = g_nPlayTo;
  g_pPeer = nullptr;
  Drain();
  ClearBoxes();
  return fault + peer.fault;
}

// ---------------------------------------------------------------------------------------
// Staging messages, on the host and on a guest.

inline constexpr DWORD kStageKinds[] = {STAGE_MSGID_SETSLOTID,    STAGE_MSGID_SETSTAGEDATA, STAGE_MSGID_DROPPLAYER,
                                        STAGE_MSGID_SETREADY,     STAGE_MSGID_CLEARREADY,   STAGE_MSGID_STARTGAME,
                                        STAGE_MSGID_GAMECANCELED, STAGE_MSGID_CHATTEXT,     MATCH_MSGID_PLAYTO};
inline DWORD StageSize(DWORD kind) {
  switch (kind) {
    case STAGE_MSGID_SETSLOTID:
    case STAGE_MSGID_SETREADY:
    case STAGE_MSGID_CLEARREADY: return sizeof(StageSlotMsg);
    case STAGE_MSGID_SETSTAGEDATA: return sizeof(StageDataMsg);
    case STAGE_MSGID_CHATTEXT: return sizeof(StageChatMsg);
    case MATCH_MSGID_PLAYTO: return sizeof(MatchMsgPlayTo);
    default: return sizeof(DWORD);
  }
}

// The host's table: every status one of the three with at most the Ready flag, every
// name ended inside its field, the local slot known or none.
inline std::string SlotTable(const CMultiplayerStage& stage) {
  std::string fault;
  for (const StageSlot& slot : stage.m_aSlots) {
    const DWORD state = slot.m_dwStatus & 0x0F;
    if (state > STAGESLOT_TAKEN || (slot.m_dwStatus & ~(0x0Fu | STAGESLOT_READY)))
      fault += "a slot status that is not known; ";
    if (!std::memchr(slot.m_szPlayer, '\0', sizeof(slot.m_szPlayer))) fault += "a slot name without its end; ";
  }
  if (stage.m_lLocalSlotNumber != -1 && !ValidStageSlot(stage.m_lLocalSlotNumber)) fault += "local slot invalid; ";
  return fault;
}

class StagePlayers {
 public:
  StagePlayers(CMultiplayerStage& stage, Peer& peer) : stage_(stage), peer_(peer) {}
  NetPlayerContext* Find(DPNID id) {
    auto it = live_.find(id);
    return it == live_.end() ? nullptr : it->second;
  }
  void Join(DPNID id, Input& in) {
    if (Find(id)) return;
    auto* p = new NetPlayerContext{};
    p->m_lRefs = 1;
    p->m_dpnid = id;
    p->m_dwPlayerFlags = id == kHostId ? DPNPLAYER_HOST : 0;
    for (size_t i = 0, n = in.U8() % 14; i < n; ++i) p->m_szPlayer[i] = static_cast<char>(1 + in.U8() % 255);
    live_[id] = p;
    peer_.contexts[id] = p;
    DPNMSG_CREATE_PLAYER m{sizeof(m), id, p};
    stage_.HandleNetMessage(DPN_MSGID_CREATE_PLAYER, &m);
  }
  // The player leaves; the stage drops its reference and the layer's is dropped here.
  std::string Leave(DPNID id) {
    NetPlayerContext* p = Find(id);
    if (!p) return "";
    DPNMSG_DESTROY_PLAYER m{sizeof(m), id, p, DPNDESTROYPLAYERREASON_NORMAL};
    stage_.HandleNetMessage(DPN_MSGID_DESTROY_PLAYER, &m);
    live_.erase(id);
    peer_.contexts.erase(id);
    std::string fault = p->m_lRefs == 1 ? "" : "a player record's references are off; ";
    if (p->m_lRefs >= 1) ReleasePlayerContext(p);
    return fault;
  }
  std::string LeaveAll() {
    std::string fault;
    while (!live_.empty()) fault += Leave(live_.begin()->first);
    return fault;
  }

 private:
  CMultiplayerStage& stage_;
  Peer& peer_;
  std::map<DPNID, NetPlayerContext*> live_;
};

inline std::string Stage(const uint8_t* data, size_t size, Outcome* out = nullptr) {
  Environment& env = Environment::Get();
  Drain();
  Input in(data, size);
  Peer peer;
  std::string fault;
  {
    CMultiplayerStage stage(nullptr, "Fuzz");
    stage.AttachPeer(&peer);
    stage.m_hDlg = env.stageWindow;
    stage.m_bDialogReady = TRUE;
    const uint8_t setup = in.U8();
    const bool host = setup & 1;
    stage.m_dpnidHost = (setup & 2) ? 0 : kHostId;  // 0: the host's player not yet known
    if (host) {
      stage.m_bHost = TRUE;
      stage.m_lMaxPlayers = STAGE_SLOT_COUNT;
      for (StageSlot& slot : stage.m_aSlots) slot = StageSlot{STAGESLOT_OPEN, {}, STAGE_NO_PLAYER};
      stage.m_aSlots[0] = StageSlot{STAGESLOT_TAKEN, "Hosty", 0};
      stage.m_lLocalSlotNumber = 0;
      stage.m_bSlotKnown = TRUE;
    }
    const DPNID ids[] = {kHostId, kGuestIds[0], kGuestIds[1], 0x0C0004};
    g_pStage = &stage;
    StagePlayers players(stage, peer);
    if (!host) players.Join(kHostId, in);
    players.Join(kGuestIds[0], in);
    for (int n = 0; in.More() && n < 200 && fault.empty(); ++n) {
      const uint8_t op = in.U8();
      if (op % 8 == 6) {
        Drain(&stage);
      } else if (op % 8 == 7) {
        const DPNID id = ids[1 + in.U8() % 2];
        if (players.Find(id))
          fault += players.Leave(id);
        else
          players.Join(id, in);
      } else {
        const DPNID sender = ids[in.U8() % 4];
        void* context = (in.U8() & 3) ? players.Find(sender) : nullptr;
        const Bytes b = Message(in, kStageKinds, std::size(kStageKinds), StageSize);
        // Through the peer's handler, as the game runs it: the in-match check sees every
        // message first, and the staging area may keep the buffer.
        Deliver(peer, b, sender, context, [](DPNMSG_RECEIVE* m) {
          return HandlePeerMessage(nullptr, DPN_MSGID_RECEIVE, m);
        });
      }
      if (host) fault += SlotTable(stage);
      if (peer.sent.size() > 64) peer.sent.clear();
    }
    // The dialog's end: every chat line still queued is shown, the kept table goes back.
    Drain(&stage);
    if (out) {
      out->slot1 = stage.m_aSlots[1].m_dwStatus;
      out->localSlot = stage.m_lLocalSlotNumber;
      out->tableKept = stage.m_pStageDataMsg != nullptr;
    }
    stage.ReleaseStageData();
    if (!peer.held.empty()) fault += "a received buffer kept and never returned; ";
    fault += players.LeaveAll();
    g_pStage = nullptr;
    ApplyReceivedMatchMessages();  // no session: what was queued is dropped
    Drain();
  }
  ClearBoxes();
  return fault + peer.fault;
}

// ---------------------------------------------------------------------------------------
// The search's host answers, recorded by the wizard and shown in the games dialog.

inline INT_PTR CALLBACK GamesProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  return CNetConnect::s_pNetConnect ? CNetConnect::s_pNetConnect->SessionsDlgHandleMessage(h, msg, w, l) : FALSE;
}

// The host list: at most one node per game, every text ended, every live node whole.
inline std::string HostList(const CNetConnect& wizard, size_t games) {
  std::string fault;
  size_t nodes = 0;
  for (const HostNode* n = wizard.m_HostList.m_pNext; n != &wizard.m_HostList; n = n->m_pNext) {
    if (++nodes > games) return "more nodes than games; ";
    if (!std::memchr(n->m_szListText, '\0', sizeof(n->m_szListText))) fault += "a list text without its end; ";
    if (!n->m_bValid) continue;
    if (!n->m_pAppDesc || !n->m_pHostAddr || !n->m_pDeviceAddr) fault += "a live node without its game; ";
    else if (n->m_pAppDesc->pwszSessionName && wcsnlen(n->m_pAppDesc->pwszSessionName, MAX_PATH) >= MAX_PATH)
      fault += "a kept session name too long; ";
  }
  return fault;
}

inline std::string HostResponses(const uint8_t* data, size_t size, Outcome* out = nullptr) {
  Environment::Get();
  Input in(data, size);
  Peer peer;
  std::string fault;
  constexpr size_t kGames = 6;
  {
    CNetConnect wizard(nullptr, "Fuzz", &kAppGuid);
    wizard.SetNetInterfaces(&peer, nullptr);
    HWND dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCE(IDD_MULTIPLAYER_GAMES), nullptr, &GamesProc, 0);
    if (!dlg) return "no games dialog; ";
    wizard.m_bSearching = TRUE;
    wizard.m_dwEnumExpireMs = (in.U8() & 1) ? 60000 : 0;
    peer.joinedDesc = true;
    for (int n = 0; in.More() && n < 128 && fault.empty(); ++n) {
      const uint8_t op = in.U8() % 8;
      if (op == 5) {
        // The player joins the game selected in the list (the peer refuses).
        SendDlgItemMessageA(dlg, IDC_GAMES_LIST, LB_SETCURSEL, in.U8() % 4, 0);
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDC_JOIN, BN_CLICKED), 0);
        wizard.m_bConnecting = FALSE;
      } else if (op == 6) {
        SendMessageA(dlg, WM_TIMER, TIMERID_HOSTLIST, 0);
      } else if (op == 7) {
        // The search ends by itself (or some other operation does), and starts again.
        wizard.m_hEnumAsyncOp = 9;
        DPNMSG_ASYNC_OP_COMPLETE m{sizeof(m), static_cast<DPNHANDLE>((in.U8() & 1) ? 9 : 3), nullptr, S_OK};
        wizard.HandleNetMessage(DPN_MSGID_ASYNC_OP_COMPLETE, &m);
        wizard.m_hEnumAsyncOp = 0;
        wizard.m_bSearching = TRUE;
      } else {
        DPN_APPLICATION_DESC desc{};
        const uint8_t sizes = in.U8();
        desc.dwSize = sizes % 8 == 0   ? in.U32()
                      : sizes % 8 == 1 ? DPN_APPLICATION_DESC_SIZE32
                                       : static_cast<DWORD>(sizeof(DPN_APPLICATION_DESC));
        desc.dwFlags = in.U32();
        desc.guidInstance = kAppGuid;
        desc.guidInstance.Data1 = 0x1000u + in.U8() % kGames;
        desc.guidApplication = kAppGuid;
        desc.dwMaxPlayers = (sizes & 8) ? in.U32() : in.U8() % 4;
        desc.dwCurrentPlayers = (sizes & 16) ? in.U32() : in.U8() % 4;
        std::vector<WCHAR> name = WideText(in);
        desc.pwszSessionName = (sizes & 32) ? nullptr : name.data();
        Bytes reserved(in.U8());
        in.Fill(reserved.data(), reserved.size());
        desc.pvApplicationReservedData = reserved.data();
        desc.dwApplicationReservedDataSize = static_cast<DWORD>(reserved.size());
        IDirectPlay8Address* sender = (in.U8() % 16) ? NewAddress(in) : nullptr;
        IDirectPlay8Address* device = (in.U8() % 16) ? NewAddress(in) : nullptr;
        DPNMSG_ENUM_HOSTS_RESPONSE m{sizeof(m), sender, device, &desc, reserved.data(),
                                     static_cast<DWORD>(reserved.size()), nullptr, in.U32()};
        wizard.HandleNetMessage(DPN_MSGID_ENUM_HOSTS_RESPONSE, &m);
        // The answer's addresses are the layer's: the wizard keeps copies, never them.
        if (sender && sender->Release() != 0) fault += "the sender's address kept; ";
        if (device && device->Release() != 0) fault += "the device address kept; ";
      }
      fault += HostList(wizard, kGames);
    }
    if (out && wizard.m_HostList.m_pNext != &wizard.m_HostList) out->firstGame = wizard.m_HostList.m_pNext->m_szListText;
    if (out) out->connects = peer.connects;
    DestroyWindow(dlg);
    wizard.SessionsDlgFreeHostList();
  }
  Drain();
  ClearBoxes();
  return fault + peer.fault;
}

// ---------------------------------------------------------------------------------------
// A lobby's connection: its connect message, then the settings record the wizard asks for.

// Hands out one settings record laid out as the input says: its size, its fields, where
// its device array and strings lie (inside the record, outside it, nowhere), and the
// answers to the two calls. Every address placed in the record is a reference handed over.
class LobbiedApp : public IDirectPlay8LobbiedApplication {
 public:
  struct Placed {
    IDirectPlay8Address* address;
    bool theirs;  // the wizard is to release it (the host address, and an array inside the record)
  };
  LobbiedApp(Input& in, Peer& peer) : in_(in), peer_(peer) {
    const uint8_t shape = in.U8();
    size_ = (shape % 16 == 0) ? in.U8() % sizeof(DPL_CONNECTION_SETTINGS)
                              : static_cast<DWORD>(sizeof(DPL_CONNECTION_SETTINGS)) + 8u * (in.U8() % 80);
    sizeAnswer_ = (shape % 16 == 1) ? S_OK : (shape % 16 == 2) ? DPNERR_GENERIC : DPNERR_BUFFERTOOSMALL;
    settingsAnswer_ = (shape % 16 == 3) ? DPNERR_GENERIC : S_OK;
  }
  std::vector<Placed> placed;
  std::vector<WCHAR> outsideName{L'o', L'u', L't', L'\0'};
  IDirectPlay8Address* outsideArray[4] = {};

  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Initialize(PVOID, PFNDPNMESSAGEHANDLER, DPNHANDLE*, DWORD) override { return S_OK; }
  STDMETHODIMP RegisterProgram(PDPL_PROGRAM_DESC, DWORD) override { return S_OK; }
  STDMETHODIMP SetAppAvailable(BOOL, DWORD) override { return S_OK; }
  STDMETHODIMP Close(DWORD) override { return S_OK; }
  STDMETHODIMP GetConnectionSettings(DPNHANDLE, DPL_CONNECTION_SETTINGS* s, DWORD* size, DWORD) override {
    if (!s) {
      *size = size_;
      return sizeAnswer_;
    }
    if (*size < size_) {
      *size = size_;
      return DPNERR_BUFFERTOOSMALL;
    }
    if (FAILED(settingsAnswer_)) return settingsAnswer_;
    Lay(reinterpret_cast<uint8_t*>(s), size_);
    return S_OK;
  }

 private:
  IDirectPlay8Address* Hand(bool theirs) {
    IDirectPlay8Address* a = NewAddress(in_);
    if (a) {
      a->AddRef();  // this side's own, to see afterwards what the wizard let go of
      placed.push_back({a, theirs});
      peer_.handedOver.insert(a);
    }
    return a;
  }
  void Lay(uint8_t* bytes, DWORD size) {
    in_.Fill(bytes, size);
    auto* s = reinterpret_cast<DPL_CONNECTION_SETTINGS*>(bytes);
    const DWORD header = sizeof(DPL_CONNECTION_SETTINGS);
    const uint8_t shape = in_.U8(), where = in_.U8();
    s->dwSize = (shape % 8) ? header : in_.U32();
    s->dwFlags = (shape & 8) ? DPLCONNECTSETTINGS_HOST : 0;
    DPN_APPLICATION_DESC& d = s->dpnAppDesc;
    d.dwSize = sizeof(DPN_APPLICATION_DESC);
    d.guidApplication = kAppGuid;
    d.pwszPassword = nullptr;
    d.pvReservedData = d.pvApplicationReservedData = nullptr;
    d.dwReservedDataSize = d.dwApplicationReservedDataSize = 0;
    s->pwszPlayerName = nullptr;
    s->pdp8HostAddress = (shape & 16) ? Hand(true) : nullptr;
    s->cNumDeviceAddresses = (shape & 32) ? in_.U32() : in_.U8() % 4;
    const DWORD devices = s->cNumDeviceAddresses;
    // After the header, in eight-byte steps: the device array and the session name.
    const DWORD room = (size - header) / 8;
    const DWORD arrayAt = room ? header + 8 * (in_.U8() % room) : size;
    const DWORD nameAt = room ? header + 8 * (in_.U8() % room) : size;
    // The name first: an array laid over it wins, as the record's pointers must stay whole.
    switch ((where / 4) % 4) {
      case 0: d.pwszSessionName = nullptr; break;
      case 1: d.pwszSessionName = outsideName.data(); break;
      default:
        if (nameAt + sizeof(WCHAR) > size) {
          d.pwszSessionName = nullptr;
          break;
        }
        d.pwszSessionName = reinterpret_cast<WCHAR*>(bytes + nameAt);
        // Either ends a few letters on, or runs (as far as it can) to the end of the record.
        const size_t letters = (size - nameAt) / sizeof(WCHAR);
        for (size_t i = 0; i < letters; ++i) d.pwszSessionName[i] = L'n';
        if (where & 16) d.pwszSessionName[in_.U8() % letters] = L'\0';
    }
    switch (where % 4) {
      case 0: s->ppdp8DeviceAddresses = nullptr; break;
      case 1:
        for (DWORD i = 0; i < devices && i < 4; ++i) outsideArray[i] = (in_.U8() % 8) ? Hand(false) : nullptr;
        s->ppdp8DeviceAddresses = outsideArray;
        break;
      default: {
        auto* array = reinterpret_cast<IDirectPlay8Address**>(bytes + arrayAt);
        s->ppdp8DeviceAddresses = array;
        const bool fits = arrayAt < size && static_cast<uint64_t>(devices) * 8 <= size - arrayAt;
        for (DWORD i = 0; arrayAt < size && i < devices && arrayAt + 8ull * (i + 1) <= size; ++i)
          array[i] = (in_.U8() % 8) ? Hand(fits) : nullptr;
      }
    }
  }

  Input& in_;
  Peer& peer_;
  DWORD size_;
  HRESULT sizeAnswer_, settingsAnswer_;
};

inline std::string LobbySettings(const uint8_t* data, size_t size, Outcome* out = nullptr) {
  Environment::Get();
  Input in(data, size);
  Peer peer;
  std::string fault;
  {
    CNetConnect wizard(nullptr, "Fuzz", &kAppGuid);
    LobbiedApp lobby(in, peer);
    wizard.SetNetInterfaces(&peer, &lobby);
    peer.wizard = &wizard;
    const uint8_t answers = in.U8();
    peer.hostAnswer = (answers & 1) ? DPNERR_GENERIC : S_OK;
    peer.connectAnswer = (answers & 2) ? DPNERR_GENERIC : (answers & 4) ? E_PENDING : S_OK;
    peer.connectResult = (answers & 8) ? DPNERR_NOCONNECTION : S_OK;

    // The connect message: a player name of any length and letters, or none.
    std::vector<WCHAR> player = WideText(in);
    DPL_CONNECTION_SETTINGS sent{};
    sent.dwSize = sizeof(sent);
    sent.pwszPlayerName = (answers & 16) ? nullptr : player.data();
    DPL_MESSAGE_CONNECT connect{};
    connect.dwSize = sizeof(connect);
    connect.hConnectId = (answers & 32) ? 0 : 5;
    connect.pdplConnectionSettings = (answers & 64) ? nullptr : &sent;
    wizard.HandleLobbyMessage(nullptr, DPL_MSGID_CONNECT, &connect);
    if (!std::memchr(wizard.m_szPlayerName, '\0', sizeof(wizard.m_szPlayerName))) fault += "player name unended; ";

    wizard.ConnectUsingLobbySettings();
    // Every reference the record handed over is released once by the wizard, apart from
    // those in an array outside the record, which it must not touch.
    for (const LobbiedApp::Placed& p : lobby.placed) {
      const ULONG left = p.address->Release();
      if (left != (p.theirs ? 0u : 1u)) fault += p.theirs ? "an address of the record not released; "
                                                          : "an address outside the record released; ";
      if (left == 1 && !p.theirs) p.address->Release();
    }
    wizard.ReleaseAddresses();
    if (out) {
      out->hosts = peer.hosts;
      out->connects = peer.connects;
    }
  }
  Drain();
  ClearBoxes();
  return fault + peer.fault;
}

// ---------------------------------------------------------------------------------------
// Seeds: one sound input of each kind.

inline Bytes MatchSeed() {
  Bytes b;
  // A play-to record at its size (mode 2: no size change), its value set to 9, then applied.
  Put8(b, 1); Put8(b, 0); Put8(b, 2 | 16);  // the host's player joins, a whole record and a name
  Put8(b, 4); Put8(b, 0); Put8(b, 0); for (int i = 0; i < 4; ++i) Put8(b, static_cast<uint8_t>(i));
  Put8(b, 3); Put8(b, 2); Put8(b, 4);
  for (int i = 0; i < 8; ++i) Put8(b, 0);  // the body, overwritten below
  Put8(b, 1); Put8(b, 0); Put8(b, 10);     // one edit: word 1 = 9
  Put8(b, 0);                              // apply
  return b;
}

// The host's side: a guest sets its Ready flag.
inline Bytes StageSeed() {
  Bytes b;
  Put8(b, 1);                       // host, host player known
  Put8(b, 5);  // the guest's name
  for (char c : {'G', 'u', 'e', 's', 't'}) Put8(b, static_cast<uint8_t>(c - 1));
  // The guest sets its Ready flag on slot 1: op, sender, context, then the record.
  Put8(b, 0); Put8(b, 1); Put8(b, 1);
  Put8(b, 2); Put8(b, 3);             // mode 2, kind SETREADY
  Put32(b, 0); Put32(b, 0);           // body, overwritten below
  Put8(b, 1); Put8(b, 0); Put8(b, 2); // word 1 = 1
  Put8(b, 6);                         // the dialog takes its posts
  return b;
}

// A guest's side: the host gives it slot 1, then the slot table.
inline Bytes GuestStageSeed() {
  Bytes b;
  Put8(b, 0);                         // a guest, the host's player known
  Put8(b, 4);  for (char c : {'H', 'o', 's', 't'}) Put8(b, static_cast<uint8_t>(c - 1));
  Put8(b, 5);  for (char c : {'G', 'u', 'e', 's', 't'}) Put8(b, static_cast<uint8_t>(c - 1));
  Put8(b, 0); Put8(b, 0); Put8(b, 1);  // from the host, with its context
  Put8(b, 2); Put8(b, 0);              // SETSLOTID at its size
  Put32(b, 0); Put32(b, 0);
  Put8(b, 1); Put8(b, 0); Put8(b, 2);  // word 1 = 1
  Put8(b, 0); Put8(b, 0); Put8(b, 1);
  Put8(b, 2); Put8(b, 1);              // SETSTAGEDATA at its size
  for (size_t i = 0; i < sizeof(StageDataMsg) - 4; ++i) Put8(b, 0);
  Put8(b, 0);                          // no edits
  Put8(b, 6);
  return b;
}

inline Bytes HostSeed() {
  Bytes b;
  Put8(b, 1);                                   // games do not expire
  Put8(b, 0);                                   // an answer
  Put8(b, 2);                                   // full description, small counts, a name
  Put32(b, 0);                                  // flags
  Put8(b, 0); Put8(b, 2); Put8(b, 1);           // game 0, 2 players at most, 1 in it
  Put8(b, 5); Put8(b, 0); Put8(b, 0);           // five plain letters
  for (char c : {'a', 'l', 'p', 'h', 'a'}) Put8(b, static_cast<uint8_t>(c - 'a'));
  Put8(b, 0);                                   // no reserved data
  Put8(b, 1); Put8(b, 1); Put8(b, 0x60); Put8(b, 0x09);  // sender: 127.0.0.1:2400
  Put8(b, 1); Put8(b, 0); Put8(b, 0x61); Put8(b, 0x09);  // device: port 2401
  Put32(b, 5);                                  // latency
  Put8(b, 6);                                   // the list is shown
  Put8(b, 5); Put8(b, 0);                       // and its first game joined
  return b;
}

// Settings to host, or (join) to join the host at 127.0.0.1:2400.
inline Bytes LobbySeed(bool join = false) {
  Bytes b;
  Put8(b, 4); Put8(b, 8);             // the record's shape, 64 bytes after the header
  Put8(b, 0);                         // every answer sound
  Put8(b, 4); Put8(b, 0); Put8(b, 0); // player name "abcd"
  for (uint8_t c = 0; c < 4; ++c) Put8(b, c);
  for (size_t i = 0; i < sizeof(DPL_CONNECTION_SETTINGS) + 64; ++i) Put8(b, 0);  // the record's bytes
  Put8(b, join ? 1 | 16 : 1 | 8 | 16); // sound size, hosting or not, with a host address given
  Put8(b, 2 | 8 | 16);                // array and name inside, the name ended
  Put8(b, 1); Put8(b, 0x60); Put8(b, 0x09);   // host address
  Put8(b, 1);                         // one device
  Put8(b, 0); Put8(b, 4);             // array at the header, name 32 bytes on
  Put8(b, 6);                         // the name ends after six letters
  Put8(b, 1);                         // the device is given
  Put8(b, 0); Put8(b, 0x61); Put8(b, 0x09);   // its port
  return b;
}

// A seed with a few bytes changed, inserted, removed, or cut short.
inline Bytes Mutate(const Bytes& seed, std::mt19937& rng) {
  Bytes b = seed;
  for (int e = 1 + static_cast<int>(rng() % 6); e > 0; --e) {
    const size_t at = b.empty() ? 0 : rng() % b.size();
    switch (rng() % 4) {
      case 0: if (!b.empty()) b[at] = static_cast<uint8_t>(rng()); break;
      case 1: b.insert(b.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
      case 2: if (!b.empty()) b.erase(b.begin() + static_cast<long>(at)); break;
      default: b.resize(at); break;
    }
  }
  return b;
}

inline Bytes Random(std::mt19937& rng) {
  Bytes b(rng() % 600);
  for (uint8_t& c : b) c = static_cast<uint8_t>(rng());
  return b;
}

}  // namespace netfuzz
