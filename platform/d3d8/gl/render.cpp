// OpenGL side of the device: the context and the back-buffer target, presentation, clears,
// draws, and the fixed-function pipeline as generated GLSL programs.
//
// Conventions: the target holds the picture with Direct3D's top row in OpenGL's row 0, so
// that viewports, scissors and pixel positions keep their Direct3D numbers; presentation
// and read-back flip it. A back buffer of the window's size is drawn straight into the
// window's framebuffer instead, bottom row first as the window shows it: the upper-left
// clip origin turns the picture over (and keeps the facing), and viewports and scissors
// count their rows from the bottom. Pixel centres sit on integer coordinates in Direct3D
// and on half-integers in OpenGL, so every position is moved by half a pixel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device.h"
#include "win32/kernel_hooks.h"

namespace d3d8gl {

using Lock = std::lock_guard<std::recursive_mutex>;

// Reinterprets the 32 bits as a float. Float-valued render and stage states are stored as DWORD
// bit patterns: 0x3F800000 must come out as 1.0, where a numeric cast would give 1065353216. The
// memcpy avoids breaking the aliasing rules, which a pointer cast would do.
static float BitsFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

// D3DCOLOR has alpha in the top byte, then red, green and blue; the output is in OpenGL's RGBA
// order. 0x80FF0000 becomes {1, 0, 0, 0.502}.
static void ColourToFloats(D3DCOLOR c, float out[4]) {
  out[0] = ((c >> 16) & 0xFF) / 255.f;
  out[1] = ((c >> 8) & 0xFF) / 255.f;
  out[2] = (c & 0xFF) / 255.f;
  out[3] = ((c >> 24) & 0xFF) / 255.f;
}

// Row-vector convention: the product applies a first and then b, so Multiply(world_, view_) goes
// from model space through the world into eye space. Swapping the arguments gives a different
// transform.
static D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

// Row vector times the upper 3 x 3 (w = 0) or the whole matrix (w = 1).
static void TransformVector(const D3DMATRIX& m, const D3DVECTOR& v, float w, float out[3]) {
  // Row 3 of the matrix holds the translation, so w = 0 leaves it out and a direction is turned
  // but not moved.
  for (int j = 0; j < 3; ++j) out[j] = v.x * m.m[0][j] + v.y * m.m[1][j] + v.z * m.m[2][j] + w * m.m[3][j];
}

// A vector of length zero stays zero instead of becoming NaN through a division by zero.
static void Normalise(float v[3]) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (l > 0.f)
    for (int i = 0; i < 3; ++i) v[i] /= l;
}

// The matrix that takes normals along: the inverse transpose of the upper 3 x 3.
static void NormalMatrix(const D3DMATRIX& m, float out[9]) {
  const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
  // The cofactors, row by row. The inverse transpose is the cofactor matrix divided by the
  // determinant, so nothing has to be transposed. A scale of (2, 1, 1) has determinant 2 and
  // cofactors 1, 2, 2 on the diagonal, giving 0.5, 1, 1: normals shrink along the axis on which
  // the surface was stretched.
  const float cof[9] = {e * i - f * h, -(d * i - f * g), d * h - e * g, -(b * i - c * h), a * i - c * g,
                        -(a * h - b * g), b * f - c * e, -(a * f - c * d), a * e - b * d};
  const float det = a * cof[0] + b * cof[1] + c * cof[2];
  // A matrix that flattens space has no inverse, so the 3 x 3 itself is handed out. The limit is
  // absolute: a uniform scale of 1e-7 has determinant 1e-21 and is treated as flat too.
  if (std::fabs(det) < 1e-20f) {
    const float same[9] = {a, b, c, d, e, f, g, h, i};
    std::memcpy(out, same, sizeof same);
    return;
  }
  for (int k = 0; k < 9; ++k) out[k] = cof[k] / det;
}

// ---------------------------------------------------------------------------------------
// Context and target
bool Device::CreateContext(SDL_Window* window) {
  // SDL reads these attributes when it creates a context, so they have to be set first. The core
  // profile is also the reason why Initialise binds a vertex array object: core contexts refuse to
  // draw without one.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  context_ = SDL_GL_CreateContext(window);
  if (!context_) return false;
  // The version can be asked for only once the context is current, because epoxy queries the
  // current context. A context that fails here is deleted and the pointer cleared, so Initialise
  // can try again with a hidden window.
  if (SDL_GL_MakeCurrent(window, context_) != 0 || epoxy_gl_version() < 33) {
    SDL_GL_DeleteContext(context_);
    context_ = nullptr;
    return false;
  }
  // Set on success alone, so a failed attempt leaves the earlier value of window_ in place.
  window_ = window;
  // What the window's own framebuffer holds decides whether a frame may be drawn into it.
  int depth = 0, stencil = 0, red = 0, green = 0, blue = 0;
  SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
  SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
  SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &red);
  SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &green);
  SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &blue);
  SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &windowAlphaBits_);
  // Drawing straight into the window needs glClipControl to turn the picture over, which is core
  // in OpenGL 4.5 and an extension before. The alpha bits are kept apart because what they have to
  // be depends on the back-buffer format, which ChooseDrawTarget compares.
  windowCapable_ = depth == 24 && stencil == 8 && red == 8 && green == 8 && blue == 8 &&
                   (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"));
  return true;
}

// Skips the switch when the context is current already, since making a context current can be
// costly and each draw passes through here. Without a context it does nothing.
void Device::MakeCurrent() {
  if (context_ && SDL_GL_GetCurrentContext() != context_) SDL_GL_MakeCurrent(window_, context_);
}

// Brings the device up in a fixed order: a context, the completed presentation parameters, the
// long-lived OpenGL objects, the default states, the target, the window mode and last the choice
// of where to draw. The missing values in pp are filled in place, so the caller's structure
// changes too.
HRESULT Device::Initialise(D3DPRESENT_PARAMETERS& pp) {
  Lock lock(mutex_);
  SDL_Window* window = WindowOfHandle(pp.hDeviceWindow ? pp.hDeviceWindow : focus_);
  if (window && !CreateContext(window)) {
    std::fprintf(stderr, "Direct3D: no OpenGL 3.3 context on the main window (%s); drawing off screen\n",
                 SDL_GetError());
  }
  // Reached both when there is no window for the handle and when the window gave no context. The
  // hidden window serves just to carry a context; window_ == ownWindow_ is the mark of drawing off
  // screen that Present, ApplyWindowMode and ChooseDrawTarget test.
  if (!context_) {
    ownWindow_ = SDL_CreateWindow("", 0, 0, 800, 600, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!ownWindow_ || !CreateContext(ownWindow_)) {
      std::fprintf(stderr, "Direct3D: no OpenGL 3.3 context: %s\n", SDL_GetError());
      return D3DERR_NOTAVAILABLE;
    }
  }
  if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
  // A windowed device may leave the format open; it then takes the desktop's. The format matters
  // later, as it decides whether the target stores alpha.
  if (pp.Windowed && pp.BackBufferFormat == D3DFMT_UNKNOWN) {
    D3DDISPLAYMODE desktop{};
    d3d_->GetAdapterDisplayMode(adapter_, &desktop);
    pp.BackBufferFormat = desktop.Format;
  }
  // Width and height are filled in separately, so a caller may give one and leave the other zero.
  // Off screen there is no window of the game to measure, and 800 x 600 stands.
  if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) {
    int w = 800, h = 600;
    if (window_ != ownWindow_) SDL_GetWindowSize(window_, &w, &h);
    if (pp.BackBufferWidth == 0) pp.BackBufferWidth = (UINT)w;
    if (pp.BackBufferHeight == 0) pp.BackBufferHeight = (UINT)h;
  }
  // Stored after the gaps are filled: CreateTarget sizes its renderbuffers from pp_ and would get
  // zero from the raw parameters.
  pp_ = pp;

  // The one vertex array object of the device stays bound from here on. The attribute and
  // element-buffer records in gl_ describe its contents, so binding another one elsewhere would
  // make them wrong.
  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  // Pixel rows are tightly packed. With OpenGL's default alignment of 4, a row of 3 bytes would be
  // taken to occupy 4 and the rows after it would shift.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Direct3D takes the colour of a flat-shaded triangle from its first vertex, OpenGL by default
  // from its last.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glFrontFace(GL_CCW);
  glGenBuffers(1, &upBuffer_);
  // One white texel stands in for a stage without a texture: PrepareDraw binds it, and the sample
  // of 1 in all channels leaves a modulating stage's other argument as it is.
  glGenTextures(1, &whiteTexture_);
  glBindTexture(GL_TEXTURE_2D, whiteTexture_);
  const uint32_t white = 0xFFFFFFFF;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glGenSamplers((GLsizei)kMaxStages, samplers_);
  // Filters and address modes belong to the stage in Direct3D but to the texture in OpenGL. A
  // sampler object bound to unit s overrides the texture's own parameters, so one texture can be
  // used in two stages with different filtering.
  for (GLuint s = 0; s < kMaxStages; ++s) glBindSampler(s, samplers_[s]);
  GLint vectors = 256;
  glGetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &vectors);
  // A light takes seven vec4 uniforms in the generated vertex shader, one in each u_light array.
  // With 256 vectors, (256 - 48) / 7 gives 29 lights; the result is kept between 8 and
  // kMaxActiveLights. The number becomes MAX_LIGHTS in the shader source and caps the upload in
  // UploadUniforms, and the two must agree.
  maxShaderLights_ = std::clamp((vectors - 48) / 7, 8, (int)kMaxActiveLights);

  ResetStates();
  if (!CreateTarget()) return D3DERR_NOTAVAILABLE;
  ApplyWindowMode();
  ChooseDrawTarget();
  return D3D_OK;
}

// Builds the off-screen framebuffer from pp_ and clears it. Returns whether the framebuffer is
// complete. It does not free an earlier target: the names would be overwritten, so DestroyTarget
// has to come first.
bool Device::CreateTarget() {
  SetDrawTarget(false);
  // -1 means not yet tried, 0 that the window loses its frame on a swap, 1 that it keeps it. The
  // new size calls for a new trial.
  windowKeepsFrame_ = -1;
  targetWidth_ = pp_.BackBufferWidth;
  targetHeight_ = pp_.BackBufferHeight;
  const bool alpha = pp_.BackBufferFormat == D3DFMT_A8R8G8B8 || pp_.BackBufferFormat == D3DFMT_A1R5G5B5;
  // A back buffer without alpha gets a format without alpha. Blending by destination alpha then
  // reads 1, as it should for such a buffer, whatever the shaders wrote.
  const GLenum colourFormat = alpha ? GL_RGBA8 : GL_RGB8;
  hasDepth_ = pp_.EnableAutoDepthStencil != FALSE;
  // Stencil comes only as part of a depth format, so a device without a depth buffer has no
  // stencil either. Clear and ApplyFixedState rely on these two flags.
  hasStencil_ = hasDepth_ && DepthFormatHasStencil(pp_.AutoDepthStencilFormat);

  glGenFramebuffers(1, &targetFbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, targetFbo_);
  glGenRenderbuffers(1, &targetColor_);
  glBindRenderbuffer(GL_RENDERBUFFER, targetColor_);
  glRenderbufferStorage(GL_RENDERBUFFER, colourFormat, (GLsizei)targetWidth_, (GLsizei)targetHeight_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, targetColor_);
  if (hasDepth_) {
    // 24 bits unless a 16-bit format without stencil was asked for; a stencil needs the packed
    // format, which is attached at the combined attachment point below.
    GLenum depthFormat = GL_DEPTH_COMPONENT24;
    if (hasStencil_) depthFormat = GL_DEPTH24_STENCIL8;
    else if (pp_.AutoDepthStencilFormat == D3DFMT_D16 || pp_.AutoDepthStencilFormat == D3DFMT_D16_LOCKABLE)
      depthFormat = GL_DEPTH_COMPONENT16;
    glGenRenderbuffers(1, &targetDepth_);
    glBindRenderbuffer(GL_RENDERBUFFER, targetDepth_);
    glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, (GLsizei)targetWidth_, (GLsizei)targetHeight_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, hasStencil_ ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                              GL_RENDERBUFFER, targetDepth_);
  }
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // Whatever was presented before lies in buffers of the former target, so a read-back has nothing
  // to read until the next Present.
  targetHoldsPresented_ = frontHoldsPresented_ = false;

  // glClear obeys the scissor and the write masks. A depth mask left off by the last draw, for
  // instance, would leave the new depth buffer with undefined contents.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glClearDepth(1.0);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | (hasDepth_ ? GL_DEPTH_BUFFER_BIT : 0) | (hasStencil_ ? GL_STENCIL_BUFFER_BIT : 0));
  // The stencil is known to hold 0 throughout, which lets Clear take its faster path for
  // depth-only clears. The value -1 means that it is not known to be uniform.
  uniformStencil_ = 0;
  // The masks and the scissor were changed without going through the cache, so what it remembers
  // about the context is dropped.
  gl_ = GlCache{};
  for (bool& d : samplerDirty_) d = true;
  return complete;
}

