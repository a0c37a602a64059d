// The front end: the intro and title, the start menu, credits and info screen, the loading
// screen, the options, the match-details screen and the confirmation popup.
#pragma once

#include <cstddef>

#include <windows.h>

#include "frontend/options.h"

// Intro and title.
constexpr int LOGO_BLOCKS = 11;
constexpr int NAME_LIST_ENTRIES = 64;  // entries kept of each name list
extern int g_nIntroPhase;              // 0 logo, 1 title
extern float g_fIntroTime;             // logo time, never reset
extern float g_fLogoSpinStep;
extern BYTE g_bIntroCaptionShown;
extern float g_fTitleTimeLeft;         // never reset
extern int g_nLogoBlockObject[LOGO_BLOCKS];
extern float g_fLogoBlockSpeed[LOGO_BLOCKS];
extern float g_fLogoBlockAccel[LOGO_BLOCKS];
extern float g_fLogoStartRotX[LOGO_BLOCKS];
extern float g_fLogoStartRotY[LOGO_BLOCKS];
extern float g_fLogoStartRotZ[LOGO_BLOCKS];
extern char g_szPNames[NAME_LIST_ENTRIES][10];
extern char g_szRNames[NAME_LIST_ENTRIES][20];
extern char g_szHNames[NAME_LIST_ENTRIES][18];
extern char g_szJNames[NAME_LIST_ENTRIES][40];
void IntroInit();
void IntroMessage(UINT code);
void IntroFrame(float dt);
void ShowVersionText();
// "vDD.MM.YYYY" from calendar fields.
void FormatVersionText(const SYSTEMTIME& time, char* out, size_t size);
// 1 when all four lists were read, 0 at the first that could not be.
int LoadNameLists();

// Start menu, credits, info screen.
extern BYTE g_bResourcesLoaded;  // the loading screen has been entered once
void StartMenuInit();
void StartMenuMessage(UINT code);
void CreditsInit();
void CreditsMessage(UINT code);
void InfoScreenInit();
void InfoScreenMessage(UINT code);

// Loading screen.
extern float g_fLoadingWait;       // never reset
extern float g_fLoadingCountdown;  // never reset
extern BYTE g_bLoadingFinished;
extern int g_nLoaderBusy;
extern BYTE g_bUseLoaderThread;    // stays off
extern HANDLE g_hLoaderThread;
extern DWORD g_dwLoaderThreadId;
void LoadingInit();
void LoadingMessage(UINT code);
void LoadingFrame(float dt);
void LoadingProgressFrame(float dt);
DWORD WINAPI LoaderThreadProc(LPVOID param);
void StartLoaderThread();
void DisableLoaderThread();
// The progress line's percentage: 99 and more count as 100, lists that name nothing as 100.
int LoadingPercent(int done, int total);
// The progress text of the language file with the percent, then one '.' per percent.
void FormatProgressLine(int percent, char* out, size_t size);

// Match details.
void MatchDetailsInit();
void MatchDetailsMessage(UINT code);
void RefreshMatchDetails();

// Confirmation popup: type 4 asks whether to quit, 5 whether to leave for the start menu,
// 6 and 7 show a message with one button (7 then goes to the start menu).
extern int g_nPopupType;
extern char g_szPopupMessage[260];
extern char g_szPopupLine[4][260];
void OpenConfirmPopup(int type);
void BuildConfirmPopup();
void ConfirmPopupMessage(UINT code);
void ConfirmPopupFrame(float dt);
void CloseConfirmPopup();
