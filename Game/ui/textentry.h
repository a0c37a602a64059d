// A single-line text field of two elements, the text (1993) and a red "<" caret (1994).
// While it is open it takes every key-down, and no other element takes clicks; Enter
// copies the text to the caller's string, Esc abandons it, and either closes the field
// and gives the screen's hook WM_TEXTENTRYDONE. Nothing in the game opens one.
#pragma once

#include <windows.h>

#include "ui/font.h"

constexpr int TEXTENTRY_SIZE = 500;

extern char g_szTextEntry[TEXTENTRY_SIZE];
extern int g_nTextEntryCursor;
extern int g_nTextEntryMax;
extern char* g_pszTextEntryTarget;
extern BYTE g_bTextEntryActive;
extern float g_fTextEntryX;
extern CTextureFont* g_pTextEntryFont;
extern BYTE g_bTextEntrySavedClickable[2000];

// Nothing happens for a maximum of 500 or more.
void OpenTextEntry(float x, float y, int font, const char* initialText, int maxLength, char* target);
void OpenTextEntryNoLabel(float x, float unused1, float unused2, const char* initialText, int maxLength,
                          char* target);
// The key in g_dwLastParam, when g_nLastMessage is WM_KEYDOWN.
void TextEntryKeyDown();
void CloseTextEntry();
void UpdateTextCaret();
void TextEntryOverwriteChar(int code);
void TextEntryInsertChar(int code);