// The window takes the frame when its framebuffer matches the back buffer: the same size,
// a 24-bit depth buffer with a stencil, and alpha bits only when the back buffer has them.
// Anything else (a scaled full screen, a window of another size) draws into the target.
// Called once the window has its mode (after ApplyWindowMode), and at the start of each frame.
void Device::ChooseDrawTarget() {
  const bool alpha = pp_.BackBufferFormat == D3DFMT_A8R8G8B8 || pp_.BackBufferFormat == D3DFMT_A1R5G5B5;
  const bool depth24 = hasDepth_ && pp_.AutoDepthStencilFormat != D3DFMT_D16 &&
                       pp_.AutoDepthStencilFormat != D3DFMT_D16_LOCKABLE;
  // The alpha bits have to match exactly. In a window that stores alpha, a back buffer without it
  // would blend by the stored values where it should read 1.
  bool window = windowCapable_ && window_ != ownWindow_ && depth24 && windowAlphaBits_ == (alpha ? 8 : 0);
  window = window && WindowFitsTarget();
  // The trial runs once per target and its answer is kept, as it draws over the window and swaps
  // three times. A minimised window leaves the answer at -1, so the next frame asks again.
  if (window && windowKeepsFrame_ < 0) {
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) window = false;  // tried once it is shown
    else windowKeepsFrame_ = WindowKeepsFrame() ? 1 : 0;
  }
  const bool was = toWindow_;
  SetDrawTarget(window && windowKeepsFrame_ == 1);
  if (toWindow_ && !was && !presented_) {
    // The window's buffers start as the target's do.
    glDisable(GL_SCISSOR_TEST);
    // SetDrawTarget has just marked the cache invalid, because the target changed, so these masks
    // need no restoring: the next draw sends its own.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    uniformStencil_ = 0;
  }
}

// Whether the window still has the size the frame in it was drawn for.
bool Device::WindowFitsTarget() {
  int dw = 0, dh = 0;
  // The drawable size is in pixels. On a high-density display it can differ from the window size,
  // and the comparison has to be made in the units the target uses.
  SDL_GL_GetDrawableSize(window_, &dw, &dh);
  return (UINT)dw == targetWidth_ && (UINT)dh == targetHeight_;
}

// Binds the framebuffer to draw into and sets the matching clip origin. The binding is renewed on
// each call, while the cache and the stencil knowledge are dropped only on a real change, so the
// call at the start of a frame is cheap.
void Device::SetDrawTarget(bool window) {
  if (window != toWindow_) {
    toWindow_ = window;
    gl_.valid = false;      // the viewport counts its rows the other way
    uniformStencil_ = -1;   // another stencil buffer
  }
  // Guarded because glClipControl may not exist on this context; toWindow_ becomes true only where
  // windowCapable_ holds, so the origin does not need changing elsewhere. The depth range stays -1
  // to 1, which is what the generated vertex shaders produce.
  if (windowCapable_) glClipControl(toWindow_ ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
  glBindFramebuffer(GL_FRAMEBUFFER, DrawFbo());
}

// A repaint shows the frame presented last again, and a read-back reads it, from the buffer
// it was drawn into; the window's buffer must still hold it after the swap, which the
// window system does not promise. Three swaps of three colours show whether it does.
bool Device::WindowKeepsFrame() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The colour mask was opened behind the cache, so the next draw has to send its own again.
  gl_.valid = false;
  // The blue values are 1, 2 and 3 of 255. After the last swap a buffer that keeps its picture
  // still reads 3; with two buffers taking turns it would read 2, with three 1. A single colour
  // could not tell these cases apart.
  for (int i = 1; i <= 3; ++i) {
    glClearColor(0, 0, i / 255.f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window_);
  }
  glClearColor(0, 0, 0, 0);
  const GLint tw = (GLint)targetWidth_, th = (GLint)targetHeight_;
  // Both corners and the centre, so that a buffer kept only in part does not pass.
  const GLint points[3][2] = {{0, 0}, {tw / 2, th / 2}, {tw - 1, th - 1}};
  bool kept = true;
  for (const auto& p : points) {
    uint8_t px[4] = {};
    glReadPixels(p[0], p[1], 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    kept = kept && px[0] == 0 && px[1] == 0 && px[2] == 3;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, DrawFbo());
  return kept;
}

// Names are set to zero after deletion. OpenGL ignores zero when deleting, so this also works when
// there was no depth buffer or no kept frame, and KeepPresentedFrame sees the zero and makes its
// copy anew at the new size.
void Device::DestroyTarget() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  const GLuint fbos[2] = {targetFbo_, frontFbo_};
  const GLuint rbs[3] = {targetColor_, targetDepth_, frontColor_};
  glDeleteFramebuffers(2, fbos);
  glDeleteRenderbuffers(3, rbs);
  targetFbo_ = frontFbo_ = targetColor_ = targetDepth_ = frontColor_ = 0;
}

// Deletes the buffers, textures and programs whose names were put on the lists. The calls need the
// context current, so Present, PrepareDraw and DestroyGl make it so first. Names also leave the
// caches, since OpenGL may hand out the same number again.
void Device::FlushDeletes() {
  if (!deleteBuffers_.empty()) {
    // A deleted buffer leaves the bindings; its name may come back for another buffer.
    for (GLuint name : deleteBuffers_) {
      for (AttribState& a : gl_.attribs)
        if (a.buffer == name) a = AttribState{};
      // ~0u stands for an unknown binding. Zero would not do, as it is a valid binding that a
      // caller could ask for.
      if (gl_.arrayBuffer == name) gl_.arrayBuffer = ~0u;
      if (gl_.elementBuffer == name) gl_.elementBuffer = ~0u;
    }
    glDeleteBuffers((GLsizei)deleteBuffers_.size(), deleteBuffers_.data());
    deleteBuffers_.clear();
  }
  if (!deleteTextures_.empty()) {
    // OpenGL itself puts texture 0 in the place of a deleted one that was bound, so the cache
    // records 0 and a recycled name is bound afresh.
    for (GLuint name : deleteTextures_)
      for (GLuint& bound : gl_.boundTexture)
        if (bound == name) bound = 0;
    glDeleteTextures((GLsizei)deleteTextures_.size(), deleteTextures_.data());
    deleteTextures_.clear();
  }
  // Forgetting the current program makes the next draw call glUseProgram. Otherwise a new program
  // with the recycled name would look as if it were in use already.
  for (GLuint name : deletePrograms_) {
    if (gl_.program == name) gl_.program = 0;
    glDeleteProgram(name);
  }
  deletePrograms_.clear();
}

void Device::ApplyWindowMode() {
  // The driver waits for the display only in full screen with an interval of one. Other cases swap
  // at once, and PacePresent does the waiting where there is any.
  SDL_GL_SetSwapInterval(!pp_.Windowed && pp_.FullScreen_PresentationInterval == D3DPRESENT_INTERVAL_ONE ? 1 : 0);
  if (!window_ || window_ == ownWindow_) return;
  // SDL's desktop full-screen flag includes the bit of ordinary full screen, so a test for
  // non-zero finds both kinds.
  const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  if (!pp_.Windowed && !fullscreen) {
    // The device window first covers the full-screen mode, as the platform's full screen
    // does: a desktop that does not take the window whole then shows it at exactly the
    // mode's size, drawn 1:1, not at the size its windowed frame left it.
    if (HWND h = pp_.hDeviceWindow ? pp_.hDeviceWindow : focus_)
      SetWindowPos(h, nullptr, 0, 0, (int)pp_.BackBufferWidth, (int)pp_.BackBufferHeight,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else if (pp_.Windowed && fullscreen) SDL_SetWindowFullscreen(window_, 0);
}

// Takes down the OpenGL side: first the queued deletions, then the objects, then the context that
// they live in. Does nothing when there is no context, so a second call is harmless.
void Device::DestroyGl() {
  if (!context_) return;
  if (!OnDeviceThread()) {
    // The context is current on the device's thread and cannot be taken from here: its
    // objects go with the process.
    std::fprintf(stderr, "Direct3D: device released off its thread; its OpenGL objects are left\n");
    context_ = nullptr;
    return;
  }
  // Deletion acts on the current context; with another one current, these names would refer to its
  // objects.
  MakeCurrent();
  FlushDeletes();
  for (auto& [key, program] : programs_) glDeleteProgram(program->name);
  programs_.clear();
  DestroyTarget();
  glDeleteVertexArrays(1, &vao_);
  glDeleteBuffers(1, &upBuffer_);
  glDeleteTextures(1, &whiteTexture_);
  glDeleteSamplers((GLsizei)kMaxStages, samplers_);
  SDL_GL_MakeCurrent(window_, nullptr);
  SDL_GL_DeleteContext(context_);
  context_ = nullptr;
}

// ---------------------------------------------------------------------------------------
// Presentation

// Called before anything draws into the target: once a read-back has been asked for, the
// frame last presented is kept aside before it is overwritten.
void Device::TargetWritten() {
  // Only the first write after a Present gets past this line, so calling it before each clear and
  // draw costs almost nothing.
  if (!targetHoldsPresented_) return;
  targetHoldsPresented_ = false;
  // The copy has to come before ChooseDrawTarget, which may change toWindow_ and with it the
  // framebuffer that KeepPresentedFrame reads.
  if (keepPresented_) KeepPresentedFrame();
  // A new frame: the window may have come to the back buffer's size, or left it.
  ChooseDrawTarget();
}

void Device::KeepPresentedFrame() {
  // Made on first use, so a program that does not read frames back pays nothing for it.
  // DestroyTarget zeroes the name, which brings a new one of the right size after a change.
  if (!frontFbo_) {
    const bool alpha = pp_.BackBufferFormat == D3DFMT_A8R8G8B8 || pp_.BackBufferFormat == D3DFMT_A1R5G5B5;
    glGenFramebuffers(1, &frontFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, frontFbo_);
    glGenRenderbuffers(1, &frontColor_);
    glBindRenderbuffer(GL_RENDERBUFFER, frontColor_);
    glRenderbufferStorage(GL_RENDERBUFFER, alpha ? GL_RGBA8 : GL_RGB8, (GLsizei)targetWidth_,
                          (GLsizei)targetHeight_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, frontColor_);
  }
  // The copy holds the top row first, as the target does.
  const GLint tw = (GLint)targetWidth_, th = (GLint)targetHeight_;
  // The scissor test applies to blits as well and could cut the copy.
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, DrawFbo());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frontFbo_);
  // Reversed destination rows turn the picture over when it comes from the window. With 480 rows,
  // the window's row 479, its top, lands in row 0 of the copy.
  glBlitFramebuffer(0, 0, tw, th, 0, toWindow_ ? th : 0, tw, toWindow_ ? 0 : th, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, DrawFbo());
  frontHoldsPresented_ = true;
}

