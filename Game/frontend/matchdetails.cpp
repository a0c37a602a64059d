// The match-details screen of a game on one computer: each click on a value steps it,
// START MATCH starts the match.
#include "frontend/frontendint.h"

#include <cstdio>

namespace {

// MAX_SPRITES means that no element has been highlighted yet.
int g_nDetailsHover = MAX_SPRITES;

constexpr int ELEMENT_PLAYTO = 31;
constexpr int ELEMENT_DIFFICULTY = 32;
constexpr int ELEMENT_PLAYERS = 33;
constexpr int ELEMENT_SILVER_CONTROL = 34;
constexpr int ELEMENT_GOLD_CONTROL = 35;
constexpr int ELEMENT_START = 200;

const char g_szControlName[2][20] = {"Keyboard", "Mouse"};

// The five value elements are tested as one range, so their numbers must stay consecutive, with
// ELEMENT_PLAYTO first and ELEMENT_GOLD_CONTROL last.
bool DetailsReacts(int id) { return (id >= ELEMENT_PLAYTO && id <= ELEMENT_GOLD_CONTROL) || id == ELEMENT_START; }

// The value after v in first..last, wrapping to first.
int StepValue(int v, int first, int last) { return v + 1 > last ? first : v + 1; }

void PrintNumber(int id, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  SpriteSetText(id, text);
}

}  // namespace

// A control value other than CONTROL_MOUSE reads as "Keyboard", so the table is never indexed out
// of range.
const char* ControlName(int control) { return g_szControlName[control == CONTROL_MOUSE ? 1 : 0]; }

// The side that was clicked keeps its new value and the other one gives way. If side 1 has the
// mouse and side 0 steps to it, side 1 returns to the keyboard.
void StepControl(int side) {
  g_nControl[side] = StepValue(g_nControl[side], CONTROL_KEYBOARD, CONTROL_MOUSE);
  if (g_nControl[0] == CONTROL_MOUSE && g_nControl[1] == CONTROL_MOUSE) g_nControl[1 - side] = CONTROL_KEYBOARD;
}

void MatchDetailsInit() {
  SetMessageHook(MatchDetailsMessage);
  SpriteCreateBackground(0, "interface\\plain.jpg");
  SetPaletteYellow();
  SpritePrintText(20, 400, 110, 0, "SET MATCH DETAILS", 1);
  SpritePrintText(21, 400, 140, 0, "Play To:", 32);
  SpritePrintText(24, 400, 170, 0, "Number of Players:", 32);
  SpritePrintText(25, 400, 200, 0, "Controls SILVER Player:", 32);
  SpritePrintText(26, 400, 230, 0, "Controls GOLD Player:", 32);
  SpritePrintText(23, 400, 260, 0, "Difficulty Level:", 32);
  SetPaletteGreen();
  // The ":" texts are placeholders that create the value elements; RefreshMatchDetails puts the
  // real values in at the end of this method.
  SpritePrintText(ELEMENT_PLAYTO, 420, 140, 0, ":", 0);
  SpritePrintText(ELEMENT_PLAYERS, 420, 170, 0, ":", 0);
  SpritePrintText(ELEMENT_SILVER_CONTROL, 420, 200, 0, ":", 0);
  SpritePrintText(ELEMENT_GOLD_CONTROL, 420, 230, 0, ":", 0);
  SpritePrintText(ELEMENT_DIFFICULTY, 420, 260, 0, ":", 0);
  SpritePrintText(ELEMENT_START, 400, 320, 0, "START MATCH", 1);
  RefreshMatchDetails();
}

// The plain values are written first, then "Not Applicable" replaces those that the number of
// players rules out. This also changes state: with one player, side 1 is put back on the keyboard.
void RefreshMatchDetails() {
  PrintNumber(ELEMENT_PLAYTO, g_nPlayTo);
  PrintNumber(ELEMENT_DIFFICULTY, g_nDifficulty);
  PrintNumber(ELEMENT_PLAYERS, g_nNumPlayers);
  SpriteSetText(ELEMENT_SILVER_CONTROL, ControlName(g_nControl[0]));
  SpriteSetText(ELEMENT_GOLD_CONTROL, ControlName(g_nControl[1]));
  if (g_nNumPlayers == 2) SpriteSetText(ELEMENT_DIFFICULTY, "Not Applicable");
  if (g_nNumPlayers == 1) {
    g_nControl[1] = CONTROL_KEYBOARD;
    SpriteSetText(ELEMENT_GOLD_CONTROL, "Not Applicable");
  }
}

void MatchDetailsMessage(UINT code) {
  if (code == WM_MOUSEMOVE) {
    UpdateHover(g_nDetailsHover, DetailsReacts, false);
    return;
  }
  if (code != WM_LBUTTONDOWN) return;
  int id = SpriteUnderMouse();
  switch (id) {
    // Steps upward only and wraps: after 21 comes 1.
    case ELEMENT_PLAYTO: g_nPlayTo = StepValue(g_nPlayTo, 1, 21); break;
    case ELEMENT_DIFFICULTY: g_nDifficulty = StepValue(g_nDifficulty, 1, 10); break;
    case ELEMENT_PLAYERS: g_nNumPlayers = StepValue(g_nNumPlayers, 1, 2); break;
    case ELEMENT_SILVER_CONTROL: StepControl(0); break;
    case ELEMENT_GOLD_CONTROL: StepControl(1); break;
    case ELEMENT_START: SetScreen(SCREEN_MATCH); break;
    default: break;
  }
  // An id of MAX_SPRITES or more means the click hit no element, so nothing can have changed.
  if (id < MAX_SPRITES) RefreshMatchDetails();
}
