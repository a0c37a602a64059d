// The confirmation popup: a small modal panel over the current screen, whose elements stay
// visible but stop reacting until the popup closes.
#include "frontend/frontendint.h"

// Freezes the screen underneath by saving and clearing every sprite's clickable flag and saving
// both hooks, then builds the popup's elements and installs its own hooks. g_nPopupType picks the
// layout and also what a click does: confirming posts WM_CLOSE or goes to the start menu,
// cancelling closes the popup or, in type 7, goes to the start menu. There is one set of saved
// flags and hooks, so only one popup can be open at a time.
int g_nPopupType = 0;
BYTE g_bPopupSavedClickable[MAX_SPRITES];
MessageHook g_pfnPopupSavedMessageHook = nullptr;
FrameHook g_pfnPopupSavedFrameHook = nullptr;
char g_szPopupMessage[260];
char g_szPopupLine[4][260];

namespace {

constexpr int ELEMENT_PANEL = 1960;
constexpr int ELEMENT_MESSAGE = 1961;
constexpr int ELEMENT_CONFIRM = 1962;
// Types 6 and 7 use ids 1962 to 1965 for their four text lines, so the cancel id lies past them
// and still ends the range that CloseConfirmPopup releases.
constexpr int ELEMENT_CANCEL = 1967;

// Prints a white text with a black shadow and puts the palette's text and shadow colours
// back afterwards.
void PrintWhite(int id, float x, float y, int font, const char* text) {
  const TextPalette saved = g_Palette;
  g_Palette.textR = g_Palette.textG = g_Palette.textB = 255;
  g_Palette.shadowR = g_Palette.shadowG = g_Palette.shadowB = 0;
  SpritePrintText(id, x, y, font, text, 0);
  SpriteSetUnclickable(id);
  g_Palette.textR = saved.textR;
  g_Palette.textG = saved.textG;
  g_Palette.textB = saved.textB;
  g_Palette.shadowR = saved.shadowR;
  g_Palette.shadowG = saved.shadowG;
  g_Palette.shadowB = saved.shadowB;
}

void PrintYellowLabel(int id, float x, float y, int textId) {
  SpritePrintTextYellow(id, x, y, 0, GetText(textId), 0);
  SpriteSetUnclickable(id);
}

}  // namespace

// The flags and hooks must be saved before BuildConfirmPopup installs the popup's own. Calling
// this with a popup already open would replace the saved state with cleared flags and the popup's
// hooks, leaving nothing to return to.
void OpenConfirmPopup(int type) {
  g_nLastMessage = 0;
  g_nPopupType = type;
  for (int id = 0; id < MAX_SPRITES; ++id) {
    g_bPopupSavedClickable[id] = g_GameApp.m_apSprites[id]->m_bClickable;
    g_GameApp.m_apSprites[id]->m_bClickable = 0;
  }
  g_pfnPopupSavedMessageHook = g_pfnMessageHook;
  g_pfnPopupSavedFrameHook = g_pfnFrameHook;
  BuildConfirmPopup();
}

void BuildConfirmPopup() {
  SetMessageHook(ConfirmPopupMessage);
  SetFrameHook(ConfirmPopupFrame);
  g_nSpriteTexWidth = 512;
  g_nSpriteTexHeight = 256;
  SpriteCreateImage(ELEMENT_PANEL, 200, 184, 401, 232, "interface\\conf.tga", MakeRect(0, 0, 401, 232), 0);
  SpriteSetUnclickable(ELEMENT_PANEL);
  switch (g_nPopupType) {
    case 4:
    case 5:
      if (g_nPopupType == 4)
        PrintYellowLabel(ELEMENT_MESSAGE, 319, 194, 281);
      else
        PrintYellowLabel(ELEMENT_MESSAGE, 280, 194, 280);
      SpritePrintTextYellow(ELEMENT_CONFIRM, 280, 302, 0, GetText(283), 0);
      SpritePrintTextYellow(ELEMENT_CANCEL, 460, 302, 0, GetText(284), 0);
      break;
    case 6:
    case 7:
      PrintWhite(ELEMENT_MESSAGE, 219, 194, 0, g_szPopupMessage);
      for (int i = 0; i < 4; ++i) PrintWhite(ELEMENT_CONFIRM + i, 219, 227.0f + 20.0f * i, 1, g_szPopupLine[i]);
      SpritePrintTextYellow(ELEMENT_CANCEL, 219, 317, 0, GetText(282), 0);
      break;
    default:
      break;
  }
}

void ConfirmPopupMessage(UINT code) {
  if (code != WM_LBUTTONUP) return;
  int id = SpriteUnderMouse();
  // The type is tested along with the id because 1962 is a button in types 4 and 5 but a plain
  // text line in types 6 and 7.
  if (id == ELEMENT_CONFIRM && g_nPopupType == 4) {
    g_bScreenReady = 0;
    PostMessageA(g_GameApp.m_hMainWnd, WM_CLOSE, 0, 0);
  } else if (id == ELEMENT_CONFIRM && g_nPopupType == 5) {
    SetScreen(SCREEN_STARTMENU);
  } else if (id == ELEMENT_CANCEL && g_nPopupType == 7) {
    SetScreen(SCREEN_STARTMENU);
  } else if (id == ELEMENT_CANCEL && g_nPopupType >= 4 && g_nPopupType <= 6) {
    CloseConfirmPopup();
  }
}

void ConfirmPopupFrame(float) {}

void CloseConfirmPopup() {
  for (int id = ELEMENT_PANEL; id <= ELEMENT_CANCEL; ++id) g_GameApp.m_apSprites[id]->Release();
  // The flags come back from the copy instead of being set to 1, so elements that did not react
  // before the popup still do not.
  for (int id = 0; id < MAX_SPRITES; ++id) g_GameApp.m_apSprites[id]->m_bClickable = g_bPopupSavedClickable[id];
  SetMessageHook(g_pfnPopupSavedMessageHook);
  SetFrameHook(g_pfnPopupSavedFrameHook);
}