// Shows the finished frame: by a swap alone when it was drawn into the window, by a blit and a
// swap when it lies in the target. Off screen or minimised nothing is shown, yet the frame counts
// as presented and can be read back.
HRESULT Device::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                        const void* pDirtyRegion) {
  Lock lock(mutex_);
  // The context is current on the device's thread, so calls from another are turned away before
  // they touch OpenGL.
  if (!OnDeviceThread()) return D3DERR_INVALIDCALL;
  const bool copy = pp_.SwapEffect == D3DSWAPEFFECT_COPY || pp_.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC;
  // Source and destination rectangles are valid with the copy swap effects alone.
  if (!copy && (pSourceRect || pDestRect)) return D3DERR_INVALIDCALL;
  (void)hDestWindowOverride;
  (void)pDirtyRegion;
  if (UpdateLostState() != D3D_OK) return D3DERR_DEVICELOST;
  MakeCurrent();
  FlushDeletes();
  const GLint tw = (GLint)targetWidth_, th = (GLint)targetHeight_;
  // The target itself now holds the presented frame (a repaint presents it again).
  presented_ = true;
  targetHoldsPresented_ = true;
  // The copy kept aside is of an older frame; dropping it makes a read-back use the target until
  // the next write.
  frontHoldsPresented_ = false;

  if (toWindow_) {
    // The frame is in the window already. It is handed to the driver first, as the swap of a
    // window does, so that a surface whose swap does nothing (off screen) draws each frame as
    // it is presented rather than whenever the driver's queue fills. A window resized under
    // the frame shows it as it came out; it is not read back, and the next frame goes where
    // it fits.
    glFlush();
    if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED)) SDL_GL_SwapWindow(window_);
    // The frame in the window no longer has the target's size, so it cannot be read back.
    // ChooseDrawTarget is called at once because TargetWritten, finding the flag cleared, would
    // return early and not choose again.
    if (!WindowFitsTarget()) {
      targetHoldsPresented_ = false;
      ChooseDrawTarget();
    }
  } else if (window_ != ownWindow_ && !(SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED)) {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, targetFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The black clear below obeys the colour mask. When the mask has to be opened here, the cache
    // is marked invalid so that the next draw sets its own again.
    if (gl_.colorMask[0] != GL_TRUE || gl_.colorMask[1] != GL_TRUE || gl_.colorMask[2] != GL_TRUE ||
        gl_.colorMask[3] != GL_TRUE) {
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      gl_.valid = false;
    }
    // Where the picture is, in the window: 1:1 in a window, scaled with the aspect kept
    // and centred in the desktop-sized full-screen window.
    int x0 = 0, y0 = dh - th, w = tw, h = th;
    GLenum filter = GL_NEAREST;
    if (!pp_.Windowed) {
      // The smaller of the two ratios, so the picture fits both ways. 640 x 480 on a 1920 x 1080
      // desktop gives min(3, 2.25) = 2.25, hence 1440 x 1080 with a bar of 240 pixels at either
      // side.
      const double scale = std::min((double)dw / tw, (double)dh / th);
      w = (int)std::lround(tw * scale);
      h = (int)std::lround(th * scale);
      x0 = (dw - w) / 2;
      // OpenGL counts y from the bottom, so y0 is the lower margin. Of an odd remainder the larger
      // half goes below: 5 spare rows leave 3 under the picture and 2 above it.
      y0 = (dh - h) - (dh - h) / 2;
      // A picture shown 1:1 keeps the nearest filter and stays exact.
      if (w != tw || h != th) filter = GL_LINEAR;
    }
    // The rest of the window is black; a picture that covers it all needs no clear.
    if (x0 > 0 || y0 > 0 || x0 + w < dw || y0 + h < dh) {
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    // The target's row 0 is the top row: blit it upside down.
    glBlitFramebuffer(0, 0, tw, th, x0, y0 + h, x0 + w, y0, GL_COLOR_BUFFER_BIT, filter);
    SDL_GL_SwapWindow(window_);
    // The framebuffer for drawing stays bound between calls. Draws rely on that, as PrepareDraw
    // binds one only through TargetWritten at the start of a frame.
    glBindFramebuffer(GL_FRAMEBUFFER, targetFbo_);
  }
  PacePresent();
  return D3D_OK;
}

// Frame pacing. Full screen honours the presentation interval (one present per display
// refresh unless it asks for none); a window is paced to the display's refresh rate as a
// compositing desktop would pace it. The wait goes after the swap, so that the frame step's
// measured time covers it. Off on the virtual clock (tests) and with GAME_NO_FRAME_PACING set.
void Device::PacePresent() {
  using Clock = std::chrono::steady_clock;
  // Read once, at the first present. An unset or empty variable, or a value that begins with 0,
  // leaves pacing on.
  static const bool disabled = [] {
    const char* v = std::getenv("GAME_NO_FRAME_PACING");
    return v && *v && *v != '0';
  }();
  int refreshes = 1;
  if (!pp_.Windowed) {
    // One refresh covers both the default interval and an explicit interval of one.
    switch (pp_.FullScreen_PresentationInterval) {
      case D3DPRESENT_INTERVAL_IMMEDIATE: refreshes = 0; break;
      case D3DPRESENT_INTERVAL_TWO: refreshes = 2; break;
      case D3DPRESENT_INTERVAL_THREE: refreshes = 3; break;
      case D3DPRESENT_INTERVAL_FOUR: refreshes = 4; break;
      default: break;
    }
  }
  // Clearing the deadline makes pacing start from the present time if it comes back, instead of
  // from an old deadline.
  if (disabled || refreshes == 0 || kernel_hooks::VirtualClockEnabled()) {
    nextPresent_ = {};
    return;
  }
  int hz = 0;
  SDL_DisplayMode mode{};
  // SDL returns a negative index on failure; the first display then stands in. A refresh rate of 0
  // means that SDL does not know it, and 60 is assumed.
  const int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0) hz = mode.refresh_rate;
  if (hz <= 0) hz = 60;
  // The time between presents: two refreshes at 60 Hz make about 33.3 ms.
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(refreshes / (double)hz));
  const auto now = Clock::now();
  // More than a period late (the first present, a slow frame, a pause): start again from now.
  if (nextPresent_ == Clock::time_point{} || now > nextPresent_ + period) {
    nextPresent_ = now + period;
    return;
  }
  if (now < nextPresent_) std::this_thread::sleep_until(nextPresent_);
  // Counts on from the deadline, not from the time of waking, so lateness does not add up. With a
  // period of 16.7 ms and a deadline at 100, a present at 103 does not wait and sets the next
  // deadline to 116.7.
  nextPresent_ += period;
}

