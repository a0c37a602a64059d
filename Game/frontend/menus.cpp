// The start menu, the credits and the info screen, and the hover highlight that every
// front-end screen shares.
#include "frontend/frontendint.h"

BYTE g_bResourcesLoaded = 0;

namespace {

int g_nStartMenuHover = MAX_SPRITES;
int g_nCreditsHover = MAX_SPRITES;
int g_nInfoHover = MAX_SPRITES;

constexpr int ELEMENT_SINGLE = 70;
constexpr int ELEMENT_TWO = 71;
constexpr int ELEMENT_OPTIONS = 72;
constexpr int ELEMENT_CREDITS = 73;
constexpr int ELEMENT_QUIT = 74;
// Shares number 70 with ELEMENT_SINGLE. The two belong to different screens, each with its own
// message hook.
constexpr int ELEMENT_BACK = 70;

// The range test relies on the menu entries having consecutive numbers from ELEMENT_SINGLE to
// ELEMENT_QUIT.
bool StartMenuReacts(int id) { return id >= ELEMENT_SINGLE && id <= ELEMENT_QUIT; }
bool BackReacts(int id) { return id == ELEMENT_BACK; }

// The credited name of the credits page.
constexpr const char* CREDITED_NAME = "Tunes and effects made in code at build time";

void StartGame(int twoComputers) {
  // Set before the screen changes, because the loading screen reads this flag when it ends to
  // choose between the two match-details screens.
  g_bTwoComputers = static_cast<BYTE>(twoComputers);
  if (twoComputers) g_bBackFromMatch = 0;
  if (!g_bResourcesLoaded) {
    // Set on the way into the loading screen, so the first game passes through it and later games
    // go straight to their details screen.
    g_bResourcesLoaded = 1;
    SetScreen(SCREEN_LOADING);
  } else {
    SetScreen(twoComputers ? SCREEN_NETMATCHDETAILS : SCREEN_MATCHDETAILS);
  }
  StopSoundSlot(SOUND_TITLE);
  PlaySoundSlot(SOUND_CHEER, 0);
}

// The way back of the credits and the info screen.
void BackPageMessage(UINT code, int& hover) {
  if (code == WM_MOUSEMOVE)
    UpdateHover(hover, BackReacts, false);
  else if (code == WM_LBUTTONUP && SpriteUnderMouse() == ELEMENT_BACK)
    SetScreen(SCREEN_STARTMENU);
}

}  // namespace

// The caller owns hover, which keeps the last highlighted id even after that element loses its
// highlight. Moving from 70 to 71 unhighlights 70, highlights 71 and stores 71; moving on to empty
// space unhighlights 71 but leaves hover at 71.
void UpdateHover(int& hover, bool (*reacts)(int id), bool otherElementsUnhighlight) {
  int id = SpriteUnderMouse();
  if (reacts(id)) {
    if (id != hover) SpriteUnhighlight(hover);
    SpriteHighlight(id);
    hover = id;
  } else if (id >= MAX_SPRITES || otherElementsUnhighlight) {
    SpriteUnhighlight(hover);
  }
}

void StartMenuInit() {
  // The menu can be reached with a network session still open, so the session is closed before a
  // new game can be chosen.
  if (g_bSessionActive) CloseDirectPlay();
  StopSoundSlot(SOUND_CROWD);
  PlaySoundSlot(SOUND_HORN, 0);
  SetMessageHook(StartMenuMessage);
  SpriteCreateBackground(0, "interface\\plain.jpg");
  SetPaletteGreen();
  SpritePrintText(ELEMENT_SINGLE, 200, 202, 0, "Start Game - Single Computer", 0);
  SpritePrintText(ELEMENT_TWO, 200, 237, 0, "Start Game - Two Computers", 0);
  SpritePrintText(ELEMENT_OPTIONS, 200, 272, 0, GetText(342), 0);
  SpritePrintText(ELEMENT_CREDITS, 200, 307, 0, GetText(403), 0);
  SpritePrintText(ELEMENT_QUIT, 200, 377, 0, GetText(343), 0);
}

// The entries that change the screen act when the button goes down, while Quit acts when it is
// released.
void StartMenuMessage(UINT code) {
  if (code == WM_MOUSEMOVE) {
    UpdateHover(g_nStartMenuHover, StartMenuReacts, false);
  } else if (code == WM_LBUTTONDOWN) {
    switch (SpriteUnderMouse()) {
      case ELEMENT_SINGLE: StartGame(0); break;
      case ELEMENT_TWO: StartGame(1); break;
      case ELEMENT_OPTIONS: SetScreen(SCREEN_OPTIONS); break;
      case ELEMENT_CREDITS: SetScreen(SCREEN_CREDITS); break;
      default: break;
    }
  } else if (code == WM_LBUTTONUP && SpriteUnderMouse() == ELEMENT_QUIT) {
    OpenConfirmPopup(4);
  }
}

void CreditsInit() {
  SetMessageHook(CreditsMessage);
  SpriteCreateBackground(0, "interface\\plain.jpg");
  SetPaletteGreen();
  SpritePrintText(10, 110, 90, 0, GetText(393), 0);
  SpritePrintText(11, 110, 120, 1, GetText(394), 0);
  SpritePrintText(12, 110, 140, 1, GetText(395), 0);
  SpritePrintText(13, 110, 160, 1, GetText(396), 0);
  SpritePrintText(14, 110, 180, 1, GetText(397), 0);
  SpritePrintText(15, 110, 210, 0, GetText(398), 0);
  SpritePrintText(16, 110, 240, 1, CREDITED_NAME, 0);
  SpritePrintText(19, 110, 270, 0, GetText(401), 0);
  SpritePrintText(20, 110, 300, 1, GetText(402), 0);
  SpritePrintText(ELEMENT_BACK, 620, 542, 0, GetText(289), 0);
}

void CreditsMessage(UINT code) { BackPageMessage(code, g_nCreditsHover); }

void InfoScreenInit() {
  SetMessageHook(InfoScreenMessage);
  SpriteCreateBackground(0, "interface\\plain.jpg");
  SetPaletteGreen();
  static const float kLineY[6] = {90, 120, 150, 200, 230, 260};
  // Texts 405 to 410 become elements 10 to 15. The step from 150 to 200 in kLineY sets the lines
  // apart as two groups of three.
  for (int i = 0; i < 6; ++i) SpritePrintText(10 + i, 400, kLineY[i], 0, GetText(405 + i), 1);
  SpritePrintText(ELEMENT_BACK, 620, 542, 0, GetText(289), 0);
}

void InfoScreenMessage(UINT code) { BackPageMessage(code, g_nInfoHover); }
