// The text entry field.
#include "ui/textentry.h"

#include <cstring>

#include "app/gameapp.h"
#include "ui/elements.h"
#include "ui/screens.h"
#include "ui/sprite_passes.h"

// Edits one line of text in a shared buffer and mirrors it in a label element and a caret element.
// Opening fills the buffer, takes the clickable marks off the elements and remembers them.
// Key-downs then change the buffer and the cursor, reprint the label and move the caret, until
// closing gives the marks back and tells the screen. The state is global, so a field must be
// closed before the next one opens.
char g_szTextEntry[TEXTENTRY_SIZE];
int g_nTextEntryCursor;
int g_nTextEntryMax;
char* g_pszTextEntryTarget;
BYTE g_bTextEntryActive;
float g_fTextEntryX;
CTextureFont* g_pTextEntryFont;
BYTE g_bTextEntrySavedClickable[2000];

namespace {

int TextLength() { return int(strnlen(g_szTextEntry, TEXTENTRY_SIZE - 1)); }

void Reprint() { SpriteSetText(ELEMENT_TEXTENTRY_LABEL, g_szTextEntry); }

// The moved block includes the terminator: with "abc" and the cursor at 1, two bytes move down and
// leave "ac". With the cursor at the end of the text nothing changes.
void DeleteAtCursor() {
  const int length = TextLength();
  if (g_nTextEntryCursor < length)
    std::memmove(g_szTextEntry + g_nTextEntryCursor, g_szTextEntry + g_nTextEntryCursor + 1,
                 size_t(length - g_nTextEntryCursor));
}

// The typed character of a key code: letters small unless Shift is held or Caps Lock is on.
char TypedChar(int code) {
  // A letter's key code is its capital, so 'A' (65) plus 32 gives 'a' (97). The low bit of
  // GetKeyState is the toggle state; Shift and Caps Lock together still give a capital.
  if (code >= 'A' && code <= 'Z' && !IsKeyDown(VK_SHIFT) && !(GetKeyState(VK_CAPITAL) & 1)) return char(code + 32);
  return char(code);
}

// Every entry is rewritten, so no mark from an earlier opening survives. With visibleOnly false,
// hidden clickable elements are switched off too.
void SaveClickableFlags(bool visibleOnly) {
  for (int id = 0; id < MAX_SPRITES; ++id) {
    g_bTextEntrySavedClickable[id] = 0;
    CSprite* s = g_GameApp.m_apSprites[id];
    if (s && s->m_bClickable && (s->m_bVisible || !visibleOnly)) {
      s->m_bClickable = 0;
      g_bTextEntrySavedClickable[id] = 1;
    }
  }
}

void CopyInitialText(const char* initialText) {
  std::memset(g_szTextEntry, 0, sizeof g_szTextEntry);
  // The copy stops at 499 bytes of a zeroed buffer, so a terminator remains after the longest
  // text.
  std::strncpy(g_szTextEntry, initialText ? initialText : " ", TEXTENTRY_SIZE - 1);
}

void FinishOpening(const char* initialText, int maxLength, char* target, bool visibleOnly) {
  // The cursor must be set before UpdateTextCaret, which measures the text up to it.
  g_nTextEntryCursor = initialText ? TextLength() : 0;
  UpdateTextCaret();
  SaveClickableFlags(visibleOnly);
  g_pszTextEntryTarget = target;
  g_nTextEntryMax = maxLength;
  g_bTextEntryActive = 1;
}

}  // namespace

void OpenTextEntry(float x, float y, int font, const char* initialText, int maxLength, char* target) {
  if (maxLength >= TEXTENTRY_SIZE) return;
  CopyInitialText(initialText);
  g_fTextEntryX = x;
  SpritePrintText(ELEMENT_TEXTENTRY_LABEL, x, y, font, g_szTextEntry, 0);
  g_pTextEntryFont = g_GameApp.m_apFonts[font];
  SetPaletteRed();
  SpritePrintText(ELEMENT_TEXTENTRY_CARET, x + float(GetGlyphAdvance(g_pTextEntryFont->m_nFontType, g_szTextEntry[0])),
                  y, font, "<", 0);
  RestorePaletteRed();
  FinishOpening(initialText, maxLength, target, true);
}

void OpenTextEntryNoLabel(float x, float, float, const char* initialText, int maxLength, char* target) {
  if (maxLength >= TEXTENTRY_SIZE) return;
  CopyInitialText(initialText);
  g_fTextEntryX = x;
  SpriteShow(ELEMENT_TEXTENTRY_LABEL);
  SpriteShow(ELEMENT_TEXTENTRY_CARET);
  FinishOpening(initialText, maxLength, target, false);
}