// Gives the frame last presented as RGBA bytes, top row first. It comes from the buffer it was
// drawn into while that is untouched, and from the copy made by KeepPresentedFrame afterwards.
bool Device::ReadPresentedFrame(std::vector<uint8_t>& rgba, UINT* width, UINT* height) {
  Lock lock(mutex_);
  if (!OnDeviceThread() || !presented_) return false;
  MakeCurrent();
  // From now on the presented frame is kept aside whenever the target is drawn into.
  keepPresented_ = true;
  // The first request can arrive after the frame was already drawn over without a copy. It fails,
  // but keepPresented_ is set by now, so a later one finds its frame.
  if (!targetHoldsPresented_ && !frontHoldsPresented_) return false;
  rgba.resize((size_t)targetWidth_ * targetHeight_ * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, targetHoldsPresented_ ? DrawFbo() : frontFbo_);
  glReadPixels(0, 0, (GLsizei)targetWidth_, (GLsizei)targetHeight_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // Only the read binding was changed, so only that is put back.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, DrawFbo());
  if (targetHoldsPresented_ && toWindow_) {
    // The window holds the bottom row first.
    const size_t row = (size_t)targetWidth_ * 4;
    // Rows are exchanged from the outside in; with an odd height the middle one stays, so 5 rows
    // take 2 exchanges. The copy in frontFbo_ was turned over by its blit and must not be turned
    // again.
    for (UINT y = 0; y < targetHeight_ / 2; ++y)
      std::swap_ranges(rgba.begin() + y * row, rgba.begin() + (y + 1) * row,
                       rgba.begin() + (targetHeight_ - 1 - y) * row);
  }
  if (width) *width = targetWidth_;
  if (height) *height = targetHeight_;
  return true;
}

bool Device::DrawsIntoWindow() {
  Lock lock(mutex_);
  return toWindow_;
}

// ---------------------------------------------------------------------------------------
// Clear
HRESULT Device::Clear(DWORD count, const D3DRECT* pRects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  Lock lock(mutex_);
  // A clear needs at least one known flag, and a rectangle count without rectangles is refused.
  if (!OnDeviceThread() || (count > 0 && !pRects) || flags == 0 ||
      (flags & ~(DWORD)(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
    return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_ZBUFFER) && !hasDepth_) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_STENCIL) && !hasStencil_) return D3DERR_INVALIDCALL;
  // Written as a negated range test so that NaN, which fails both comparisons, is refused as well.
  if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.f && z <= 1.f)) return D3DERR_INVALIDCALL;
  // A lost device reports success without drawing, after the parameters have been checked as
  // usual.
  if (coop_ == Coop::Lost) return D3D_OK;
  MakeCurrent();
  // Has to precede the clear values below: choosing the target may run the window trial or clear
  // the window, and both change the clear colour. It also settles which way DrawRow counts.
  TargetWritten();
  float c[4];
  ColourToFloats(color, c);
  glClearColor(c[0], c[1], c[2], c[3]);
  glClearDepth(z);
  GLint stencilValue = (GLint)(stencil & 0xFF);
  GLbitfield bits = ((flags & D3DCLEAR_TARGET) ? GL_COLOR_BUFFER_BIT : 0) |
                    ((flags & D3DCLEAR_ZBUFFER) ? GL_DEPTH_BUFFER_BIT : 0) |
                    ((flags & D3DCLEAR_STENCIL) ? GL_STENCIL_BUFFER_BIT : 0);
  if (flags & D3DCLEAR_STENCIL) {
    // Only a clear without rectangles through a full-size viewport is known to cover the stencil
    // buffer. A partial clear keeps the knowledge if it writes the value already there: with 0
    // throughout, clearing part to 0 leaves 0, clearing part to 1 leaves -1, unknown.
    const bool whole = count == 0 && viewport_.X == 0 && viewport_.Y == 0 && viewport_.Width == targetWidth_ &&
                       viewport_.Height == targetHeight_;
    uniformStencil_ = whole || uniformStencil_ == stencilValue ? stencilValue : -1;
  } else if ((flags & D3DCLEAR_ZBUFFER) && hasStencil_ && uniformStencil_ >= 0) {
    // Depth alone, with the stencil holding one value: the stencil is cleared to that same
    // value, which changes nothing, because the driver clears a depth and stencil buffer
    // whole much faster than its depth bits alone.
    bits |= GL_STENCIL_BUFFER_BIT;
    stencilValue = uniformStencil_;
  }
  glClearStencil(stencilValue);
  // Direct3D clears ignore the write masks of the render states, whereas glClear obeys OpenGL's,
  // so they are opened first.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  // The cache no longer matches the masks just set; ApplyFixedState sends its states anew at the
  // next draw.
  gl_.valid = false;
  // Clears cover the viewport, or the given rectangles within it.
  const LONG vx0 = (LONG)viewport_.X, vy0 = (LONG)viewport_.Y;
  const LONG vx1 = vx0 + (LONG)viewport_.Width, vy1 = vy0 + (LONG)viewport_.Height;
  // glClear ignores the viewport, so the scissor does the limiting.
  glEnable(GL_SCISSOR_TEST);
  const D3DRECT whole{vx0, vy0, vx1, vy1};
  // With no rectangles the loop still runs once and clears the viewport itself.
  for (DWORD i = 0; i < std::max<DWORD>(count, 1); ++i) {
    const D3DRECT& r = count ? pRects[i] : whole;
    const LONG x0 = std::max(r.x1, vx0), y0 = std::max(r.y1, vy0);
    const LONG x1 = std::min(r.x2, vx1), y1 = std::min(r.y2, vy1);
    // Rectangles that are empty or lie outside the viewport are passed over. glScissor would
    // report an error for a negative size.
    if (x1 <= x0 || y1 <= y0) continue;
    // DrawRow turns the Direct3D row into the target's own counting, which runs from the bottom in
    // the window.
    glScissor(x0, DrawRow(y0, y1 - y0), x1 - x0, y1 - y0);
    glClear(bits);
  }
  glDisable(GL_SCISSOR_TEST);
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Program generation
namespace {

// Where the fog value comes from: worked out per vertex, taken from the alpha of the specular
// colour, or worked out per pixel from the interpolated w or from the depth. The per-pixel depth
// needs nothing from the vertex shader; the other three kinds pass v_fog between the stages.
enum FogKind : uint8_t { kFogNone, kFogVertex, kFogFromSpecular, kFogTableW, kFogTableZ };

// Names the attribute without checking that it is declared. ProgramForDraw sees to that by falling
// back to the material when the vertices lack the colour.
const char* ColourSource(uint8_t src, const char* material) {
  return src == D3DMCS_COLOR1 ? "a_diffuse" : src == D3DMCS_COLOR2 ? "a_specular" : material;
}

// The fog factor for distance d, 1 for no fog and 0 for full fog. u_fog holds start, end and
// density. Linear fog from 10 to 50 gives (50 - 20) / 40 = 0.75 at d = 20; equal start and end
// become a hard step rather than a division by zero. FOG_MODE is a constant, so the unused
// branches fall away in compilation.
const char* kFogFunction =
    "float FogFactor(float d) {\n"
    "  if (FOG_MODE == 3) return u_fog.y == u_fog.x ? (d < u_fog.y ? 1.0 : 0.0)\n"
    "                           : clamp((u_fog.y - d) / (u_fog.y - u_fog.x), 0.0, 1.0);\n"
    "  if (FOG_MODE == 1) return clamp(exp(-u_fog.z * d), 0.0, 1.0);\n"
    "  float e = u_fog.z * d;\n"
    "  return clamp(exp(-e * e), 0.0, 1.0);\n"
    "}\n";

// The #version line has to be the first in a shader, so both sources begin with this.
std::string Header(const PipelineKey& k) {
  return "#version 330 core\n#define FOG_MODE " + std::to_string(k.fogMode) + "\n";
}

// Writes the vertex shader for one key: declarations for what the key contains, then either the
// path for screen positions or the one with transform and lighting. The attribute locations must
// agree with the input numbers that PrepareDraw uses for the fixed pipeline.
std::string VertexSource(const PipelineKey& k, int maxLights) {
  std::string s = Header(k);
  s += "#define MAX_LIGHTS " + std::to_string(maxLights) + "\n";
  s += "layout(location = 0) in vec4 a_position;\n";
  if (k.normal) s += "layout(location = 1) in vec3 a_normal;\n";
  if (k.diffuse) s += "layout(location = 2) in vec4 a_diffuse;\n";
  if (k.specular) s += "layout(location = 3) in vec4 a_specular;\n";
  for (int i = 0; i < k.texSets; ++i)
    s += "layout(location = " + std::to_string(4 + i) + ") in vec4 a_tex" + std::to_string(i) + ";\n";
  // Declared whether used or not. The linker drops the unused ones and reports location -1 for
  // them, which UploadUniforms tests or OpenGL ignores.
  s += "uniform mat4 u_worldView;\nuniform mat4 u_projection;\nuniform mat3 u_normalMatrix;\n"
       "uniform vec4 u_screen;\nuniform vec4 u_fog;\n";
  if (k.lighting) {
    s += "uniform int u_numLights;\n"
         "uniform vec4 u_lightPos[MAX_LIGHTS], u_lightDir[MAX_LIGHTS], u_lightDiffuse[MAX_LIGHTS],\n"
         "  u_lightSpecular[MAX_LIGHTS], u_lightAmbient[MAX_LIGHTS], u_lightAtten[MAX_LIGHTS],\n"
         "  u_lightSpot[MAX_LIGHTS];\n"
         "uniform vec4 u_matDiffuse, u_matAmbient, u_matSpecular, u_matEmissive, u_globalAmbient;\n"
         "uniform float u_matPower;\n";
  }
  // Flat or smooth has to be declared alike in both shaders; FragmentSource takes it from the same
  // key field.
  const char* flat = k.flat ? "flat " : "";
  s += std::string(flat) + "out vec4 v_diffuse;\n" + flat + "out vec4 v_specular;\n";
  for (int i = 0; i < k.texSets; ++i) s += "out vec4 v_tex" + std::to_string(i) + ";\n";
  // The same condition stands in FragmentSource. If the two drift apart, the fragment shader reads
  // an input that nobody writes and the program does not link.
  if (k.fogKind == kFogVertex || k.fogKind == kFogFromSpecular || k.fogKind == kFogTableW) s += "out float v_fog;\n";
  if (k.fogKind == kFogVertex) s += kFogFunction;
  s += "void main() {\n";
  // Positions already in pixels carry 1/w in their fourth component. They go back to clip space
  // multiplied by w, so that OpenGL's own division restores them and textures are interpolated in
  // perspective. With a viewport 640 wide at 0, x = 319.5 gives (319.5 + 0.5) / 640 * 2 - 1 = 0,
  // the centre. A zero is taken as w = 1.
  if (k.pretransformed) {
    s += "  float w = a_position.w != 0.0 ? 1.0 / a_position.w : 1.0;\n"
         "  vec2 ndc = (a_position.xy + 0.5 - u_screen.xy) / u_screen.zw * 2.0 - 1.0;\n"
         "  gl_Position = vec4(ndc * w, (2.0 * a_position.z - 1.0) * w, w);\n";
    // Vertices without colours count as white with a black specular, and without a specular colour
    // the fog value is 1, no fog.
    s += k.diffuse ? "  v_diffuse = a_diffuse;\n" : "  v_diffuse = vec4(1.0);\n";
    s += k.specular ? "  v_specular = a_specular;\n" : "  v_specular = vec4(0.0);\n";
    if (k.fogKind == kFogFromSpecular) s += k.specular ? "  v_fog = a_specular.a;\n" : "  v_fog = 1.0;\n";
    if (k.fogKind == kFogTableW) s += "  v_fog = w;\n";
  } else {
    // y is negated to put the top row in row 0. Adding clip.w / width moves the point by half a
    // pixel, since 1 / width in a range 2 wide is half of one pixel; the same holds for the
    // height. Depth runs from 0 to w in Direct3D and from -w to w in OpenGL, hence 2z - w.
    s += "  vec4 eye = u_worldView * vec4(a_position.xyz, 1.0);\n"
         "  vec4 clip = u_projection * eye;\n"
         "  gl_Position = vec4(clip.x + clip.w / u_screen.z, -clip.y + clip.w / u_screen.w,\n"
         "                     2.0 * clip.z - clip.w, clip.w);\n";
    if (k.lighting) {
      // Lighting works in eye space. Without a normal the zero vector makes the products with L
      // zero, so only ambient and emissive light remain.
      s += k.normal ? "  vec3 N = u_normalMatrix * a_normal;\n" : "  vec3 N = vec3(0.0);\n";
      if (k.normalize) s += "  if (dot(N, N) > 0.0) N = normalize(N);\n";
      s += std::string("  vec4 mDiffuse = ") + ColourSource(k.diffuseSrc, "u_matDiffuse") + ";\n" +
           "  vec4 mAmbient = " + ColourSource(k.ambientSrc, "u_matAmbient") + ";\n" +
           "  vec4 mSpecular = " + ColourSource(k.specularSrc, "u_matSpecular") + ";\n" +
           "  vec4 mEmissive = " + ColourSource(k.emissiveSrc, "u_matEmissive") + ";\n";
      // The fourth component of u_lightPos is the light's type: 3 directional, 2 spot, otherwise a
      // point light. Beyond its range a light is skipped. Attenuation factors of 1, 0.1 and 0
      // halve it at distance 10. Between the spot's inner and outer cone it fades: with cosines
      // 0.9 and 0.7, rho = 0.8 and falloff 1 it is half as bright.
      s += "  vec3 ambient = vec3(0.0), diffuse = vec3(0.0), specular = vec3(0.0);\n"
           "  for (int i = 0; i < u_numLights; ++i) {\n"
           "    vec3 L;\n"
           "    float att = 1.0;\n"
           "    if (u_lightPos[i].w == 3.0) {\n"
           "      L = u_lightDir[i].xyz;\n"
           "    } else {\n"
           "      vec3 d = u_lightPos[i].xyz - eye.xyz;\n"
           "      float dist = length(d);\n"
           "      if (dist > u_lightAtten[i].w) continue;\n"
           "      L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);\n"
           "      float den = u_lightAtten[i].x + u_lightAtten[i].y * dist + u_lightAtten[i].z * dist * dist;\n"
           "      att = den > 0.0 ? 1.0 / den : 1.0;\n"
           "      if (u_lightPos[i].w == 2.0) {\n"
           "        float rho = dot(-L, u_lightDir[i].xyz);\n"
           "        if (rho <= u_lightSpot[i].y) att = 0.0;\n"
           "        else if (rho < u_lightSpot[i].x)\n"
           "          att *= pow((rho - u_lightSpot[i].y) / (u_lightSpot[i].x - u_lightSpot[i].y), u_lightDir[i].w);\n"
           "      }\n"
           "    }\n"
           "    ambient += u_lightAmbient[i].rgb * att;\n"
           "    float ndl = max(dot(N, L), 0.0);\n"
           "    diffuse += u_lightDiffuse[i].rgb * ndl * att;\n";
      if (k.specularEnable) {
        // With a local viewer the direction runs from the vertex to the eye; otherwise it is fixed
        // at -z, as the eye looks along +z in eye space.
        s += k.localViewer ? "    vec3 V = length(eye.xyz) > 0.0 ? normalize(-eye.xyz) : vec3(0.0, 0.0, -1.0);\n"
                           : "    vec3 V = vec3(0.0, 0.0, -1.0);\n";
        // A surface turned away from the light gets no highlight, even where the half vector would
        // still give one.
        s += "    if (ndl > 0.0) specular += u_lightSpecular[i].rgb * att *\n"
             "        pow(max(dot(N, normalize(L + V)), 0.0), u_matPower);\n";
      }
      // Lights change only the colour; the alpha comes from the diffuse source. The sums are
      // clamped after the last light, so several dim lights add up before the limit is applied.
      s += "  }\n"
           "  v_diffuse = vec4(clamp(mEmissive.rgb + mAmbient.rgb * (u_globalAmbient.rgb + ambient) +\n"
           "                         mDiffuse.rgb * diffuse, 0.0, 1.0), clamp(mDiffuse.a, 0.0, 1.0));\n"
           "  v_specular = vec4(clamp(mSpecular.rgb * specular, 0.0, 1.0), 1.0);\n";
    } else {
      s += k.diffuse ? "  v_diffuse = a_diffuse;\n" : "  v_diffuse = vec4(1.0);\n";
      s += k.specular ? "  v_specular = a_specular;\n" : "  v_specular = vec4(0.0);\n";
    }
    // Range fog takes the true distance from the eye, the ordinary kind only the depth, which lets
    // fog change at the screen's edges as the view turns.
    if (k.fogKind == kFogVertex)
      s += k.rangeFog ? "  v_fog = FogFactor(length(eye.xyz));\n" : "  v_fog = FogFactor(eye.z);\n";
    // Read from the vertex and not from v_specular, whose alpha the lighting path sets to 1.
    if (k.fogKind == kFogFromSpecular) s += k.specular ? "  v_fog = a_specular.a;\n" : "  v_fog = 1.0;\n";
    if (k.fogKind == kFogTableW) s += "  v_fog = clip.w;\n";
  }
  for (int i = 0; i < k.texSets; ++i) s += "  v_tex" + std::to_string(i) + " = a_tex" + std::to_string(i) + ";\n";
  s += "}\n";
  return s;
}

// The GLSL text of one stage argument, a vec4 in each case so that Operation can append its
// channels. The modifiers nest in a fixed order: a texture with both becomes (vec4(1.0) -
// vec4(tex.a)), the complement of the replicated alpha. In stage 0 there is no earlier result, and
// the current colour is the diffuse one.
std::string Argument(uint8_t a, int stage) {
  std::string base;
  switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: base = "diffuse"; break;
    case D3DTA_TEXTURE: base = "tex"; break;
    case D3DTA_TFACTOR: base = "u_tfactor"; break;
    case D3DTA_SPECULAR: base = "specular"; break;
    case D3DTA_TEMP: base = "temp"; break;
    default: base = stage == 0 ? "diffuse" : "current"; break;
  }
  if (a & D3DTA_ALPHAREPLICATE) base = "vec4(" + base + ".a)";
  if (a & D3DTA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
  return base;
}

// The expression of an operation on the channels sw (".rgb" or ".a").
std::string Operation(uint8_t op, const std::string a[3], const std::string& sw, const std::string& current) {
  // Operands are wrapped in parentheses so that the products and differences below keep their
  // grouping. The result may leave the range 0 to 1; FragmentSource clamps it.
  const std::string A0 = "(" + a[0] + sw + ")", A1 = "(" + a[1] + sw + ")", A2 = "(" + a[2] + sw + ")";
  // Some colour operations use the first argument's alpha whatever channels are being computed.
  const std::string alpha1 = "(" + a[1] + ".a)";
  switch (op) {
    case D3DTOP_SELECTARG1: return A1;
    case D3DTOP_SELECTARG2: return A2;
    case D3DTOP_MODULATE: return A1 + " * " + A2;
    case D3DTOP_MODULATE2X: return A1 + " * " + A2 + " * 2.0";
    case D3DTOP_MODULATE4X: return A1 + " * " + A2 + " * 4.0";
    case D3DTOP_ADD: return A1 + " + " + A2;
    // 0.5 is the neutral value: adding it leaves the other argument unchanged, smaller values
    // darken and larger ones brighten.
    case D3DTOP_ADDSIGNED: return A1 + " + " + A2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "(" + A1 + " + " + A2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT: return A1 + " - " + A2;
    // The sum less the product, which approaches 1 without passing it: 0.5 and 0.5 give 0.75.
    case D3DTOP_ADDSMOOTH: return A1 + " + " + A2 + " - " + A1 + " * " + A2;
    // mix takes its second operand where the weight is 1, so the first argument shows at full
    // alpha and the second at zero. The other blends follow the same order.
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + A2 + ", " + A1 + ", diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + A2 + ", " + A1 + ", tex.a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + A2 + ", " + A1 + ", u_tfactor.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return A1 + " + " + A2 + " * (1.0 - tex.a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + A2 + ", " + A1 + ", " + current + ".a)";
    // This and the next three combine a colour with an alpha and have no meaning for the alpha
    // channel, where they pass on the first argument.
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return sw == ".a" ? A1 : A1 + " + " + alpha1 + " * " + A2;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return sw == ".a" ? A1 : A1 + " * " + A2 + " + " + alpha1;
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return sw == ".a" ? A1 : A1 + " + (1.0 - " + alpha1 + ") * " + A2;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return sw == ".a" ? A1 : "(1.0 - " + A1 + ") * " + A2 + " + " + alpha1;
    // Channels hold signed components shifted into 0 to 1. Subtracting 0.5 and multiplying by 4
    // undoes that for both factors: two vectors stored as (0.5, 0.5, 1.0) give 0.25 * 4 = 1.
    case D3DTOP_DOTPRODUCT3: {
      const std::string d = "clamp(dot(" + a[1] + ".rgb - 0.5, " + a[2] + ".rgb - 0.5) * 4.0, 0.0, 1.0)";
      return sw == ".a" ? d : "vec3(" + d + ")";
    }
    case D3DTOP_MULTIPLYADD: return A0 + " + " + A1 + " * " + A2;
    // Argument 0 is the weight: 1 gives argument 1, 0 gives argument 2.
    case D3DTOP_LERP: return "mix(" + A2 + ", " + A1 + ", " + A0 + ")";
    default: return A1;
  }
}

// Writes the fragment shader in the order of Direct3D's pixel pipeline: the texture stages, the
// added specular colour, the alpha test and then fog. Each stage reads what earlier ones left in
// current and temp.
std::string FragmentSource(const PipelineKey& k) {
  std::string s = Header(k);
  const char* flat = k.flat ? "flat " : "";
  s += std::string(flat) + "in vec4 v_diffuse;\n" + flat + "in vec4 v_specular;\n";
  for (int i = 0; i < k.texSets; ++i) s += "in vec4 v_tex" + std::to_string(i) + ";\n";
  if (k.fogKind == kFogVertex || k.fogKind == kFogFromSpecular || k.fogKind == kFogTableW) s += "in float v_fog;\n";
  for (int i = 0; i < k.stageCount; ++i) s += "uniform sampler2D u_sampler" + std::to_string(i) + ";\n";
  s += "uniform vec4 u_tfactor;\nuniform int u_alphaRef;\nuniform vec4 u_fog;\nuniform vec4 u_fogColor;\n"
       "out vec4 o_color;\n";
  if (k.fogKind == kFogTableW || k.fogKind == kFogTableZ) s += kFogFunction;
  s += "void main() {\n"
       "  vec4 diffuse = v_diffuse;\n  vec4 specular = v_specular;\n"
       "  vec4 current = diffuse;\n  vec4 temp = vec4(0.0);\n  vec4 tex;\n";
  for (int i = 0; i < k.stageCount; ++i) {
    const StageKey& st = k.stages[i];
    // A stage may name a coordinate set that the vertices lack; it then samples at (0, 0), since
    // v_tex of that number is not declared.
    const std::string coords =
        st.texCoord < k.texSets ? "v_tex" + std::to_string(st.texCoord) + ".xy" : std::string("vec2(0.0)");
    s += "  tex = texture(u_sampler" + std::to_string(i) + ", " + coords + ");\n";
    const std::string cur = i == 0 ? "diffuse" : "current";
    const std::string ca[3] = {Argument(st.colorArg[0], i), Argument(st.colorArg[1], i), Argument(st.colorArg[2], i)};
    const std::string aa[3] = {Argument(st.alphaArg[0], i), Argument(st.alphaArg[1], i), Argument(st.alphaArg[2], i)};
    // r starts as the incoming colour, so a stage with its alpha operation disabled hands the
    // alpha on unchanged.
    s += "  {\n    vec4 r = " + cur + ";\n";
    s += "    r.rgb = clamp(" + Operation(st.colorOp, ca, ".rgb", cur) + ", 0.0, 1.0);\n";
    // The dot product fills the alpha too, and the stage's own alpha operation has no effect.
    if (st.colorOp == D3DTOP_DOTPRODUCT3) s += "    r.a = r.r;\n";
    else if (st.alphaOp != D3DTOP_DISABLE)
      s += "    r.a = clamp(" + Operation(st.alphaOp, aa, ".a", cur) + ", 0.0, 1.0);\n";
    // Stored after both parts are computed, so the alpha expression still reads the values from
    // before the stage, not the new colour.
    s += std::string("    ") + (st.result == D3DTA_TEMP ? "temp" : "current") + " = r;\n  }\n";
  }
  if (k.specularEnable) s += "  current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
  // The table is indexed by the Direct3D comparison, which runs from 1 for never to 8 for always;
  // those two have no operator and do not reach the lookup.
  if (k.alphaFunc != 0 && k.alphaFunc != D3DCMP_ALWAYS) {
    static const char* kOps[] = {"", "", "<", "==", "<=", ">", "!=", ">="};
    if (k.alphaFunc == D3DCMP_NEVER) {
      s += "  discard;\n";
    } else {
      // Compares in 8-bit steps, as the reference is a number from 0 to 255. 0.5 becomes
      // floor(127.5 + 0.5) = 128. Equality tests on the unrounded float would hardly ever succeed.
      s += "  int a8 = int(floor(current.a * 255.0 + 0.5));\n";
      s += std::string("  if (!(a8 ") + kOps[k.alphaFunc] + " u_alphaRef)) discard;\n";
    }
  }
  // A factor of 1 keeps the colour and 0 gives the fog colour. Alpha is left alone, so fog does
  // not change how the pixel blends.
  switch (k.fogKind) {
    case kFogVertex:
    case kFogFromSpecular: s += "  current.rgb = mix(u_fogColor.rgb, current.rgb, clamp(v_fog, 0.0, 1.0));\n"; break;
    case kFogTableW: s += "  current.rgb = mix(u_fogColor.rgb, current.rgb, FogFactor(v_fog));\n"; break;
    case kFogTableZ: s += "  current.rgb = mix(u_fogColor.rgb, current.rgb, FogFactor(gl_FragCoord.z));\n"; break;
    default: break;
  }
  s += "  o_color = current;\n}\n";
  return s;
}

// Returns 0 on failure, after printing the log with the generated source, without which the line
// numbers in the log would mean little.
GLuint Compile(GLenum type, const std::string& source) {
  GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "Direct3D: shader compilation failed: %s\n%s\n", log, text);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

// Condenses the current states into a key, and finds or builds the program for it. Fields that
// have no effect stay at zero, so that differences in ignored states do not produce further
// programs. Returns null when the program could not be built, which makes the draw fail.
Program* Device::ProgramForDraw(const VertexLayout& layout) {
  ProgramKey key{};
  PipelineKey& k = key.pipeline;
  const DWORD* rs = renderStates_;
  k.pretransformed = layout.pretransformed;
  k.normal = layout.has(kInNormal);
  k.diffuse = layout.has(kInDiffuse);
  k.specular = layout.has(kInSpecular);
  k.texSets = (uint8_t)layout.texCoordSets();
  // Positions already on the screen are not lit, whatever the render state says.
  k.lighting = !layout.pretransformed && rs[D3DRS_LIGHTING];
  k.specularEnable = rs[D3DRS_SPECULARENABLE] != 0;
  if (k.lighting) {
    k.normalize = rs[D3DRS_NORMALIZENORMALS] != 0;
    k.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
    // A vertex colour is used as a source only if vertex colours are enabled and the layout
    // contains it. This keeps ColourSource from naming an attribute the shader does not declare.
    auto source = [&](DWORD state) -> uint8_t {
      const DWORD src = rs[state];
      if (!rs[D3DRS_COLORVERTEX]) return D3DMCS_MATERIAL;
      if (src == D3DMCS_COLOR1 && k.diffuse) return D3DMCS_COLOR1;
      if (src == D3DMCS_COLOR2 && k.specular) return D3DMCS_COLOR2;
      return D3DMCS_MATERIAL;
    };
    k.diffuseSrc = source(D3DRS_DIFFUSEMATERIALSOURCE);
    k.ambientSrc = source(D3DRS_AMBIENTMATERIALSOURCE);
    k.specularSrc = source(D3DRS_SPECULARMATERIALSOURCE);
    k.emissiveSrc = source(D3DRS_EMISSIVEMATERIALSOURCE);
  }
  k.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  if (rs[D3DRS_FOGENABLE]) {
    const DWORD table = rs[D3DRS_FOGTABLEMODE], vertex = rs[D3DRS_FOGVERTEXMODE];
    // Per-pixel fog goes before per-vertex fog when both are set.
    if (table >= D3DFOG_EXP && table <= D3DFOG_LINEAR) {
      // An element _34 of 1 means that clip-space w is the eye depth, the case of a perspective
      // projection, so fog distances are in world units. An orthographic one has 0 there and fog
      // uses the depth value instead.
      const bool wFog = (caps_.RasterCaps & D3DPRASTERCAPS_WFOG) && std::fabs(projection_._34 - 1.f) < 1e-6f;
      k.fogKind = wFog ? kFogTableW : kFogTableZ;
      k.fogMode = (uint8_t)table;
    } else if (!layout.pretransformed && vertex >= D3DFOG_EXP && vertex <= D3DFOG_LINEAR) {
      k.fogKind = kFogVertex;
      k.fogMode = (uint8_t)vertex;
      k.rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0;
    } else {
      // With no mode that applies, the vertices bring their own fog value. Screen positions end up
      // here when only vertex fog is set, having no eye position to measure.
      k.fogKind = kFogFromSpecular;
    }
  }
  if (rs[D3DRS_ALPHATESTENABLE] && rs[D3DRS_ALPHAFUNC] >= D3DCMP_NEVER && rs[D3DRS_ALPHAFUNC] <= D3DCMP_ALWAYS)
    k.alphaFunc = (uint8_t)rs[D3DRS_ALPHAFUNC];
  for (DWORD s = 0; s < kMaxStages; ++s) {
    const DWORD* t = stageStates_[s];
    const DWORD op = t[D3DTSS_COLOROP];
    // The first disabled stage ends the chain. With stage 0 modulating, stage 1 disabled and stage
    // 2 set, stageCount is 1 and stage 2 plays no part.
    if (op < D3DTOP_SELECTARG1 || op > D3DTOP_LERP || op == D3DTOP_DISABLE) break;
    StageKey& st = k.stages[s];
    st.colorOp = (uint8_t)op;
    st.colorArg[0] = (uint8_t)t[D3DTSS_COLORARG0];
    st.colorArg[1] = (uint8_t)t[D3DTSS_COLORARG1];
    st.colorArg[2] = (uint8_t)t[D3DTSS_COLORARG2];
    st.alphaOp = (uint8_t)(t[D3DTSS_ALPHAOP] <= D3DTOP_LERP ? t[D3DTSS_ALPHAOP] : (DWORD)D3DTOP_DISABLE);
    st.alphaArg[0] = (uint8_t)t[D3DTSS_ALPHAARG0];
    st.alphaArg[1] = (uint8_t)t[D3DTSS_ALPHAARG1];
    st.alphaArg[2] = (uint8_t)t[D3DTSS_ALPHAARG2];
    st.result = (uint8_t)(t[D3DTSS_RESULTARG] == D3DTA_TEMP ? D3DTA_TEMP : D3DTA_CURRENT);
    st.texCoord = (uint8_t)(t[D3DTSS_TEXCOORDINDEX] & 7);
    k.stageCount = (uint8_t)(s + 1);
  }
  const VertexShader* shader = CurrentProgramShader();
  if (shader) {
    // The shader computes positions, colours, texture coordinates and the fog value;
    // only the fragment half of the key applies.
    k.pretransformed = k.normal = k.diffuse = k.specular = k.lighting = k.normalize = k.localViewer = 0;
    k.diffuseSrc = k.ambientSrc = k.specularSrc = k.emissiveSrc = k.rangeFog = 0;
    k.texSets = kMaxStages;
    // A vertex shader computes its own fog value, so vertex fog becomes a plain pass-through, and
    // the mode is cleared to keep it from splitting the key.
    if (k.fogKind == kFogVertex) k.fogKind = kFogFromSpecular, k.fogMode = 0;
  }

  if (shader) key.shaderSerial = shader->serial;
  // Runs of draws with the same states skip the map lookup.
  if (lastProgram_ && key == lastKey_) return lastProgram_;
  auto found = programs_.find(key);
  if (found != programs_.end()) {
    // A key whose program failed stays in the map with name 0. Later draws with it fail here at
    // once instead of compiling and reporting the error again.
    if (!found->second->name) return nullptr;
    lastKey_ = key;
    return lastProgram_ = found->second.get();
  }

  auto program = std::make_unique<Program>();
  std::string vertexSource;
  if (shader) {
    const ShaderFog fog = k.fogKind == kFogFromSpecular ? ShaderFog::FromShader
                          : k.fogKind == kFogTableW     ? ShaderFog::ClipW
                                                        : ShaderFog::None;
    vertexSource = VertexShaderSource(shader->code, layout, k.flat, fog);
  } else {
    vertexSource = VertexSource(k, maxShaderLights_);
  }
  GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource);
  GLuint fs = Compile(GL_FRAGMENT_SHADER, FragmentSource(k));
  if (vs && fs) {
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok) {
      program->name = p;
    } else {
      char log[2048];
      glGetProgramInfoLog(p, sizeof log, nullptr, log);
      std::fprintf(stderr, "Direct3D: program link failed: %s\n", log);
      glDeleteProgram(p);
    }
  }
  // The linked program no longer needs the shader objects. This also frees the one that compiled
  // when the other did not.
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  Program* pr = program.get();
  if (pr->name) {
    const GLuint p = pr->name;
    // Uniforms that the program does not use get -1.
    pr->uWorldView = glGetUniformLocation(p, "u_worldView");
    pr->uProjection = glGetUniformLocation(p, "u_projection");
    pr->uNormalMatrix = glGetUniformLocation(p, "u_normalMatrix");
    pr->uScreen = glGetUniformLocation(p, "u_screen");
    pr->uNumLights = glGetUniformLocation(p, "u_numLights");
    pr->uLightPos = glGetUniformLocation(p, "u_lightPos");
    pr->uLightDir = glGetUniformLocation(p, "u_lightDir");
    pr->uLightDiffuse = glGetUniformLocation(p, "u_lightDiffuse");
    pr->uLightSpecular = glGetUniformLocation(p, "u_lightSpecular");
    pr->uLightAmbient = glGetUniformLocation(p, "u_lightAmbient");
    pr->uLightAtten = glGetUniformLocation(p, "u_lightAtten");
    pr->uLightSpot = glGetUniformLocation(p, "u_lightSpot");
    pr->uMatDiffuse = glGetUniformLocation(p, "u_matDiffuse");
    pr->uMatAmbient = glGetUniformLocation(p, "u_matAmbient");
    pr->uMatSpecular = glGetUniformLocation(p, "u_matSpecular");
    pr->uMatEmissive = glGetUniformLocation(p, "u_matEmissive");
    pr->uMatPower = glGetUniformLocation(p, "u_matPower");
    pr->uGlobalAmbient = glGetUniformLocation(p, "u_globalAmbient");
    pr->uFog = glGetUniformLocation(p, "u_fog");
    pr->uFogColor = glGetUniformLocation(p, "u_fogColor");
    pr->uTFactor = glGetUniformLocation(p, "u_tfactor");
    pr->uAlphaRef = glGetUniformLocation(p, "u_alphaRef");
    pr->uConst = glGetUniformLocation(p, "u_c");
    pr->shader = shader != nullptr;
    // glUniform1i writes into the program in use, so it has to be made current first, and the
    // cache told. Sampler i reads unit i from then on, which is where PrepareDraw binds stage i's
    // texture.
    glUseProgram(p);
    gl_.program = p;
    for (int i = 0; i < k.stageCount; ++i)
      glUniform1i(glGetUniformLocation(p, ("u_sampler" + std::to_string(i)).c_str()), i);
    pr->stageCount = k.stageCount;
  }
  // Stored even when it failed, for the check above. pr stays valid, since moving the unique_ptr
  // does not move the Program.
  programs_.emplace(key, std::move(program));
  if (!pr->name) return nullptr;
  lastKey_ = key;
  return lastProgram_ = pr;
}

