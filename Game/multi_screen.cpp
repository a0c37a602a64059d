// The match-details screen of a game on two computers: sets the session up on entry
// (unless a match of the same session has just ended), lets the host choose the Play To
// score and each side the control of its own mallet, and starts the match through a
// two-message handshake in which the guest always goes first.
#include <cstdio>

#include "frontend/frontendint.h"
#include "multi.h"

int g_nNetHoverElement = MAX_SPRITES;

namespace {

constexpr int ELEMENT_TITLE = 20;
constexpr int ELEMENT_PLAYTO_LABEL = 21;
constexpr int ELEMENT_CONTROLS_LABEL = 25;
constexpr int ELEMENT_PLAYTO = 31;
constexpr int ELEMENT_OWN_CONTROL = 34;
constexpr int ELEMENT_START = 200;
constexpr int ELEMENT_EXIT = 37;
constexpr int ELEMENT_PEER_GONE = 39;

// The host plays SILVER (control 0), a guest GOLD (control 1); without a session the
// screen counts as a guest's.
bool HostSide() { return g_bSessionActive && g_bIsHost; }

bool NetDetailsReacts(int id) { return id == ELEMENT_START || id == ELEMENT_EXIT || (id >= 31 && id <= 35); }

// Element 200 with a new text, centred again on x 400 (the text's width changed).
void SetStartText(const char* text) {
  SpriteSetText(ELEMENT_START, text);
  SpriteCentreOnX(ELEMENT_START, 400.0f);
}

void ShowAwaiting() {
  SetStartText("AWAITING OTHER PLAYER");
  SpriteSetUnclickable(ELEMENT_START);
}

// Back to full screen when the set-up left it.
void RestoreDisplay() {
  if (g_bDisplaySwitched != 1) return;
  g_GameApp.SwitchWindowedFullscreen();
  g_bDisplaySwitched = 0;
}

void LeftButtonDown() {
  const int id = SpriteUnderMouse();
  switch (id) {
    case ELEMENT_PLAYTO:
      if (HostSide()) {
        g_nPlayTo = g_nPlayTo + 1 > 21 ? 1 : g_nPlayTo + 1;
        SendMatchMessage(MATCH_MSGID_PLAYTO);
      }
      break;
    case ELEMENT_OWN_CONTROL: StepControl(HostSide() ? 0 : 1); break;
    case ELEMENT_EXIT:
      g_bBackFromMatch = 0;
      SetScreen(SCREEN_STARTMENU);  // whose init closes the session
      break;
    case ELEMENT_START:
      if (!g_bSessionActive) break;
      if (g_bIsHost) {
        // The match's init sends the first face-off; the guest then learns the score to
        // play to and enters its match.
        SetScreen(SCREEN_MATCH);
        SendMatchMessage(MATCH_MSGID_PLAYTO);
        SendMatchMessage(MATCH_MSGID_READY);
      } else {
        ShowAwaiting();
        SendMatchMessage(MATCH_MSGID_READY);
      }
      break;
    default: break;
  }
  if (id < MAX_SPRITES) RefreshNetMatchDetails();
}

void GameNotice(DWORD code) {
  // What the other computer sent before its READY is applied first: the play-to score
  // that precedes the host's start, above all. What it sent after (its first moves in the
  // match) waits for the match.
  ApplyMatchMessagesBeforeReady();
  switch (code) {
    case GAMENOTIFY_RESTORE_DISPLAY:
      if (g_bDisplaySwitched == 1) {
        RestoreDisplay();
        g_bRedrawSprites = 1;
      }
      break;
    case GAMENOTIFY_PEER_LEFT:
      SpriteShowStatic(ELEMENT_PEER_GONE);
      SpriteHide(ELEMENT_START);
      if (g_bSessionActive) CloseDirectPlay();
      break;
    default:  // the other computer pressed START MATCH
      if (HostSide()) {
        SetStartText("START MATCH");
        SpriteShow(ELEMENT_START);
      } else {
        SetScreen(SCREEN_MATCH);
      }
      break;
  }
}

}  // namespace

void NetMatchDetailsInit() {
  // Back from a match of the same session: no set-up. Any other entry starts afresh.
  if (!(g_bSessionActive && g_bBackFromMatch)) {
    if (g_bSessionActive) CloseDirectPlay();
    if (!SetupNetworkSession()) {
      g_bSessionActive = 0;
      if (IsProgramQuitting()) {
        // The main window was closed during the set-up: device and window are gone and
        // the quit waits for the main loop. Nothing is switched back and no screen follows.
        g_bDisplaySwitched = 0;
        return;
      }
      RestoreDisplay();
      SetScreen(SCREEN_STARTMENU);
      return;
    }
    g_bSessionActive = 1;
  }

  SetMessageHook(NetMatchDetailsMessage);
  SpriteCreateBackground(ELEMENT_BACKGROUND, "interface\\plain.jpg");
  SetPaletteYellow();
  SpritePrintText(ELEMENT_TITLE, 400, 110, 0, "SET MATCH DETAILS", ALIGN_CENTRE);
  SpritePrintText(ELEMENT_PLAYTO_LABEL, 400, 140, 0, "Play To:", ALIGN_RIGHT);
  SpritePrintText(ELEMENT_CONTROLS_LABEL, 400, 170, 0, "Controls:", ALIGN_RIGHT);
  SetPaletteGreen();
  SpritePrintText(ELEMENT_PLAYTO, 420, 140, 0, ":", ALIGN_LEFT);
  SpritePrintText(ELEMENT_OWN_CONTROL, 420, 170, 0, ":", ALIGN_LEFT);
  SpritePrintText(ELEMENT_START, 400, 320, 0, "START MATCH", ALIGN_CENTRE);
  SpritePrintText(ELEMENT_EXIT, 400, 420, 0, "EXIT MATCH", ALIGN_CENTRE);
  SpritePrintText(ELEMENT_PEER_GONE, 400, 570, 0, "OTHER PLAYER IS NO LONGER CONNECTED", ALIGN_CENTRE);
  SpriteHide(ELEMENT_PEER_GONE);
  if (g_bIsHost) {
    ShowAwaiting();  // the host waits for the guest's START MATCH
  } else {
    g_nControl[0] = CONTROL_KEYBOARD;
    g_nControl[1] = CONTROL_MOUSE;
  }
  RefreshNetMatchDetails();
  g_nNumPlayers = 2;
  g_nDifficulty = 1;
}

void RefreshNetMatchDetails() {
  // Elements 31 and 34 are this screen's; another screen's elements of those ids stay.
  if (g_nCurrentScreen != SCREEN_NETMATCHDETAILS) return;
  char text[16];
  std::snprintf(text, sizeof text, "%d", g_nPlayTo);
  SpriteSetText(ELEMENT_PLAYTO, text);
  SpriteSetText(ELEMENT_OWN_CONTROL, ControlName(g_nControl[HostSide() ? 0 : 1]));
}

void NetMatchDetailsMessage(UINT code) {
  switch (code) {
    case WM_MOUSEMOVE: UpdateHover(g_nNetHoverElement, NetDetailsReacts, false); break;
    case WM_LBUTTONDOWN: LeftButtonDown(); break;
    case WM_GAMENOTIFY: GameNotice(g_dwLastParam); break;
    default: break;
  }
}
