// The connect wizard's dialog templates, in dialog units.
#include "netconnect.h"
#include "win32/resources.h"

namespace {

using C = DialogControlClass;
// DS_CENTER places the dialogs, so the 0, 0 origins below don't matter. WS_SYSMENU adds the close
// box, which reaches the handlers as IDCANCEL.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;

// LBS_NOTIFY is what lets a double click reach the handler. LBS_SORT orders the lines by text, so
// code has to use the index that adding a line returns. The labels carry -1 because nothing looks
// them up.
const DialogTemplate kConnectDialog{
    "Multiplayer Connect",
    kDialogStyle,
    0, 0, 186, 162,
    "MS Shell Dlg", 8,
    {
        {C::Static, -1, "Player Name:", 7, 7, 80, 8, SS_LEFT},
        {C::Edit, IDC_PLAYER_NAME_EDIT, "", 7, 17, 172, 12, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
        {C::Static, -1, "Connection Type:", 7, 35, 80, 8, SS_LEFT},
        {C::ListBox, IDC_CONNECTION_LIST, "", 7, 45, 172, 90,
         LBS_SORT | LBS_NOTIFY | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
        {C::Button, IDOK, "OK", 73, 141, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {C::Button, IDCANCEL, "Cancel", 129, 141, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
    }};

// The button labelled Cancel carries IDC_BACK and returns to the provider dialog; here IDCANCEL
// comes from Esc and the close box, and quits the wizard. The search control toggles like a check
// box but looks like a push button.
const DialogTemplate kGamesDialog{
    "Multiplayer Games",
    kDialogStyle,
    0, 0, 326, 140,
    "MS Shell Dlg", 8,
    {
        // The list is wide enough for the placeholder line shown before any search.
        {C::Static, -1, "Select Game To Join:", 7, 7, 120, 8, SS_LEFT},
        {C::ListBox, IDC_GAMES_LIST, "", 7, 18, 244, 115,
         LBS_SORT | LBS_NOTIFY | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
        {C::Button, IDC_SEARCH_CHECK, "Start Search", 258, 18, 61, 14, BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP},
        {C::Button, IDC_JOIN, "Join", 258, 38, 61, 14, BS_PUSHBUTTON | WS_TABSTOP},
        {C::Button, IDC_CREATE, "Create", 258, 56, 61, 14, BS_PUSHBUTTON | WS_TABSTOP},
        {C::Button, IDC_BACK, "Cancel", 258, 119, 61, 14, BS_PUSHBUTTON | WS_TABSTOP},
    }};

// IDOK is the default button, so Enter in the name field acts as OK.
const DialogTemplate kCreateDialog{
    "Create Game",
    kDialogStyle,
    0, 0, 186, 66,
    "MS Shell Dlg", 8,
    {
        {C::Static, -1, "Game Name:", 7, 7, 80, 8, SS_LEFT},
        {C::Edit, IDC_EDIT_SESSION_NAME, "", 7, 17, 172, 12, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
        {C::Button, IDOK, "OK", 73, 45, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {C::Button, IDCANCEL, "Cancel", 129, 45, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
    }};

// The text control starts empty and, unlike the labels above, has an id of its own, so its text
// can be set while the dialog is up.
const DialogTemplate kLobbyWaitDialog{
    "Lobby Connection Status",
    kDialogStyle,
    0, 0, 160, 58,
    "MS Shell Dlg", 8,
    {
        {C::Static, IDC_WAIT_TEXT, "", 7, 12, 146, 10, SS_CENTER},
        {C::Button, IDCANCEL, "&Cancel", 55, 37, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
    }};

}  // namespace

// Must run before DoConnectWizard opens a dialog by one of these ids. The templates are static
// objects, so the pointers stay good for the whole run.
void RegisterNetConnectDialogs() {
  Win32RegisterDialog(IDD_MULTIPLAYER_CONNECT, &kConnectDialog);
  Win32RegisterDialog(IDD_MULTIPLAYER_GAMES, &kGamesDialog);
  Win32RegisterDialog(IDD_MULTIPLAYER_CREATE, &kCreateDialog);
  Win32RegisterDialog(IDD_LOBBY_WAIT_STATUS, &kLobbyWaitDialog);
}