void Device::UploadUniforms(Program& p, const VertexLayout& layout) {
  // True once for each group whose inputs changed since this program last received it.
  auto stale = [&](UniformGroup g) {
    // Uniform values belong to a program, so each remembers the serial it last received. With a
    // group at serial 7, a program that has 7 is skipped while one that still has 5 is brought up
    // to date when it is next used.
    if (p.uploaded[g] == uniformSerials_[g]) return false;
    p.uploaded[g] = uniformSerials_[g];
    return true;
  };
  const DWORD* rs = renderStates_;
  if (stale(kUniformScreen)) {
    const float screen[4] = {(float)viewport_.X, (float)viewport_.Y, (float)viewport_.Width,
                             (float)viewport_.Height};
    glUniform4fv(p.uScreen, 1, screen);
  }
  float c[4];
  if (stale(kUniformStates)) {
    // Fog start, end and density are float bit patterns in DWORD states.
    const float fog[4] = {BitsFloat(rs[D3DRS_FOGSTART]), BitsFloat(rs[D3DRS_FOGEND]),
                          BitsFloat(rs[D3DRS_FOGDENSITY]), 0};
    if (p.uFog >= 0) glUniform4fv(p.uFog, 1, fog);
    if (p.uFogColor >= 0) {
      ColourToFloats(rs[D3DRS_FOGCOLOR], c);
      glUniform4fv(p.uFogColor, 1, c);
    }
    if (p.uTFactor >= 0) {
      ColourToFloats(rs[D3DRS_TEXTUREFACTOR], c);
      glUniform4fv(p.uTFactor, 1, c);
    }
    if (p.uAlphaRef >= 0) glUniform1i(p.uAlphaRef, (GLint)(rs[D3DRS_ALPHAREF] & 0xFF));
  }
  // A program with a vertex shader takes the constants in place of matrices, material and lights.
  if (p.shader) {
    if (stale(kUniformConstants) && p.uConst >= 0)
      glUniform4fv(p.uConst, (GLsizei)kMaxVertexShaderConst, &shaderConstants_[0][0]);
    return;
  }
  if (layout.pretransformed) return;

  // The row-major matrices go up untransposed. GLSL reads them as columns, that is transposed, so
  // matrix times column vector there equals row vector times matrix here.
  if (stale(kUniformWorldView)) {
    const D3DMATRIX worldView = Multiply(world_, view_);
    glUniformMatrix4fv(p.uWorldView, 1, GL_FALSE, &worldView.m[0][0]);
    if (p.uNormalMatrix >= 0) {
      float n[9];
      NormalMatrix(worldView, n);
      glUniformMatrix3fv(p.uNormalMatrix, 1, GL_FALSE, n);
    }
  }
  if (stale(kUniformProjection)) glUniformMatrix4fv(p.uProjection, 1, GL_FALSE, &projection_.m[0][0]);
  // u_numLights is missing from a program without lighting, and then the material and light groups
  // are not needed. Their serials stay unmarked, so nothing is taken as sent that was not.
  if (p.uNumLights < 0) return;
  if (stale(kUniformMaterial)) {
    auto colour = [](GLint loc, const D3DCOLORVALUE& v) {
      if (loc >= 0) glUniform4f(loc, v.r, v.g, v.b, v.a);
    };
    colour(p.uMatDiffuse, material_.Diffuse);
    colour(p.uMatAmbient, material_.Ambient);
    colour(p.uMatSpecular, material_.Specular);
    colour(p.uMatEmissive, material_.Emissive);
    if (p.uMatPower >= 0) glUniform1f(p.uMatPower, material_.Power);
    // The global ambient colour is a render state but travels with the material group, so a change
    // to it has to advance that group's serial.
    ColourToFloats(rs[D3DRS_AMBIENT], c);
    if (p.uGlobalAmbient >= 0) glUniform4fv(p.uGlobalAmbient, 1, c);
  }
  if (!stale(kUniformLights)) return;
  // The shader's arrays have maxShaderLights_ elements; enabled lights past that are left out.
  const int count = std::min((int)enabledLights_.size(), maxShaderLights_);
  constexpr int kMax = (int)kMaxActiveLights;
  float pos[4 * kMax], dir[4 * kMax], dif[4 * kMax], spe[4 * kMax], amb[4 * kMax], att[4 * kMax],
      spot[4 * kMax];
  for (int i = 0; i < count; ++i) {
    const D3DLIGHT8& l = lights_[enabledLights_[i]].light;
    float v[3];
    // Lights are given in world space and moved to eye space by the view matrix alone. The
    // uploaded values thus depend on the view as well, and a change of view must renew this group.
    TransformVector(view_, l.Position, 1.f, v);
    std::copy(v, v + 3, &pos[4 * i]);
    pos[4 * i + 3] = (float)l.Type;
    TransformVector(view_, l.Direction, 0.f, v);
    Normalise(v);
    // The shader uses a directional light's vector as L, pointing at the light, so it is reversed
    // here. A spot's direction stays as given, because the shader compares it with -L.
    if (l.Type == D3DLIGHT_DIRECTIONAL)
      for (float& x : v) x = -x;  // towards the light
    std::copy(v, v + 3, &dir[4 * i]);
    dir[4 * i + 3] = l.Falloff;
    const D3DCOLORVALUE* colours[3] = {&l.Diffuse, &l.Specular, &l.Ambient};
    float* outs[3] = {&dif[4 * i], &spe[4 * i], &amb[4 * i]};
    for (int j = 0; j < 3; ++j) {
      outs[j][0] = colours[j]->r;
      outs[j][1] = colours[j]->g;
      outs[j][2] = colours[j]->b;
      outs[j][3] = colours[j]->a;
    }
    att[4 * i] = l.Attenuation0;
    att[4 * i + 1] = l.Attenuation1;
    att[4 * i + 2] = l.Attenuation2;
    att[4 * i + 3] = l.Range;
    // The angles span the whole cone, the shader compares cosines measured from the axis, hence
    // the halves. Theta of 60 degrees and Phi of 90 give 0.866 and 0.707, so the inner cone has
    // the larger value.
    spot[4 * i] = std::cos(l.Theta / 2.f);
    spot[4 * i + 1] = std::cos(l.Phi / 2.f);
    spot[4 * i + 2] = spot[4 * i + 3] = 0.f;
  }
  // Sent even when zero: the program may hold a larger count from an earlier draw.
  glUniform1i(p.uNumLights, count);
  if (count > 0) {
    glUniform4fv(p.uLightPos, count, pos);
    glUniform4fv(p.uLightDir, count, dir);
    glUniform4fv(p.uLightDiffuse, count, dif);
    if (p.uLightSpecular >= 0) glUniform4fv(p.uLightSpecular, count, spe);
    glUniform4fv(p.uLightAmbient, count, amb);
    glUniform4fv(p.uLightAtten, count, att);
    glUniform4fv(p.uLightSpot, count, spot);
  }
}

