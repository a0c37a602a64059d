// The program's resources as data: icon 101, the pointer cursor 147, the accelerator
// table 113 with its three keys and the "Select Device" dialog 144; the network dialogs
// come from the connect wizard and the staging area.
#include <cstdint>
#include <string_view>

#include "NetStage.h"
#include "app/gameapp.h"
#include "netconnect.h"
#include "win32/resources.h"

namespace {

using C = DialogControlClass;

// Positions and sizes are in dialog units, and the order of the controls is also the tab order.
// Each label stands directly before its combo box so that its mnemonic moves the focus there.
// WS_GROUP on the window button opens a group that ends at the next WS_GROUP, on the modes combo,
// which makes the three radio buttons exclude one another. A combo box's height of 100 includes
// its dropped-down list.
const DialogTemplate kSelectDeviceDialog{
    "Select Device",
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
    0, 0, 267, 121,
    "MS Shell Dlg", 8,
    {
        {C::Button, -1, "Rendering device", 5, 5, 200, 45, BS_GROUPBOX},
        {C::Static, -1, "&Adapter:", 20, 15, 65, 10, SS_LEFT},
        {C::ComboBox, IDC_ADAPTER_COMBO, "", 90, 15, 105, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
        {C::Static, -1, "D3D &device:", 20, 30, 65, 11, SS_LEFT},
        {C::ComboBox, IDC_DEVICE_COMBO, "", 90, 30, 105, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
        {C::Button, -1, "Rendering mode", 5, 50, 200, 60, BS_GROUPBOX},
        {C::Button, IDC_WINDOW, "Use desktop &window", 10, 60, 85, 15, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
        {C::Button, IDC_FULLSCREEN, "&Fullscreen mode", 10, 75, 75, 15, BS_AUTORADIOBUTTON},
        {C::Button, IDC_STEREO, "Fullscreen &stereo", 10, 90, 75, 15, BS_AUTORADIOBUTTON},
        {C::ComboBox, IDC_FULLSCREENMODES_COMBO, "", 90, 75, 105, 100,
         CBS_DROPDOWNLIST | WS_VSCROLL | WS_GROUP | WS_TABSTOP},
        {C::ComboBox, IDC_MULTISAMPLE_COMBO, "", 90, 90, 105, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
        {C::Button, IDOK, "OK", 210, 10, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {C::Button, IDCANCEL, "Cancel", 210, 30, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
    }};

// Pictures drawn as rows of characters: '.' transparent, 'o' outline, '#' fill, ' ' light.
Win32Image Picture(const std::string_view* rows, int count, uint32_t outline, uint32_t fill, uint32_t light) {
  Win32Image image;
  // The first row sets the width, so every row must be equally long, and count must not exceed the
  // number of rows.
  image.width = static_cast<int>(rows[0].size());
  image.height = count;
  // Pixels are appended row by row from the top, so pixel (x, y) ends up at index y * width + x. A
  // character other than the three named ones becomes 0, fully transparent.
  for (int y = 0; y < count; ++y)
    for (char c : rows[y])
      image.pixels.push_back(c == 'o' ? outline : c == '#' ? fill : c == ' ' ? light : 0x00000000u);
  return image;
}

// A pointing hand, 16 x 16, its hot spot at the finger tip.
const std::string_view kPointer[] = {
    ".....oo.........", "....o  o........", "....o  o........", "....o  o........",
    "....o  ooo......", "....o  o  ooo...", ".oo.o  o  o  oo.", "o  oo  o  o  o o",
    "o   o        o o", ".o  o          o", "..o            o", "..o           o.",
    "...o          o.", "...o         o..", "....o        o..", "....oooooooooo..",
};

// The program's icon, 16 x 16: a puck on an ice-blue table with its centre line.
const std::string_view kIcon[] = {
    "oooooooooooooooo", "o              o", "o              o", "o    ######    o",
    "o   ##oooo##   o", "o  ##o####o##  o", "o  #o######o#  o", "oooo########oooo",
    "oooo########oooo", "o  #o######o#  o", "o  ##o####o##  o", "o   ##oooo##   o",
    "o    ######    o", "o              o", "o              o", "oooooooooooooooo",
};

}  // namespace

void RegisterProgramResources() {
  // The colours carry alpha in the top byte. The icon's rows contain no '.', so its whole square
  // is opaque.
  Win32RegisterIcon(IDI_MAIN_ICON, Picture(kIcon, 16, 0xFF1A2A6Cu, 0xFF202020u, 0xFFCCE6F5u));
  Win32CursorResource pointer;
  // The hand uses only outline and light, which gives a white hand with a black edge.
  pointer.image = Picture(kPointer, 16, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu);
  // Column 5 of row 0 is the left one of the two outline pixels at the finger tip.
  pointer.hotX = 5;
  pointer.hotY = 0;
  Win32RegisterCursor(IDC_POINTER_CURSOR, pointer);
  // With FVIRTKEY the second value is a virtual key code, and for letters that equals the
  // capital's character code, hence 'X'. The keys are Ctrl+F2, Alt+Enter and Alt+X.
  Win32RegisterAccelerators(IDR_MAIN_ACCEL, {
                                                {FVIRTKEY | FCONTROL, VK_F2, IDM_CHANGEDEVICE},
                                                {FVIRTKEY | FALT, VK_RETURN, IDM_TOGGLEFULLSCREEN},
                                                {FVIRTKEY | FALT, 'X', IDM_EXIT},
                                            });
  // The template is handed over by address; it has static storage, so the pointer stays valid
  // until the program ends.
  Win32RegisterDialog(IDD_SELECTDEVICE, &kSelectDeviceDialog);
  RegisterNetConnectDialogs();
  RegisterStageDialog();
}
