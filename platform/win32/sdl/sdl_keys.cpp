/*
 * Turns SDL keys into Windows virtual-key codes and converts points between window pixels and the
 * fixed-size frame. A key is looked up by its layout-dependent code first and by its physical
 * position second, so position counts only when the code matched nothing. Both point conversions
 * take their scale and offsets from the same helper, so they share one geometry and run it in
 * opposite directions. No state is kept between calls.
 */
#include "sdl_keys.h"

#include <algorithm>
#include <cmath>

#include "win32/user.h"

namespace win32::sdl {
namespace {

struct KeyPair {
  // Holds a key code in kByKeycode and a scancode in kByScancode. The two number spaces overlap,
  // so an entry must not move from one table to the other.
  int sdl;
  int vk;
};

// Keys named by their SDL key code (layout-aware).
constexpr KeyPair kByKeycode[] = {
    {SDLK_BACKSPACE, VK_BACK},      {SDLK_TAB, VK_TAB},           {SDLK_RETURN, VK_RETURN},
    {SDLK_KP_ENTER, VK_RETURN},     {SDLK_ESCAPE, VK_ESCAPE},     {SDLK_SPACE, VK_SPACE},
    {SDLK_PAGEUP, VK_PRIOR},        {SDLK_PAGEDOWN, VK_NEXT},     {SDLK_END, VK_END},
    {SDLK_HOME, VK_HOME},           {SDLK_LEFT, VK_LEFT},         {SDLK_UP, VK_UP},
    {SDLK_RIGHT, VK_RIGHT},         {SDLK_DOWN, VK_DOWN},         {SDLK_INSERT, VK_INSERT},
    {SDLK_DELETE, VK_DELETE},       {SDLK_LSHIFT, VK_SHIFT},      {SDLK_RSHIFT, VK_SHIFT},
    {SDLK_LCTRL, VK_CONTROL},       {SDLK_RCTRL, VK_CONTROL},     {SDLK_LALT, VK_MENU},
    {SDLK_RALT, VK_MENU},           {SDLK_CAPSLOCK, VK_CAPITAL},  {SDLK_PAUSE, VK_PAUSE},
    {SDLK_PRINTSCREEN, VK_SNAPSHOT}, {SDLK_NUMLOCKCLEAR, VK_NUMLOCK}, {SDLK_SCROLLLOCK, VK_SCROLL},
    {SDLK_LGUI, VK_LWIN},           {SDLK_RGUI, VK_RWIN},         {SDLK_APPLICATION, VK_APPS},
    {SDLK_KP_0, VK_NUMPAD0},        {SDLK_KP_1, VK_NUMPAD1},      {SDLK_KP_2, VK_NUMPAD2},
    {SDLK_KP_3, VK_NUMPAD3},        {SDLK_KP_4, VK_NUMPAD4},      {SDLK_KP_5, VK_NUMPAD5},
    {SDLK_KP_6, VK_NUMPAD6},        {SDLK_KP_7, VK_NUMPAD7},      {SDLK_KP_8, VK_NUMPAD8},
    {SDLK_KP_9, VK_NUMPAD9},        {SDLK_KP_MULTIPLY, VK_MULTIPLY}, {SDLK_KP_PLUS, VK_ADD},
    {SDLK_KP_MINUS, VK_SUBTRACT},   {SDLK_KP_PERIOD, VK_DECIMAL}, {SDLK_KP_DIVIDE, VK_DIVIDE},
    {SDLK_SEMICOLON, VK_OEM_1},     {SDLK_EQUALS, VK_OEM_PLUS},   {SDLK_COMMA, VK_OEM_COMMA},
    {SDLK_MINUS, VK_OEM_MINUS},     {SDLK_PERIOD, VK_OEM_PERIOD}, {SDLK_SLASH, VK_OEM_2},
    {SDLK_BACKQUOTE, VK_OEM_3},     {SDLK_LEFTBRACKET, VK_OEM_4}, {SDLK_BACKSLASH, VK_OEM_5},
    {SDLK_RIGHTBRACKET, VK_OEM_6},  {SDLK_QUOTE, VK_OEM_7},
};

// Keys whose code the layout gives no ASCII meaning to, by their position on a US
// keyboard.
constexpr KeyPair kByScancode[] = {
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1},     {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA},     {SDL_SCANCODE_MINUS, VK_OEM_MINUS},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},   {SDL_SCANCODE_SLASH, VK_OEM_2},
    {SDL_SCANCODE_GRAVE, VK_OEM_3},         {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5},     {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
};

}  // namespace

int VirtualKeyFromSdl(SDL_Keycode sym, SDL_Scancode scan) {
  // Virtual-key codes of letters are the upper-case ASCII letters, while SDL key codes are lower
  // case: SDLK_c gives 'A' + 2 = 'C'.
  if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + (sym - SDLK_a);
  if (sym >= SDLK_0 && sym <= SDLK_9) return '0' + (sym - SDLK_0);
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return VK_F1 + (sym - SDLK_F1);
  for (const KeyPair& k : kByKeycode)
    if (k.sdl == sym) return k.vk;
  // Reached when the key code matched nothing, as on a Cyrillic layout, where the key in the A
  // position still has to give 'A'.
  if (scan >= SDL_SCANCODE_A && scan <= SDL_SCANCODE_Z) return 'A' + (scan - SDL_SCANCODE_A);
  if (scan >= SDL_SCANCODE_1 && scan <= SDL_SCANCODE_9) return '1' + (scan - SDL_SCANCODE_1);
  // SDL numbers the digit scancodes 1 to 9 and then 0, so 0 falls outside the range test above.
  if (scan == SDL_SCANCODE_0) return '0';
  for (const KeyPair& k : kByScancode)
    if (k.sdl == scan) return k.vk;
  return 0;
}

namespace {
struct Fit {
  double scale, offX, offY;
};
// The smaller ratio lets the whole frame fit. For 1920 x 1080 the ratios are 2.4 and 1.8, so the
// frame covers 1440 x 1080 with offX 240 and offY 0.
Fit FitFrame(int width, int height) {
  double scale = std::min(width / double(kFrameWidth), height / double(kFrameHeight));
  // A window of zero width or height would give scale 0, and FrameFromWindow divides by it.
  if (scale <= 0) scale = 1;
  return Fit{scale, (width - kFrameWidth * scale) / 2, (height - kFrameHeight * scale) / 2};
}
}  // namespace

POINT FrameFromWindow(int width, int height, int x, int y) {
  Fit f = FitFrame(width, height);
  // A window pixel stands for its centre.
  LONG fx = static_cast<LONG>(std::floor((x + 0.5 - f.offX) / f.scale));
  LONG fy = static_cast<LONG>(std::floor((y + 0.5 - f.offY) / f.scale));
  // Points in the bars beside the frame end up on its edge. At 1920 x 1080, x = 100 gives (100.5 -
  // 240) / 1.8, which floors to -78 and becomes 0.
  return POINT{std::clamp<LONG>(fx, 0, kFrameWidth - 1), std::clamp<LONG>(fy, 0, kFrameHeight - 1)};
}

POINT WindowFromFrame(int width, int height, POINT frame) {
  Fit f = FitFrame(width, height);
  return POINT{static_cast<LONG>(std::floor(f.offX + (frame.x + 0.5) * f.scale)),
               static_cast<LONG>(std::floor(f.offY + (frame.y + 0.5) * f.scale))};
}

}  // namespace win32::sdl