// ---------------------------------------------------------------------------------------
// Fixed-function state
static GLenum CompareFunc(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    // Always passing is also the answer for values outside the enumeration.
    default: return GL_ALWAYS;
  }
}

// The default covers D3DBLEND_ONE and also the two combined source modes, which ApplyFixedState
// resolves itself because they set both factors.
static GLenum BlendFactor(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

// The names cross over: Direct3D's INCR and DECR wrap around, while OpenGL's GL_INCR and GL_DECR
// stop at the limits and match the saturating pair.
static GLenum StencilOp(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

// True when the value has to be sent, and then records it. It has this side effect, so where one
// OpenGL call takes several values, each must be compared before the results are combined; a
// short-circuited test would leave a cache entry behind.
template <class T>
static bool Changed(bool valid, T& cached, T value) {
  if (valid && cached == value) return false;
  cached = value;
  return true;
}

static void Enable(GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); }

// Translates the render states and the viewport into OpenGL state, sending what differs from gl_.
// Code that changes such state directly has to clear gl_.valid, which makes the comparisons here
// count as changed.
void Device::ApplyFixedState() {
  const DWORD* rs = renderStates_;
  GlCache& c = gl_;
  const bool v = c.valid;
  // A device without a depth buffer draws without the test, whatever the state says.
  const bool depthTest = hasDepth_ && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
  if (Changed<GLboolean>(v, c.depthTest, depthTest)) Enable(GL_DEPTH_TEST, depthTest);
  if (Changed<GLboolean>(v, c.depthMask, rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE)) glDepthMask(c.depthMask);
  if (Changed(v, c.depthFunc, CompareFunc(rs[D3DRS_ZFUNC]))) glDepthFunc(c.depthFunc);

  const bool blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
  if (Changed<GLboolean>(v, c.blend, blend)) Enable(GL_BLEND, blend);
  GLenum src = BlendFactor(rs[D3DRS_SRCBLEND]), dst = BlendFactor(rs[D3DRS_DESTBLEND]);
  // The combined modes set both factors from the source state and override the destination state.
  if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHSRCALPHA) src = GL_SRC_ALPHA, dst = GL_ONE_MINUS_SRC_ALPHA;
  if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHINVSRCALPHA) src = GL_ONE_MINUS_SRC_ALPHA, dst = GL_SRC_ALPHA;
  if (dst == GL_SRC_ALPHA_SATURATE) dst = GL_ONE;
  // Compared before the condition below, so that both cache entries are brought up to date.
  const bool srcChanged = Changed(v, c.blendSrc, src);
  if (Changed(v, c.blendDst, dst) || srcChanged) glBlendFunc(src, dst);
  GLenum eq = GL_FUNC_ADD;
  switch (rs[D3DRS_BLENDOP]) {
    case D3DBLENDOP_SUBTRACT: eq = GL_FUNC_SUBTRACT; break;
    case D3DBLENDOP_REVSUBTRACT: eq = GL_FUNC_REVERSE_SUBTRACT; break;
    case D3DBLENDOP_MIN: eq = GL_MIN; break;
    case D3DBLENDOP_MAX: eq = GL_MAX; break;
    default: break;
  }
  if (Changed(v, c.blendEquation, eq)) glBlendEquation(eq);

  const bool stencil = hasStencil_ && rs[D3DRS_STENCILENABLE] != 0;
  if (stencil) uniformStencil_ = -1;  // the draw may write it
  if (Changed<GLboolean>(v, c.stencilTest, stencil)) Enable(GL_STENCIL_TEST, stencil);
  if (stencil) {
    const GLenum func = CompareFunc(rs[D3DRS_STENCILFUNC]);
    const GLint ref = (GLint)(rs[D3DRS_STENCILREF] & 0xFF);
    const GLuint mask = rs[D3DRS_STENCILMASK] & 0xFF;
    const bool f = Changed(v, c.stencilFunc, func), r = Changed(v, c.stencilRef, ref);
    if (Changed(v, c.stencilMask, mask) || f || r) glStencilFunc(func, ref, mask);
    const GLenum sf = StencilOp(rs[D3DRS_STENCILFAIL]), zf = StencilOp(rs[D3DRS_STENCILZFAIL]),
                 sp = StencilOp(rs[D3DRS_STENCILPASS]);
    const bool a = Changed(v, c.stencilFail, sf), b = Changed(v, c.stencilZFail, zf);
    if (Changed(v, c.stencilPass, sp) || a || b) glStencilOp(sf, zf, sp);
    if (Changed<GLuint>(v, c.stencilWriteMask, rs[D3DRS_STENCILWRITEMASK] & 0xFF)) glStencilMask(c.stencilWriteMask);
  }

  const DWORD cull = rs[D3DRS_CULLMODE];
  const bool culling = cull == D3DCULL_CW || cull == D3DCULL_CCW;
  if (Changed<GLboolean>(v, c.cull, culling)) Enable(GL_CULL_FACE, culling);
  // Direct3D's clockwise triangles are counter-clockwise ones in the flipped target.
  if (culling && Changed<GLenum>(v, c.cullFace, cull == D3DCULL_CW ? GL_FRONT : GL_BACK)) glCullFace(c.cullFace);
  GLenum mode = GL_FILL;
  if (rs[D3DRS_FILLMODE] == D3DFILL_POINT) mode = GL_POINT;
  else if (rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME) mode = GL_LINE;
  if (Changed(v, c.polygonMode, mode)) glPolygonMode(GL_FRONT_AND_BACK, mode);

  // Depth bias: each step of D3DRS_ZBIAS (0..16) pulls the surface towards the viewer.
  const float bias = (float)std::min<DWORD>(rs[D3DRS_ZBIAS], 16);
  const bool offset = bias > 0.f;
  if (Changed<GLboolean>(v, c.polygonOffset, offset)) {
    // OpenGL has a separate switch for each polygon mode, and the fill mode may change while the
    // bias stays.
    Enable(GL_POLYGON_OFFSET_FILL, offset);
    Enable(GL_POLYGON_OFFSET_LINE, offset);
    Enable(GL_POLYGON_OFFSET_POINT, offset);
  }
  if (offset) {
    const bool fa = Changed(v, c.offsetFactor, -bias / 8.f);
    if (Changed(v, c.offsetUnits, -bias * 2.f) || fa) glPolygonOffset(c.offsetFactor, c.offsetUnits);
  }

  // DrawRow gives the viewport's first row in the target's counting. That depends on toWindow_,
  // which is why SetDrawTarget drops the cache when it changes.
  const GLint vp[4] = {(GLint)viewport_.X, DrawRow((GLint)viewport_.Y, (GLint)viewport_.Height),
                       (GLint)viewport_.Width, (GLint)viewport_.Height};
  if (!v || std::memcmp(vp, c.viewport, sizeof vp) != 0) {
    std::memcpy(c.viewport, vp, sizeof vp);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
  }
  if (!v || c.depthRange[0] != viewport_.MinZ || c.depthRange[1] != viewport_.MaxZ) {
    c.depthRange[0] = viewport_.MinZ;
    c.depthRange[1] = viewport_.MaxZ;
    glDepthRange(viewport_.MinZ, viewport_.MaxZ);
  }
  const DWORD w = rs[D3DRS_COLORWRITEENABLE];
  // The four low bits stand for red, green, blue and alpha in that order, so 7 writes the colour
  // and leaves the alpha.
  const GLboolean mask[4] = {(GLboolean)((w & 1) != 0), (GLboolean)((w & 2) != 0), (GLboolean)((w & 4) != 0),
                             (GLboolean)((w & 8) != 0)};
  if (!v || std::memcmp(mask, c.colorMask, sizeof mask) != 0) {
    std::memcpy(c.colorMask, mask, sizeof mask);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
  }
  // The scissor is not in the cache. Draws go without it, and code that switches it on also
  // switches it off or marks the cache invalid.
  if (!v) glDisable(GL_SCISSOR_TEST);
  c.valid = true;
}

