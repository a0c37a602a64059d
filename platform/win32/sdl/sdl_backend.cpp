// The SDL2 backend of the window layer. Every top-level window made by CreateWindowExA
// gets an SDL window of its client size at its client position; SDL's events, pumped
// inside the owning thread's message waits, become that window's messages.
#include <array>
#include <map>
#include <mutex>

#include "sdl_keys.h"
#include "user_internal.h"
#include "win32/kernel.h"
#include "win32_sdl.h"

namespace win32::sdl {
namespace {

// Ties window handles to SDL windows in both directions: the layer calls the overrides to create,
// update and destroy, and Pump carries SDL's events back. m_ guards the maps and the video flags.
// It is not recursive, so WindowOf and HandleOf must not be called while it is held.
class SdlBackend final : public user::Backend {
 public:
  void CreateNative(HWND h) override;
  void DestroyNative(HWND h) override;
  void UpdateNative(HWND h) override;
  bool IsFullscreen(HWND h) override;
  void WarpMouse(HWND h, POINT client) override;
  void SetPointer(bool visible, HCURSOR cursor) override;
  SIZE DesktopSize() override;

  SDL_Window* WindowOf(HWND h) {
    std::lock_guard lock(m_);
    auto it = windows_.find(h);
    return it == windows_.end() ? nullptr : it->second;
  }
  // SDL events name their window by id. An event still queued for a window already removed from
  // the map gives nullptr, and Dispatch drops it.
  HWND HandleOf(Uint32 windowId) {
    std::lock_guard lock(m_);
    for (auto& [h, w] : windows_)
      if (SDL_GetWindowID(w) == windowId) return h;
    return nullptr;
  }
  // Static, so that it can be registered as a plain function; it works on g_backend.
  static void Pump();

 private:
  bool EnsureVideo();
  void Dispatch(const SDL_Event& e);
  void FollowActivation();

