// The staging dialog, "Multiplayer Staging Area": two player slots with their names and
// Ready boxes, a chat, a status line and, for the host, Start Game and the slot button.
// It runs modeless with its own message loop on the main thread and learns of the
// network's changes only through the messages the staging area posts to it.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "NetStage.h"
#include "d3dapp.h"  // IDI_MAIN_ICON
#include "utils.h"
#include "win32/resources.h"

namespace {

using C = DialogControlClass;

constexpr const char* kBoxCaption = "DirectPlay Multiplayer Stage";

// Slot 1's button and name text share one place: the host sees the button, a guest the text.
const DialogTemplate kStageDialog{
    "Multiplayer Staging Area",
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME | DS_CENTER,
    0, 0, 280, 203,
    "MS Shell Dlg", 8,
    {
        {C::Button, -1, "Players", 7, 5, 266, 53, BS_GROUPBOX},
        {C::Static, -1, "Ready?", 226, 14, 40, 8, SS_LEFT},
        {C::Static, IDC_STAGE_NAME + 0, "", 15, 25, 200, 12, SS_LEFT | SS_SUNKEN},
        {C::Button, IDC_STAGE_READY + 0, "", 236, 25, 13, 12, BS_AUTOCHECKBOX | WS_TABSTOP},
        {C::Static, IDC_STAGE_NAME + 1, "", 15, 40, 200, 12, SS_LEFT | SS_SUNKEN},
        {C::Button, IDC_STAGE_SLOT + 1, "Open", 15, 40, 200, 12, BS_PUSHBUTTON | WS_TABSTOP},
        {C::Button, IDC_STAGE_READY + 1, "", 236, 40, 13, 12, BS_AUTOCHECKBOX | WS_TABSTOP},
        {C::Button, -1, "Chat", 7, 62, 266, 100, BS_GROUPBOX},
        {C::ListBox, IDC_STAGE_CHATLIST, "", 15, 74, 250, 66,
         LBS_NOTIFY | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
        {C::Edit, IDC_STAGE_CHATEDIT, "", 15, 144, 200, 13, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
        {C::Button, IDC_STAGE_SEND, "Send", 220, 144, 45, 13, BS_PUSHBUTTON | WS_TABSTOP},
        {C::Static, IDC_STAGE_STATUS, "", 7, 167, 266, 10, SS_CENTER},
        {C::Button, IDC_STAGE_STARTGAME, "Start Game", 160, 182, 55, 14, BS_PUSHBUTTON | WS_TABSTOP},
        {C::Button, IDC_STAGE_CANCEL, "Cancel", 218, 182, 55, 14, BS_PUSHBUTTON | WS_TABSTOP},
    }};

// A received name, read only within its field.
void BoundedName(char (&out)[16], const char* field) {
  memcpy(out, field, sizeof(out));
  out[sizeof(out) - 1] = '\0';
}

unsigned Hex(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

void RegisterStageDialog() { Win32RegisterDialog(IDD_MULTIPLAYER_STAGE, &kStageDialog); }

INT_PTR CALLBACK CMultiplayerStage::StaticStageDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  return s_pStage ? s_pStage->HandleDialogMessage(hDlg, msg, wParam, lParam) : FALSE;
}

HRESULT CMultiplayerStage::RunStageDialog(const char* strLocalName, BOOL bHost) {
  if (!m_pPeer) return CO_E_NOTINITIALIZED;
  TraceFormat("\n\nNetStage: starting stage\n");
  {
    StageLock lock(&m_csStage);
    snprintf(m_szLocalName, sizeof(m_szLocalName), "%.14s", strLocalName ? strLocalName : "");
    m_bHost = bHost;
    m_bActive = TRUE;
    if (m_bHost) {
      m_lMaxPlayers = STAGE_SLOT_COUNT;
      for (StageSlot& slot : m_aSlots) slot = StageSlot{STAGESLOT_OPEN, {}, STAGE_NO_PLAYER};
      m_lLocalSlotNumber = 0;
      m_aSlots[0].m_dwStatus = STAGESLOT_TAKEN;
      m_aSlots[0].m_dpnid = 0;
      memcpy(m_aSlots[0].m_szPlayer, m_szLocalName, sizeof(m_szLocalName));
      m_bSlotKnown = TRUE;
    }
    // An ending that came before the dialog (the host cancelled while the wizard still
    // joined) stands; the dialog's init then ends its loop at once.
    if (!m_bEnded) m_hrResult = 0;
  }

  HWND hDlg = CreateDialogParamA(m_hInst, MAKEINTRESOURCE(IDD_MULTIPLAYER_STAGE), nullptr, StaticStageDlgProc, 0);
  // The dialog's own endings post WM_QUIT to the dialog; one without it is the program's
  // (its main window was closed), which ends the set-up and is handed on to the main loop.
  bool programQuit = false;
  int quitCode = 0;
  if (!hDlg) {
    EndStage(STAGE_REPORT("CreateDialog", E_FAIL));
  } else {
    MSG msg;
    for (;;) {
      BOOL got = GetMessageA(&msg, nullptr, 0, 0);
      if (got == 0 && msg.hwnd != hDlg) {
        programQuit = true;
        quitCode = static_cast<int>(msg.wParam);
        StageLock lock(&m_csStage);
        m_bEnded = TRUE;
        m_hrResult = NETRESULT_QUIT;
      }
      if (got <= 0) break;
      // Enter sends the chat text wherever the focus is, and goes no further.
      if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
        HRESULT hr = SendChatMessage(hDlg);
        if (FAILED(hr)) EndStage(STAGE_REPORT("SendChatMessage", hr));
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  EndStageDialog(hDlg);
  if (hDlg) DestroyWindow(hDlg);
  if (programQuit) PostQuitMessage(quitCode);
  ReleaseStageData();
  HRESULT hrResult;
  {
    // No handler runs while the lock is held, and every later one finds the stage
    // detached: the peer can be forgotten.
    StageLock lock(&m_csStage);
    m_pPeer = nullptr;
    m_bEnded = FALSE;
    // The next run learns its slot anew.
    m_bSlotKnown = FALSE;
    m_lLocalSlotNumber = -1;
    if (m_hrResult == NETRESULT_DROPPED || m_hrResult == NETRESULT_CANCELED) {
      hrResult = m_hrResult;
      m_hrResult = NETRESULT_BACK;
    } else {
      hrResult = m_hrResult;
    }
  }

  if (hrResult == NETRESULT_DROPPED) {
    MessageBoxA(nullptr, "You were dropped from the game.", kBoxCaption, MB_OK);
    hrResult = NETRESULT_BACK;
  } else if (hrResult == NETRESULT_CANCELED) {
    MessageBoxA(nullptr, "The game was canceled.", kBoxCaption, MB_OK);
    hrResult = NETRESULT_BACK;
  }
  return hrResult;
}

// The dialog's end: from here on no chat line is posted to it and no slot table is kept,
// and every chat message still waiting in the queue goes back to the peer.
void CMultiplayerStage::EndStageDialog(HWND hDlg) {
  {
    StageLock lock(&m_csStage);
    m_bDialogReady = FALSE;
    m_bActive = FALSE;
    m_hDlg = nullptr;
  }
  MSG msg;
  while (hDlg && PeekMessageA(&msg, hDlg, WM_STAGE_CHAT, WM_STAGE_CHAT, PM_REMOVE)) {
    auto* chat = reinterpret_cast<StageChatMsg*>(msg.lParam);
    if (chat && m_pPeer) m_pPeer->ReturnBuffer(chat->m_hBufferHandle, 0);
  }
  StageLock lock(&m_csStage);
  m_lChatWaiting = 0;
}

BOOL CMultiplayerStage::HandleDialogMessage(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A failed operation is reported, becomes the result and ends the loop.
  auto fail = [&](DWORD dwLine, const char* strCall, HRESULT hr) { EndStage(StageReport(dwLine, hr, strCall)); };
#define STAGE_FAIL(call, hr) fail(static_cast<DWORD>(__LINE__), (call), (hr))
  switch (msg) {
    case WM_INITDIALOG: {
      {
        StageLock lock(&m_csStage);
        m_hDlg = hDlg;
        m_bDialogReady = TRUE;
        // The ending came first: the loop ends as soon as it runs.
        if (m_bEnded) PostMessageA(hDlg, WM_QUIT, 0, 0);
      }
      TraceFormat("NetStage: initing dialog m_hDlg=%.8x\n", Hex(hDlg));
      HRESULT hr = StageDlgInit(hDlg);
      if (FAILED(hr)) STAGE_FAIL("StageDlgInit", hr);
      return TRUE;
    }
    case WM_STAGE_REFRESH: {
      StageLock lock(&m_csStage);
      RefreshStageDialog();
      return TRUE;
    }
    case WM_STAGE_CHAT:
      ShowChatMessage(static_cast<DPNID>(wParam), reinterpret_cast<StageChatMsg*>(lParam));
      return TRUE;
    case WM_COMMAND: {
      HRESULT hr = S_OK;
      switch (LOWORD(wParam)) {
        case IDC_STAGE_SEND:
          if (FAILED(hr = SendChatMessage(hDlg))) STAGE_FAIL("SendChatMessage", hr);
          return TRUE;
        case IDC_STAGE_STARTGAME:
          if (FAILED(hr = StartGame(hDlg))) STAGE_FAIL("StartGame", hr);
          return TRUE;
        case IDC_STAGE_READY + 0:
        case IDC_STAGE_READY + 1:
          if (FAILED(hr = ChangePlayerReadyStatus(hDlg, !m_bLocalReady))) STAGE_FAIL("ChangePlayerReadyStatus", hr);
          return TRUE;
        case IDC_STAGE_SLOT + 1:
          if (m_bHost && FAILED(hr = ChangePlayerSlotStatus(hDlg, 1))) STAGE_FAIL("ChangePlayerSlotStatus", hr);
          return TRUE;
        case IDC_STAGE_CANCEL:
        case IDCANCEL:
          // The guests hear first that the game is off.
          if (m_bHost && FAILED(hr = CancelGame())) {
            STAGE_FAIL("CancelGame", hr);
            return TRUE;
          }
          EndStage(LOWORD(wParam) == IDC_STAGE_CANCEL ? NETRESULT_BACK : NETRESULT_QUIT);
          return TRUE;
        default:
          return FALSE;
      }
    }
    default:
      return FALSE;
  }
#undef STAGE_FAIL
}

HRESULT CMultiplayerStage::StageDlgInit(HWND hDlg) {
  HICON hIcon = LoadIconA(m_hInst, MAKEINTRESOURCE(IDI_MAIN_ICON));
  SendMessageA(hDlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon));
  SendMessageA(hDlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(hIcon));
  char strCaption[MAX_PATH + 32];
  snprintf(strCaption, sizeof(strCaption), "%s - Multiplayer Stage", m_szAppTitle);
  SetWindowTextA(hDlg, strCaption);

  m_bLocalReady = FALSE;
  EnableWindow(GetDlgItem(hDlg, IDC_STAGE_READY + 0), FALSE);
  EnableWindow(GetDlgItem(hDlg, IDC_STAGE_READY + 1), FALSE);
  ShowWindow(hDlg, SW_HIDE);  // until the first refresh with a known slot and a slot table

  if (!m_bHost) {
    ShowWindow(GetDlgItem(hDlg, IDC_STAGE_STARTGAME), SW_HIDE);
    ShowWindow(GetDlgItem(hDlg, IDC_STAGE_SLOT + 1), SW_HIDE);
    ShowWindow(GetDlgItem(hDlg, IDC_STAGE_NAME + 0), SW_SHOW);
    ShowWindow(GetDlgItem(hDlg, IDC_STAGE_NAME + 1), SW_SHOW);
    StageLock lock(&m_csStage);
    if (m_pStageDataMsg) ShowSlotState(hDlg, m_pStageDataMsg);
  } else {
    EnableWindow(GetDlgItem(hDlg, IDC_STAGE_READY + 0), TRUE);
    EnableWindow(GetDlgItem(hDlg, IDC_STAGE_STARTGAME), FALSE);
    SetDlgItemTextA(hDlg, IDC_STAGE_NAME + 0, m_szLocalName);
    ShowWindow(GetDlgItem(hDlg, IDC_STAGE_SLOT + 1), SW_SHOW);
    ShowWindow(GetDlgItem(hDlg, IDC_STAGE_NAME + 1), SW_HIDE);
    HRESULT hr = SendSlotDataToPlayers(hDlg);
    if (FAILED(hr)) return STAGE_REPORT("SendSlotDataToPlayers", hr);
  }
  PostMessageA(hDlg, WM_STAGE_REFRESH, 0, 0);
  return S_OK;
}

void CMultiplayerStage::RefreshStageDialog() {
  if (!m_bSlotKnown || !m_pStageDataMsg || !m_bDialogReady || !ValidStageSlot(m_lLocalSlotNumber)) return;
  TraceFormat("NetStage: updating stage (m_hDlg=%.8x m_lLocalSlotNumber=%d m_pStageDataMsg=%.8x\n)", Hex(m_hDlg),
              static_cast<int>(m_lLocalSlotNumber), Hex(m_pStageDataMsg));
  ShowSlotState(m_hDlg, m_pStageDataMsg);
  EnableWindow(GetDlgItem(m_hDlg, IDC_STAGE_READY + m_lLocalSlotNumber), TRUE);
  ShowWindow(m_hDlg, SW_SHOW);
}

void CMultiplayerStage::ShowSlotState(HWND hDlg, StageDataMsg* pMsg) {
  m_lNumPlayers = 0;
  bool bAllReady = true;
  for (int i = 0; i < STAGE_SLOT_COUNT; i++) {
    const StageSlot& slot = pMsg->m_aSlots[i];
    const char* strText = nullptr;
    char strName[16];
    BOOL bChecked = FALSE;
    switch (slot.m_dwStatus & 0x0F) {
      case STAGESLOT_OPEN:
        strText = "Open";
        break;
      case STAGESLOT_CLOSED:
        strText = "Closed";
        break;
      case STAGESLOT_TAKEN:
        BoundedName(strName, slot.m_szPlayer);
        strText = strName;
        bChecked = StageSlotIsReady(slot);
        if (!bChecked) bAllReady = false;
        m_lNumPlayers++;
        break;
      default:
        continue;
    }
    if (i != 0) SetDlgItemTextA(hDlg, IDC_STAGE_SLOT + i, strText);
    SetDlgItemTextA(hDlg, IDC_STAGE_NAME + i, strText);
    CheckDlgButton(hDlg, IDC_STAGE_READY + i, bChecked ? BST_CHECKED : BST_UNCHECKED);
  }

  EnableWindow(GetDlgItem(hDlg, IDC_STAGE_STARTGAME), FALSE);
  const char* strStatus;
  if (!bAllReady)
    strStatus = m_bLocalReady ? "Waiting until all players check the Ready flag."
                              : "Ready?  Flag the checkbox next to your name.";
  else if (!m_bHost)
    strStatus = "All are ready! Waiting for host to start the game.";
  else if (m_lNumPlayers == 1)
    strStatus = "Waiting for more players to join.";
  else
    strStatus = "All are ready! Waiting for you to start the game.";
  if (bAllReady && m_bHost && m_lNumPlayers > 1) EnableWindow(GetDlgItem(hDlg, IDC_STAGE_STARTGAME), TRUE);
  SetDlgItemTextA(hDlg, IDC_STAGE_STATUS, strStatus);
}

HRESULT CMultiplayerStage::SendChatMessage(HWND hDlg) {
  StageChatMsg msg{};
  msg.m_dwType = STAGE_MSGID_CHATTEXT;
  GetDlgItemTextA(hDlg, IDC_STAGE_CHATEDIT, msg.m_szChat, sizeof(msg.m_szChat));
  if (msg.m_szChat[0]) {
    // Sent to every player, this one included: the own copy puts the line in the list.
    Send(DPNID_ALL_PLAYERS_GROUP, &msg, sizeof(msg), 0);
    SetDlgItemTextA(hDlg, IDC_STAGE_CHATEDIT, "");
  }
  return S_OK;
}

// A chat line from a player: shown while the sender is still in the session. The buffer
// goes back to the peer either way, exactly once.
void CMultiplayerStage::ShowChatMessage(DPNID dpnidSender, StageChatMsg* pMsg) {
  {
    StageLock lock(&m_csStage);
    if (m_lChatWaiting > 0) m_lChatWaiting--;
  }
  if (!pMsg) return;
  NetPlayerContext* sender = nullptr;
  EnterCriticalSection(&g_csPlayers);
  void* pvContext = nullptr;
  if (m_pPeer && SUCCEEDED(m_pPeer->GetPlayerContext(dpnidSender, &pvContext, 0)) && pvContext) {
    sender = static_cast<NetPlayerContext*>(pvContext);
    sender->m_lRefs++;
  }
  LeaveCriticalSection(&g_csPlayers);
  if (sender) {
    char strName[16];
    BoundedName(strName, sender->m_szPlayer);
    const int nChat = static_cast<int>(strnlen(pMsg->m_szChat, sizeof(pMsg->m_szChat)));
    char strLine[sizeof(strName) + sizeof(pMsg->m_szChat) + 4];
    snprintf(strLine, sizeof(strLine), "<%s> %.*s", strName, nChat, pMsg->m_szChat);
    ReleasePlayerContext(sender);
    AppendChatLine(strLine);
  }
  if (m_pPeer) m_pPeer->ReturnBuffer(pMsg->m_hBufferHandle, 0);
}

void CMultiplayerStage::AppendChatLine(const char* strLine) {
  HWND hList = GetDlgItem(m_hDlg, IDC_STAGE_CHATLIST);
  if (!hList || !strLine) return;
  if (SendMessageA(hList, LB_GETCOUNT, 0, 0) > STAGE_CHAT_KEPT_LINES) SendMessageA(hList, LB_DELETESTRING, 0, 0);
  LRESULT at = SendMessageA(hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(strLine));
  SendMessageA(hList, LB_SETCURSEL, at, 0);
}