static GLenum AddressMode(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

// Sends a stage's sampler states to its sampler object. The dirty flag skips untouched stages, and
// samplerSent_ then filters out states that were set to the value they already had.
void Device::ApplySamplers() {
  for (DWORD s = 0; s < kMaxStages; ++s) {
    if (!samplerDirty_[s]) continue;
    samplerDirty_[s] = false;
    const DWORD* t = stageStates_[s];
    const GLuint sm = samplers_[s];
    SamplerState& sent = samplerSent_[s];
    const bool v = sent.valid;
    const GLint mag = t[D3DTSS_MAGFILTER] == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR;
    if (Changed(v, sent.mag, mag)) glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, mag);
    const bool linear = t[D3DTSS_MINFILTER] != D3DTEXF_POINT && t[D3DTSS_MINFILTER] != D3DTEXF_NONE;
    // Without a mip filter the plain modes read just the base level. OpenGL joins both Direct3D
    // filters in one value: linear minification with a point mip filter becomes
    // GL_LINEAR_MIPMAP_NEAREST.
    GLenum min = linear ? GL_LINEAR : GL_NEAREST;
    if (t[D3DTSS_MIPFILTER] == D3DTEXF_POINT) min = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (t[D3DTSS_MIPFILTER] >= D3DTEXF_LINEAR) min = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    if (Changed(v, sent.min, (GLint)min)) glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, (GLint)min);
    const GLint wrapS = (GLint)AddressMode(t[D3DTSS_ADDRESSU]), wrapT = (GLint)AddressMode(t[D3DTSS_ADDRESSV]);
    if (Changed(v, sent.wrapS, wrapS)) glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, wrapS);
    if (Changed(v, sent.wrapT, wrapT)) glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, wrapT);
    float border[4];
    ColourToFloats(t[D3DTSS_BORDERCOLOR], border);
    if (!v || std::memcmp(border, sent.border, sizeof border) != 0) {
      std::memcpy(sent.border, border, sizeof border);
      glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
    }
    if (Changed(v, sent.lodBias, BitsFloat(t[D3DTSS_MIPMAPLODBIAS])))
      glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, sent.lodBias);
    // Direct3D's maximum mip level is the largest picture allowed, and larger pictures have
    // smaller numbers, so it becomes OpenGL's lower limit.
    if (Changed(v, sent.minLod, (float)t[D3DTSS_MAXMIPLEVEL])) glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, sent.minLod);
    sent.valid = true;
  }
}

void Device::BindArrayBuffer(GLuint name) {
  if (gl_.arrayBuffer == name) return;
  glBindBuffer(GL_ARRAY_BUFFER, name);
  gl_.arrayBuffer = name;
}

// The element-buffer binding is stored in the vertex array object. The cached name is right
// because the same object stays bound.
void Device::BindElementBuffer(GLuint name) {
  if (gl_.elementBuffer == name) return;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
  gl_.elementBuffer = name;
}

// Texture binds go to the active unit, so this comes before glBindTexture.
void Device::ActiveUnit(GLuint unit) {
  if (gl_.activeUnit == (GLint)unit) return;
  glActiveTexture(GL_TEXTURE0 + unit);
  gl_.activeUnit = (GLint)unit;
}

// Mesa's OpenGL command thread queues a call's data with the call only up to a few
// kilobytes; a call with more waits until the thread has run everything queued before it.
// Buffer data therefore goes in pieces no larger than this.
constexpr UINT kBufferPiece = 4096;

// Offsets are the same in data and in the buffer. The range 100 to 9000 goes in pieces at 100,
// 4196 and 8292, the last of 708 bytes. An empty range sends nothing.
static void SendBufferRange(GLenum target, const uint8_t* data, UINT begin, UINT end) {
  for (UINT at = begin; at < end; at += kBufferPiece)
    glBufferSubData(target, at, std::min(kBufferPiece, end - at), data + at);
}

// Binds the buffer's OpenGL copy and sends what changed of the bytes [begin, end) that a
// draw reads. A buffer locked whole and filled in part (text, sprites) sends only the part
// drawn; the rest stays to send should a later draw read it.
void Device::UploadBuffer(LinearMemory& m, bool elements, UINT begin, UINT end) {
  // The OpenGL buffer is made when a draw first needs it, with the context known to be current.
  if (!m.glName) glGenBuffers(1, &m.glName);
  if (elements) BindElementBuffer(m.glName);
  else BindArrayBuffer(m.glName);
  const GLenum target = elements ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
  const UINT size = (UINT)m.data.size();
  if (m.glSize != size || (m.dirty && m.dirtyBegin == 0 && m.dirtyEnd >= size)) {
    // Changed whole: new storage, which nothing drawn or queued before uses, so the pieces
    // go in without the driver waiting for those draws or copying on their account.
    glBufferData(target, size, nullptr, GL_DYNAMIC_DRAW);
    m.glSize = size;
    // New storage has undefined contents, so the whole range counts as changed, even if just the
    // size was different.
    m.dirty = true;
    m.dirtyBegin = 0;
    m.dirtyEnd = size;
  }
  if (!m.dirty) return;
  // The part both changed and drawn. If bytes 0 to 1000 changed and a draw reads 0 to 400, those
  // are sent and 400 to 1000 stay marked; a draw of 200 to 400 sends these but leaves the range as
  // it was.
  const UINT from = std::max(begin, m.dirtyBegin), to = std::min({end, m.dirtyEnd, size});
  if (from >= to) return;
  SendBufferRange(target, m.data.data(), from, to);
  // What was sent leaves the changed range when it is one end of it; sent from its middle,
  // the range stays whole (and that part is sent again, unchanged, if drawn again).
  if (from == m.dirtyBegin) m.dirtyBegin = to;
  else if (to == m.dirtyEnd) m.dirtyEnd = from;
  m.dirty = m.dirtyBegin < m.dirtyEnd;
}