// The sum takes in the character at the cursor, so the caret stands just after it: for "abc" with
// the cursor at 1 it adds the widths of a and b. At the end of the text the terminator stops the
// sum.
void UpdateTextCaret() {
  float x = g_fTextEntryX;
  const int fontType = g_pTextEntryFont ? g_pTextEntryFont->m_nFontType : 0;
  for (int i = 0; i <= g_nTextEntryCursor && i < TEXTENTRY_SIZE && g_szTextEntry[i]; ++i)
    x += float(GetGlyphAdvance(fontType, g_szTextEntry[i]));
  const CSprite* label = SpriteById(ELEMENT_TEXTENTRY_LABEL);
  SetPaletteRed();
  SpriteSetPosition(ELEMENT_TEXTENTRY_CARET, x, label ? label->m_fY : 0.0f);
  RestorePaletteRed();
}

// At the end of the text this replaces the terminator, and the string still ends there because the
// bytes behind the text are kept zero.
void TextEntryOverwriteChar(int code) {
  if (g_nTextEntryCursor >= g_nTextEntryMax || g_nTextEntryCursor >= TEXTENTRY_SIZE - 1) return;
  g_szTextEntry[g_nTextEntryCursor] = TypedChar(code);
  ++g_nTextEntryCursor;
  Reprint();
}

void TextEntryInsertChar(int code) {
  if (g_nTextEntryCursor >= g_nTextEntryMax || g_nTextEntryCursor >= TEXTENTRY_SIZE - 1) return;
  std::memmove(g_szTextEntry + g_nTextEntryCursor + 1, g_szTextEntry + g_nTextEntryCursor,
               size_t(TEXTENTRY_SIZE - 1 - g_nTextEntryCursor));
  g_szTextEntry[TEXTENTRY_SIZE - 1] = 0;
  g_szTextEntry[g_nTextEntryCursor] = TypedChar(code);
  ++g_nTextEntryCursor;
  Reprint();
}

void TextEntryKeyDown() {
  if (g_nLastMessage != WM_KEYDOWN) return;
  const DWORD key = g_dwLastParam;
  switch (key) {
    case VK_BACK:
      if (g_nTextEntryCursor > 0) --g_nTextEntryCursor;
      DeleteAtCursor();
      Reprint();
      UpdateTextCaret();
      return;
    case VK_RETURN:
      // The target needs room for the text and its terminator. It is filled before closing sends
      // WM_TEXTENTRYDONE.
      if (g_pszTextEntryTarget) std::strcpy(g_pszTextEntryTarget, g_szTextEntry);
      CloseTextEntry();
      return;
    case VK_ESCAPE:
      if (g_pszTextEntryTarget) {
        std::strncpy(g_szTextEntry, g_pszTextEntryTarget, TEXTENTRY_SIZE - 1);
        g_szTextEntry[TEXTENTRY_SIZE - 1] = 0;
      }
      CloseTextEntry();
      return;
    case VK_LEFT:
      if (g_nTextEntryCursor > 0) --g_nTextEntryCursor;
      UpdateTextCaret();
      return;
    case VK_RIGHT:
      if (g_nTextEntryCursor < TextLength()) ++g_nTextEntryCursor;
      UpdateTextCaret();
      return;
    // Windows itself keeps the Insert toggle that the default case reads. Returning here also
    // keeps this key's code, 45, out of the range 32 to 90 that is typed there.
    case VK_INSERT:
      return;
    case VK_DELETE:
      DeleteAtCursor();
      Reprint();
      UpdateTextCaret();
      return;
    default:
      if (key < 32 || key > 90) return;
      if (GetKeyState(VK_INSERT) & 1)
        TextEntryInsertChar(int(key));
      else
        TextEntryOverwriteChar(int(key));
      UpdateTextCaret();
  }
}

void CloseTextEntry() {
  g_bTextEntryActive = 0;
  // An element released while the field was open is skipped.
  for (int id = 0; id < MAX_SPRITES; ++id)
    if (g_bTextEntrySavedClickable[id] && g_GameApp.m_apSprites[id]) g_GameApp.m_apSprites[id]->m_bClickable = 1;
  SpriteShow(ELEMENT_TEXTENTRY_LABEL);
  SpriteHide(ELEMENT_TEXTENTRY_CARET);
  SendScreenMessage(WM_TEXTENTRYDONE);
}