  std::mutex m_;
  std::map<HWND, SDL_Window*> windows_;
  // Filled on first use in SetPointer, so each cursor handle is turned into an SDL cursor only
  // once.
  std::map<HCURSOR, SDL_Cursor*> cursors_;
  HWND followed_ = nullptr;  // the foreground window FollowActivation last saw
  // Separate from videoUp_, so that a failed start is not tried again for each new window.
  bool videoTried_ = false;
  bool videoUp_ = false;
};

SdlBackend g_backend;

// Registers the backend during static initialisation. It must stay below g_backend, since objects
// in one source file are constructed in order of definition.
struct Registrar {
  Registrar() { user::SetBackend(&g_backend); }
} g_registrar;

bool SdlBackend::EnsureVideo() {
  std::lock_guard lock(m_);
  if (!videoTried_) {
    videoTried_ = true;
    // The program keeps the ordinary meaning of SIGINT and SIGTERM: SDL would turn them
    // into a quit event that no window message stands for.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    videoUp_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    // SDL loads the OpenGL library with the first OpenGL window and unloads it with the
    // last; held here, it stays loaded, so windows come and go without reloading the
    // driver each time (which also leaked memory inside the driver).
    if (videoUp_ && SDL_GL_LoadLibrary(nullptr) != 0) {
      std::string line = std::string("OpenGL library not loaded: ") + SDL_GetError();
      OutputDebugStringA(line.c_str());
    }
    if (!videoUp_) {
      std::string line = std::string("SDL video unavailable: ") + SDL_GetError();
      OutputDebugStringA(line.c_str());
    }
  }
  return videoUp_;
}

void SdlBackend::CreateNative(HWND h) {
  if (!EnsureVideo()) return;
  RECT rc;
  GetClientRect(h, &rc);
  POINT origin{0, 0};
  ClientToScreen(h, &origin);
  char title[256];
  title[0] = 0;
  DefWindowProcA(h, WM_GETTEXT, sizeof title, reinterpret_cast<LPARAM>(title));
  int w = std::max<int>(1, rc.right), hgt = std::max<int>(1, rc.bottom);
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if ((GetWindowLongA(h, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
  // A 24-bit depth and 8-bit stencil buffer with the window's own framebuffer, so that the
  // Direct3D layer can draw a frame of the window's size straight into it.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_Window* win = SDL_CreateWindow(title, origin.x, origin.y, w, hgt, flags | SDL_WINDOW_OPENGL);
  if (!win) win = SDL_CreateWindow(title, origin.x, origin.y, w, hgt, flags);
  if (!win) {
    std::string line = std::string("SDL window not created: ") + SDL_GetError();
    OutputDebugStringA(line.c_str());
    return;
  }
  {
    std::lock_guard lock(m_);
    windows_[h] = win;
  }
  user::AddMessagePump(&SdlBackend::Pump);
}

void SdlBackend::DestroyNative(HWND h) {
  SDL_Window* win;
  {
    std::lock_guard lock(m_);
    auto it = windows_.find(h);
    if (it == windows_.end()) return;
    win = it->second;
    // The entry goes before the SDL window does, so no later lookup returns a destroyed window.
    // The destruction itself runs outside the lock.
    windows_.erase(it);
  }
  SDL_DestroyWindow(win);
}

// Brings the SDL window in line with the layer's state. Title, position, size and border are
// compared first, and only differences are passed to SDL.
void SdlBackend::UpdateNative(HWND h) {
  SDL_Window* win = WindowOf(h);
  if (!win) return;
  char title[256];
  title[0] = 0;
  DefWindowProcA(h, WM_GETTEXT, sizeof title, reinterpret_cast<LPARAM>(title));
  if (std::string(SDL_GetWindowTitle(win)) != title) SDL_SetWindowTitle(win, title);
  Uint32 flags = SDL_GetWindowFlags(win);
  // In full screen the Direct3D layer owns the window's size; the windowed geometry is
  // set again when it returns to a window.
  if (!(flags & SDL_WINDOW_FULLSCREEN)) {
    RECT rc;
    GetClientRect(h, &rc);
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    int x, y, w, hgt;
    SDL_GetWindowPosition(win, &x, &y);
    SDL_GetWindowSize(win, &w, &hgt);
    if (x != origin.x || y != origin.y) SDL_SetWindowPosition(win, origin.x, origin.y);
    if (w != rc.right || hgt != rc.bottom)
      SDL_SetWindowSize(win, std::max<int>(1, rc.right), std::max<int>(1, rc.bottom));
    bool bordered = (GetWindowLongA(h, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
    if (bordered != !(flags & SDL_WINDOW_BORDERLESS)) SDL_SetWindowBordered(win, bordered ? SDL_TRUE : SDL_FALSE);
  }
  bool visible = (GetWindowLongA(h, GWL_STYLE) & WS_VISIBLE) != 0;
  bool iconic = IsIconic(h) != 0;
  // Showing comes before minimizing, so a hidden window that is both visible and iconic in the
  // layer goes through both steps in one call.
  if (visible && (flags & SDL_WINDOW_HIDDEN)) SDL_ShowWindow(win);
  if (!visible && !(flags & SDL_WINDOW_HIDDEN)) SDL_HideWindow(win);
  if (visible && iconic && !(flags & SDL_WINDOW_MINIMIZED)) SDL_MinimizeWindow(win);
  if (visible && !iconic && (flags & SDL_WINDOW_MINIMIZED)) SDL_RestoreWindow(win);
}

bool SdlBackend::IsFullscreen(HWND h) {
  SDL_Window* win = WindowOf(h);
  return win && (SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN);
}

void SdlBackend::WarpMouse(HWND h, POINT client) {
  SDL_Window* win = WindowOf(h);
  if (!win) return;
  // In full screen the SDL window's size can differ from the client area, so the point is
  // converted first. ClientPoint does the opposite for incoming positions.
  if (SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN) {
    int w, hgt;
    SDL_GetWindowSize(win, &w, &hgt);
    client = WindowFromFrame(w, hgt, client);
  }
  SDL_WarpMouseInWindow(win, client.x, client.y);
}

void SdlBackend::SetPointer(bool visible, HCURSOR cursor) {
  {
    std::lock_guard lock(m_);
    // Cursor calls need SDL's video part; until a first window has started it, the request is
    // dropped.
    if (!videoUp_) return;
  }
  if (visible) {
    SDL_Cursor* c = nullptr;
    {
      std::lock_guard lock(m_);
      auto it = cursors_.find(cursor);
      if (it != cursors_.end()) c = it->second;
    }
    if (!c) {
      // The pixel count is tested because SDL reads width times height pixels from the buffer: a
      // 32 x 32 image needs 1024 of them, in rows of 32 * 4 = 128 bytes.
      if (const Win32CursorResource* r = Win32CursorOf(cursor); r && r->image.width > 0 && r->image.height > 0 &&
                                                                 r->image.pixels.size() >=
                                                                     size_t(r->image.width) * r->image.height) {
        // The surface borrows the pixels instead of copying them, so they must outlive it; it is
        // freed as soon as the cursor is made.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(r->image.pixels.data()),
                                                            r->image.width, r->image.height, 32,
                                                            r->image.width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (s) {
          c = SDL_CreateColorCursor(s, r->hotX, r->hotY);
          SDL_FreeSurface(s);
        }
      } else {
        // A handle without a usable image gets the system arrow, which is stored under that handle
        // like any other cursor.
        c = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
      }
      if (c) {
        std::lock_guard lock(m_);
        cursors_[cursor] = c;
      }
    }
    if (c) SDL_SetCursor(c);
  }
  // Visibility is set even when no cursor could be made; SDL then keeps the shape it had.
  SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

SIZE SdlBackend::DesktopSize() {
  {
    std::lock_guard lock(m_);
    // 1024 x 768 stands in while video is not up, and again below when SDL cannot tell the display
    // mode.
    if (!videoUp_) return SIZE{1024, 768};
  }
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return SIZE{1024, 768};
  return SIZE{mode.w, mode.h};
}

// Turns a position in the SDL window into client coordinates. Outside full screen the two are the
// same; in full screen the current window size enters the conversion.
POINT ClientPoint(SDL_Window* win, int x, int y) {
  if (!(SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN)) return POINT{x, y};
  int w, h;
  SDL_GetWindowSize(win, &w, &h);
  return FrameFromWindow(w, h, x, y);
}

// The virtual keys the keyboard holds now, as SDL knows it.
std::array<bool, 256> KeysHeld() {
  std::array<bool, 256> held{};
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  for (int i = 0; state && i < count; ++i) {
    if (!state[i]) continue;
    auto scan = static_cast<SDL_Scancode>(i);
    // Keys without a virtual key give 0 and are skipped; the mask keeps the index inside the 256
    // entries.
    if (int vk = VirtualKeyFromSdl(SDL_GetKeyFromScancode(scan), scan)) held[vk & 0xFF] = true;
  }
  SDL_Keymod mod = SDL_GetModState();
  // SDL's masks cover the left and right key alike, so either one marks the general code as held.
  if (mod & KMOD_SHIFT) held[VK_SHIFT] = true;
  if (mod & KMOD_CTRL) held[VK_CONTROL] = true;
  if (mod & KMOD_ALT) held[VK_MENU] = true;
  return held;
}

// The native focus follows the layer's activation: when the program activates one of our
// windows that SDL does not see focused (a modal dialog ending hands activation back to
// its owner), its SDL window is raised and takes the keyboard focus.
void SdlBackend::FollowActivation() {
  HWND active = GetForegroundWindow();
  // Acts only on a change. Repeating it in every pump would pull the focus back each time the user
  // turns to another program.
  if (active == followed_) return;
  followed_ = active;
  SDL_Window* win = WindowOf(active);
  if (!win) return;
  Uint32 flags = SDL_GetWindowFlags(win);
  // A window that has the focus needs nothing, and a hidden or minimized one is not forced to the
  // front.
  if (flags & (SDL_WINDOW_INPUT_FOCUS | SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return;
  SDL_RaiseWindow(win);
  SDL_SetWindowInputFocus(win);
}

void SdlBackend::Dispatch(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      HWND h = HandleOf(e.key.windowID);
      int vk = VirtualKeyFromSdl(e.key.keysym.sym, e.key.keysym.scancode);
      // Keys from unknown windows or without a virtual key are dropped. The repeat flag goes
      // along, so that the layer can tell a held key from a new press.
      if (h && vk) user::InputKey(h, vk, e.type == SDL_KEYDOWN, e.key.repeat != 0, e.key.keysym.scancode);
      break;
    }
    case SDL_MOUSEMOTION: {
      HWND h = HandleOf(e.motion.windowID);
      // For an event without a known window h is null, WindowOf finds nothing and the motion is
      // dropped.
      if (SDL_Window* win = WindowOf(h)) user::InputMouseMove(h, ClientPoint(win, e.motion.x, e.motion.y));
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      HWND h = HandleOf(e.button.windowID);
      // The layer's button numbers are 0 for left, 1 for right and 2 for middle; other buttons
      // become -1 and are ignored below.
      int button = e.button.button == SDL_BUTTON_LEFT    ? 0
                   : e.button.button == SDL_BUTTON_RIGHT ? 1
                   : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                          : -1;
      if (SDL_Window* win = WindowOf(h); win && button >= 0)
        user::InputMouseButton(h, button, e.type == SDL_MOUSEBUTTONDOWN, ClientPoint(win, e.button.x, e.button.y));
      break;
    }
    case SDL_WINDOWEVENT: {
      HWND h = HandleOf(e.window.windowID);
      if (!h) break;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          user::InputClose(h);
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          user::InputMinimize(h);
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          user::InputRestore(h);
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          // A key let go while another program had the focus sent no key-up here. Such keys are
          // released before the window learns of its focus, so that Alt, for example, does not
          // seem to be still down.
          user::ReleaseKeysNotHeld(KeysHeld());
          user::InputFocus(h, true);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          user::InputFocus(h, false);
          break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
          user::InputExposed(h);
          break;
        case SDL_WINDOWEVENT_MOVED:
          // In full screen the reported position is not that of the windowed geometry, so it must
          // not reach the layer.
          if (!IsFullscreen(h)) user::InputMoved(h, POINT{e.window.data1, e.window.data2});
          break;
      }
      break;
    }
    default:
      break;
  }
}

void SdlBackend::Pump() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) g_backend.Dispatch(e);
  // Runs after the queue is drained, so focus changes SDL has already reported are taken into
  // account first.
  g_backend.FollowActivation();
}

}  // namespace
}  // namespace win32::sdl

extern "C" {
// Referenced by the link options of platform_win32_sdl, see its CMakeLists.txt.
int Win32SdlBackendAnchor = 0;
}

SDL_Window* Win32SdlGetWindow(HWND hWnd) { return win32::sdl::g_backend.WindowOf(hWnd); }