// Gets the context ready for a draw call: program, states, textures, vertex data, attributes and
// uniforms. Returns false when there is no program. With upData the vertices come from the
// caller's memory, otherwise from the bound streams, which the caller must have checked to hold
// the range; vertexCount must not be zero.
bool Device::PrepareDraw(const VertexLayout& layout, UINT firstVertex, UINT vertexCount, const uint8_t* upData,
                         UINT upStride) {
  MakeCurrent();
  // Before the cache is consulted below, so a recycled name is not taken for the object that had
  // it before.
  FlushDeletes();
  // Before the states are applied: a new frame may move between target and window, which changes
  // the viewport's rows and the framebuffer.
  TargetWritten();
  Program* program = ProgramForDraw(layout);
  if (!program) return false;
  if (gl_.program != program->name) {
    glUseProgram(program->name);
    gl_.program = program->name;
  }
  ApplyFixedState();
  ApplySamplers();
  for (int s = 0; s < program->stageCount; ++s) {
    Texture* texture = textures_[s];
    if (texture && texture->UploadPending()) {
      // Uploading may bind the texture, so this stage's unit is made active first. Upload reports
      // through bound whether it left the texture bound there.
      ActiveUnit((GLuint)s);
      bool bound = false;
      const GLuint name = texture->Upload(&bound);
      if (!bound) glBindTexture(GL_TEXTURE_2D, name);
      gl_.boundTexture[s] = name;
      continue;
    }
    const GLuint name = texture ? texture->name() : whiteTexture_;
    if (gl_.boundTexture[s] != name) {
      ActiveUnit((GLuint)s);
      glBindTexture(GL_TEXTURE_2D, name);
      gl_.boundTexture[s] = name;
    }
  }
  uint32_t enabled = 0;
  if (upData) {
    // The last vertex counts with its used size, not a full stride, because the caller's memory
    // may end there. Four vertices with a stride of 32 and 24 bytes used make 3 * 32 + 24 = 120
    // bytes.
    const UINT bytes = (firstVertex + vertexCount - 1) * upStride + layout.streamSize[0];
    BindArrayBuffer(upBuffer_);
    // New storage for each draw, so the driver need not wait for an earlier one that still reads
    // the buffer. Small data goes along in this call, larger data follows in pieces.
    glBufferData(GL_ARRAY_BUFFER, bytes, bytes <= kBufferPiece ? upData : nullptr, GL_STREAM_DRAW);
    if (bytes > kBufferPiece) SendBufferRange(GL_ARRAY_BUFFER, upData, 0, bytes);
  } else {
    // Each stream sends what the draw reads of it.
    for (UINT s = 0; s < kMaxStreams; ++s) {
      // A size of zero means that the layout reads nothing from this stream, and its binding may
      // be empty.
      if (!layout.streamSize[s]) continue;
      const StreamBinding& b = streams_[s];
      LinearMemory& m = b.buffer->memory();
      if (m.dirty || !m.glName || m.glSize != (UINT)m.data.size())
        UploadBuffer(m, false, firstVertex * b.stride, (firstVertex + vertexCount - 1) * b.stride + layout.streamSize[s]);
    }
  }
  for (const VertexElement& e : layout.elements) {
    // A vertex shader reads its inputs by register, the fixed pipeline by meaning.
    const int location = program->shader ? e.reg : e.input;
    // A negative location marks an element that this pipeline does not read.
    if (location < 0) continue;
    AttribState a;
    if (upData) {
      a.buffer = upBuffer_;
      a.stride = (GLsizei)upStride;
    } else {
      const StreamBinding& b = streams_[e.stream];
      a.buffer = b.buffer->memory().glName;
      a.stride = (GLsizei)b.stride;
    }
    a.components = e.components;
    a.type = e.type;
    a.normalized = e.normalized;
    a.offset = e.offset;
    // An attribute keeps the buffer bound when it was specified: specify it again only
    // when something about it changed.
    if (!(gl_.attribs[location] == a)) {
      BindArrayBuffer(a.buffer);
      glVertexAttribPointer((GLuint)location, a.components, a.type, a.normalized, a.stride,
                            reinterpret_cast<const void*>(a.offset));
      gl_.attribs[location] = a;
    }
    enabled |= 1u << location;
  }
  for (int i = 0; i < kShaderInputCount; ++i) {
    const uint32_t bit = 1u << i;
    // Only the differences are switched. An array left on from an earlier draw would still be
    // fetched from its old buffer, though the program does not read it.
    if ((enabled & bit) != (gl_.enabledInputs & bit)) {
      if (enabled & bit) glEnableVertexAttribArray((GLuint)i);
      else glDisableVertexAttribArray((GLuint)i);
    }
  }
  gl_.enabledInputs = enabled;
  // glUniform calls write to the program in use, which was settled above.
  UploadUniforms(*program, layout);
  return true;
}

// ---------------------------------------------------------------------------------------
// Draws
static bool PrimitiveMode(D3DPRIMITIVETYPE type, UINT count, GLenum* mode, UINT* vertices) {
  // Lists need their vertices for each primitive, strips and fans share them: 5 triangles take 15
  // vertices as a list and 7 as a strip. An unknown type returns false and leaves both outputs
  // unset.
  switch (type) {
    case D3DPT_POINTLIST: *mode = GL_POINTS; *vertices = count; return true;
    case D3DPT_LINELIST: *mode = GL_LINES; *vertices = count * 2; return true;
    case D3DPT_LINESTRIP: *mode = GL_LINE_STRIP; *vertices = count + 1; return true;
    case D3DPT_TRIANGLELIST: *mode = GL_TRIANGLES; *vertices = count * 3; return true;
    case D3DPT_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP; *vertices = count + 2; return true;
    case D3DPT_TRIANGLEFAN: *mode = GL_TRIANGLE_FAN; *vertices = count + 2; return true;
    default: return false;
  }
}

// The number of whole vertices of a stream that its buffer holds, 0 when it is not set.
static UINT StreamCapacity(const StreamBinding& b, UINT vertexSize) {
  // An unset stream, or a stride too small for the layout's vertex, has no usable vertices.
  if (!b.buffer || b.stride < vertexSize || b.stride == 0) return 0;
  const UINT length = b.buffer->length();
  // The last vertex needs its used size but not a full stride. With 100 bytes, a stride of 32 and
  // 24 bytes used, (100 - 24) / 32 + 1 = 3 vertices fit. The test before it keeps the unsigned
  // subtraction from wrapping.
  return length < vertexSize ? 0 : (length - vertexSize) / b.stride + 1;
}

// Checks the call against the states and streams first and touches OpenGL only when the range is
// known to be in the buffers.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  Lock lock(mutex_);
  GLenum mode;
  UINT vertices;
  if (!OnDeviceThread() || !inScene_ || !PrimitiveMode(type, primitiveCount, &mode, &vertices) ||
      primitiveCount > caps_.MaxPrimitiveCount)
    return D3DERR_INVALIDCALL;
  const VertexLayout* layout = CurrentLayout();
  if (!layout) return D3DERR_INVALIDCALL;
  // Drawing nothing succeeds, and must stop here: PrepareDraw computes with vertexCount - 1.
  if (primitiveCount == 0) return D3D_OK;
  for (UINT s = 0; s < kMaxStreams; ++s) {
    if (!layout->streamSize[s]) continue;
    const UINT capacity = StreamCapacity(streams_[s], layout->streamSize[s]);
    // The first comparison makes the subtraction in the second one valid. Adding startVertex and
    // vertices instead could wrap and let a bad range through.
    if (startVertex > capacity || vertices > capacity - startVertex) return D3DERR_INVALIDCALL;
  }
  // Comes after the checks, so a faulty call reports its error on a lost device too.
  if (coop_ == Coop::Lost) return D3D_OK;
  if (!PrepareDraw(*layout, startVertex, vertices, nullptr, 0)) return D3DERR_INVALIDCALL;
  glDrawArrays(mode, (GLint)startVertex, (GLsizei)vertices);
  return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                     UINT primitiveCount) {
  Lock lock(mutex_);
  GLenum mode;
  UINT count;
  if (!OnDeviceThread() || !inScene_ || !PrimitiveMode(type, primitiveCount, &mode, &count) ||
      primitiveCount > caps_.MaxPrimitiveCount || !indices_)
    return D3DERR_INVALIDCALL;
  const VertexLayout* layout = CurrentLayout();
  if (!layout) return D3DERR_INVALIDCALL;
  if (primitiveCount == 0) return D3D_OK;
  const UINT indexSize = indices_->indexSize();
  const UINT indexCount = indices_->length() / indexSize;
  // The index range is tested like the vertex range, by subtraction after a comparison, so no sum
  // can wrap.
  if (startIndex > indexCount || count > indexCount - startIndex) return D3DERR_INVALIDCALL;
  // Every index must name a vertex that the streams hold.
  const uint64_t last = (uint64_t)baseVertex_ + indices_->HighestIndex(startIndex, count);
  // The highest index plus the base vertex is formed in 64 bits, since in 32 it could wrap to a
  // small number and pass. An unset stream has capacity 0 and fails here.
  for (UINT s = 0; s < kMaxStreams; ++s) {
    if (!layout->streamSize[s]) continue;
    if (last >= StreamCapacity(streams_[s], layout->streamSize[s])) return D3DERR_INVALIDCALL;
  }
  (void)minIndex;
  (void)numVertices;
  if (coop_ == Coop::Lost) return D3D_OK;
  // The vertices sent run from the base vertex to the highest one used: base 100 and highest index
  // 23 give last = 123 and 24 vertices.
  if (!PrepareDraw(*layout, baseVertex_, (UINT)(last - baseVertex_) + 1, nullptr, 0)) return D3DERR_INVALIDCALL;
  // Comes after PrepareDraw, which makes the context current and flushes deletions. Six 16-bit
  // indices from index 6 on are the bytes 12 to 24.
  UploadBuffer(indices_->memory(), true, startIndex * indexSize, (startIndex + count) * indexSize);
  // OpenGL adds the base vertex to each index itself, so the attribute offsets do not include it
  // and stay the same from draw to draw.
  glDrawElementsBaseVertex(mode, (GLsizei)count, indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>((uintptr_t)startIndex * indexSize), (GLint)baseVertex_);
  return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* pData, UINT stride) {
  Lock lock(mutex_);
  GLenum mode;
  UINT vertices;
  if (!OnDeviceThread() || !inScene_ || !pData || stride == 0 ||
      !PrimitiveMode(type, primitiveCount, &mode, &vertices) || primitiveCount > caps_.MaxPrimitiveCount)
    return D3DERR_INVALIDCALL;
  const VertexLayout* layout = CurrentLayout();
  // Vertices from user memory can feed stream 0 only, so a layout that reads another stream is
  // refused. The stride must cover the layout's vertex.
  if (!layout || layout->streamSize[0] == 0 || stride < layout->streamSize[0]) return D3DERR_INVALIDCALL;
  for (UINT s = 1; s < kMaxStreams; ++s)
    if (layout->streamSize[s]) return D3DERR_INVALIDCALL;
  // Stream 0 is unset by a draw from user memory.
  ApplyStream(0, nullptr, 0);
  // Stream 0 has been unset by now, also for a draw of nothing and on a lost device, so the
  // visible state does not depend on either.
  if (primitiveCount == 0 || coop_ == Coop::Lost) return D3D_OK;
  // The vertices are copied into upBuffer_ during this call, so the caller's memory is not read
  // after the return.
  if (!PrepareDraw(*layout, 0, vertices, static_cast<const uint8_t*>(pData), stride)) return D3DERR_INVALIDCALL;
  glDrawArrays(mode, 0, (GLsizei)vertices);
  return D3D_OK;
}

}  // namespace d3d8gl
