// The device of the OpenGL backend.
#pragma once

#include <chrono>
#include <cstring>

#include "internal.h"
#include "vshader.h"

namespace d3d8gl {

// Implements a Direct3D 8 device on top of OpenGL. State calls fill in a software copy of the
// Direct3D state, or a state block while one is being recorded, and a draw turns that copy into a
// GLSL program, uniforms, samplers and fixed GL state. Programs, uniform uploads and GL settings
// are cached so that a draw repeats little work. A recursive mutex is shared with the resources,
// and the device remembers one thread as its own. Construction is followed by Initialise, which
// makes the context and the render target.
struct LightSlot {
  D3DLIGHT8 light{};
  bool enabled = false;
};

// A null buffer means that nothing is bound to the stream. The pointer holds no reference by
// itself, so whoever stores or overwrites it has to adjust the buffer's internal count.
struct StreamBinding {
  VertexBuffer* buffer = nullptr;
  UINT stride = 0;
};

// A recorded state block: the states set while recording, each with the value recorded or
// captured last. Texture and buffer entries hold internal references.
struct StateBlock {
  // A missing key means the state is not part of the block, which differs from a key stored with
  // value 0. The optional members below make the same distinction.
  std::map<DWORD, DWORD> renderStates;
  std::map<std::pair<DWORD, DWORD>, DWORD> stageStates;
  // An entry may hold a null pointer, which stands for a stage with no texture. Test for the key,
  // not for the pointer, to learn whether the stage belongs to the block.
  std::map<DWORD, Texture*> textures;
  std::map<DWORD, D3DMATRIX> transforms;
  std::optional<D3DVIEWPORT8> viewport;
  std::optional<D3DMATERIAL8> material;
  std::map<DWORD, D3DLIGHT8> lights;
  // Kept apart from the lights because a block can record the switching of a light without
  // recording its properties, or the reverse.
  std::map<DWORD, BOOL> lightEnables;
  std::optional<DWORD> vertexShader;
  std::map<UINT, StreamBinding> streams;
  // The buffer and its base vertex index travel as a pair because SetIndices sets both in one
  // call.
  std::optional<std::pair<IndexBuffer*, UINT>> indices;
  std::map<DWORD, std::array<float, 4>> shaderConstants;
};

struct VertexShader {
  VertexLayout layout;
  std::vector<DWORD> declaration;
  std::vector<DeclaredConstant> constants;  // loaded into the registers when the shader is set
  bool program = false;  // false: a declaration that feeds the fixed pipeline
  std::string code;      // the translated program
  // A serial suits a cache key better than an address or a slot number, which a later shader could
  // take over and so be matched with the programs of a deleted one.
  uint64_t serial = 0;   // names the shader's programs in the program cache
};

// The fixed-function states that select a generated program.
#pragma pack(push, 1)
struct StageKey {
  uint8_t colorOp, colorArg[3], alphaOp, alphaArg[3], result, texCoord;
};
struct PipelineKey {
  uint8_t pretransformed, normal, diffuse, specular, texSets;
  uint8_t lighting, specularEnable, normalize, localViewer;
  uint8_t diffuseSrc, ambientSrc, specularSrc, emissiveSrc;
  uint8_t flat, fogKind, fogMode, rangeFog, alphaFunc, stageCount;
  StageKey stages[kMaxStages];
};
#pragma pack(pop)

// A program's key: the pipeline states and the vertex shader it translates (0: none).
// No padding of the compiler's own, so that the key compares and hashes as bytes.
struct ProgramKey {
  PipelineKey pipeline{};
  uint8_t pad[(8 - sizeof(PipelineKey) % 8) % 8] = {};
  uint64_t shaderSerial = 0;
  bool operator==(const ProgramKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
static_assert(sizeof(ProgramKey) == sizeof(PipelineKey) + sizeof(ProgramKey::pad) + 8);
struct ProgramKeyHash {
  size_t operator()(const ProgramKey& k) const {
    const auto* p = reinterpret_cast<const uint8_t*>(&k);
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (size_t i = 0; i < sizeof k; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return (size_t)h;
  }
};

// The groups of uniforms, each re-sent to a program only when one of its inputs changed.
enum UniformGroup {
  kUniformScreen,      // the viewport
  kUniformStates,      // fog, texture factor, alpha reference
  kUniformConstants,   // vertex-shader constants
  kUniformWorldView,   // world and view transforms
  kUniformProjection,
  kUniformLights,      // lights (in view space, so the view too)
  kUniformMaterial,    // material and ambient light
  kUniformGroups
};

// A generated GLSL program for one combination of fixed-function states.
struct Program {
  GLuint name = 0;
  GLint uWorldView = -1, uProjection = -1, uNormalMatrix = -1, uScreen = -1;
  GLint uNumLights = -1, uLightPos = -1, uLightDir = -1, uLightDiffuse = -1, uLightSpecular = -1,
        uLightAmbient = -1, uLightAtten = -1, uLightSpot = -1;
  GLint uMatDiffuse = -1, uMatAmbient = -1, uMatSpecular = -1, uMatEmissive = -1, uMatPower = -1;
  GLint uGlobalAmbient = -1, uFog = -1, uFogColor = -1, uTFactor = -1, uAlphaRef = -1;
  int stageCount = 0;
  bool shader = false;  // a translated vertex shader: attributes by input register, constants in u_c
  GLint uConst = -1;
  uint64_t uploaded[kUniformGroups] = {};  // the device's group serials last sent
};

// What a vertex attribute was last pointed at, so that unchanged attributes are not
// specified again.
struct AttribState {
  GLuint buffer = 0;
  GLint components = 0;
  GLenum type = 0;
  GLboolean normalized = 0;
  GLsizei stride = 0;
  uintptr_t offset = 0;
  bool operator==(const AttribState& o) const {
    return buffer == o.buffer && components == o.components && type == o.type && normalized == o.normalized &&
           stride == o.stride && offset == o.offset;
  }
};

// The sampler parameters last sent for a stage.
struct SamplerState {
  GLint mag = 0, min = 0, wrapS = 0, wrapT = 0;
  float border[4] = {};
  float lodBias = 0, minLod = 0;
  bool valid = false;
};

class Device final : public IDirect3DDevice8 {
 public:
  // A constructor cannot return an HRESULT, so the steps that can fail are left to Initialise. The
  // caps are copied into the device.
  Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior, const D3DCAPS8& caps);
  ~Device() override;
  // Creates the OpenGL context and the target for the presentation parameters.
  HRESULT Initialise(D3DPRESENT_PARAMETERS& pp);

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDirect3DDevice8
  HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
  HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D8** ppD3D8) override;
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS8* pCaps) override;
  HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* pMode) override;
  HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
  HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT x, UINT y, IDirect3DSurface8* pCursorBitmap) override;
  BOOL STDMETHODCALLTYPE ShowCursor(BOOL bShow) override;
  HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pp) override;
  HRESULT STDMETHODCALLTYPE Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                                    const void* pDirtyRegion) override;
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type,
                                          IDirect3DSurface8** ppBackBuffer) override;
  HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                          D3DPOOL pool, IDirect3DTexture8** ppTexture) override;
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                               IDirect3DVertexBuffer8** ppVertexBuffer) override;
  HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DIndexBuffer8** ppIndexBuffer) override;
  HRESULT STDMETHODCALLTYPE CreateImageSurface(UINT width, UINT height, D3DFORMAT format,
                                               IDirect3DSurface8** ppSurface) override;
  HRESULT STDMETHODCALLTYPE BeginScene() override;
  HRESULT STDMETHODCALLTYPE EndScene() override;
  HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* pRects, DWORD flags, D3DCOLOR color, float z,
                                  DWORD stencil) override;
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* pMatrix) override;
  HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* pMatrix) override;
  HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT8* pViewport) override;
  HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT8* pViewport) override;
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL8* pMaterial) override;
  HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL8* pMaterial) override;
  HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT8* pLight) override;
  HRESULT STDMETHODCALLTYPE GetLight(DWORD index, D3DLIGHT8* pLight) override;
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) override;
  HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD index, BOOL* pEnable) override;
  // Some states carry a float in the DWORD, such as the fog start: 1.0f arrives as the bit pattern
  // 0x3F800000 and must be reinterpreted, not converted.
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* pValue) override;
  HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
  HRESULT STDMETHODCALLTYPE EndStateBlock(DWORD* pToken) override;
  HRESULT STDMETHODCALLTYPE ApplyStateBlock(DWORD token) override;
  HRESULT STDMETHODCALLTYPE CaptureStateBlock(DWORD token) override;
  HRESULT STDMETHODCALLTYPE DeleteStateBlock(DWORD token) override;
  HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, IDirect3DBaseTexture8** ppTexture) override;
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture8* pTexture) override;
  HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                                 DWORD* pValue) override;
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  // The counts are in primitives and indices, not bytes. Ten triangles of a list read 30 indices,
  // those of a strip 12, and with 16-bit indices a startIndex of 6 is byte offset 12.
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                                 UINT startIndex, UINT primitiveCount) override;
  HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* pData,
                                            UINT stride) override;
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* pDeclaration, const DWORD* pFunction, DWORD* pHandle,
                                               DWORD usage) override;
  // The handle is either a flexible vertex format code or a handle from CreateVertexShader, so
  // vertexShader_ has to be interpreted before it is used.
  HRESULT STDMETHODCALLTYPE SetVertexShader(DWORD handle) override;
  HRESULT STDMETHODCALLTYPE GetVertexShader(DWORD* pHandle) override;
  HRESULT STDMETHODCALLTYPE DeleteVertexShader(DWORD handle) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstant(DWORD reg, const void* pConstantData, DWORD count) override;
  HRESULT STDMETHODCALLTYPE SetStreamSource(UINT stream, IDirect3DVertexBuffer8* pStreamData, UINT stride) override;
  HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT baseVertexIndex) override;
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* pFunction, DWORD* pHandle) override;

  // Shared with the resources and the hooks.
  std::recursive_mutex& mutex() { return mutex_; }
  void ResourceCreated(D3DPOOL pool);
  void ResourceReleased(D3DPOOL pool);
  void QueueDeleteBuffer(GLuint name);
  void QueueDeleteTexture(GLuint name);
  void ForceLost(bool lost);
  bool ReadPresentedFrame(std::vector<uint8_t>& rgba, UINT* width, UINT* height);
  bool DrawsIntoWindow();

 private:
  // Validation and state helpers (device.cpp)
  void ResetStates();
  void ApplyRenderState(DWORD state, DWORD value);
  void ApplyStageState(DWORD stage, DWORD type, DWORD value);
  void ApplyTexture(DWORD stage, Texture* texture);
  void ApplyStream(UINT stream, VertexBuffer* buffer, UINT stride);
  void ApplyIndices(IndexBuffer* buffer, UINT base);
  void ApplyLight(DWORD index, const D3DLIGHT8& light);
  HRESULT ApplyLightEnable(DWORD index, BOOL enable);
  void ApplyTransform(DWORD state, const D3DMATRIX& matrix);
  void ReleaseStateBlock(StateBlock& block);
  void UnbindAll();
  bool OnDeviceThread() const { return std::this_thread::get_id() == thread_; }
  HRESULT UpdateLostState();
  const VertexLayout* CurrentLayout();
  const VertexLayout* FvfLayout(DWORD fvf);
  void TouchUniforms(UniformGroup group) { uniformSerials_[group] = ++uniformCounter_; }
  void TouchAllUniforms() {
    for (int g = 0; g < kUniformGroups; ++g) TouchUniforms((UniformGroup)g);
  }
  const VertexShader* CurrentProgramShader() const;

  // OpenGL (render.cpp)
  bool CreateContext(SDL_Window* window);
  void MakeCurrent();
  bool CreateTarget();
  void DestroyTarget();
  void FlushDeletes();
  void ApplyWindowMode();
  Program* ProgramForDraw(const VertexLayout& layout);
  // Sets up a draw of `vertexCount` vertices from `firstVertex`: from the streams, or from
  // user memory when `upData` is given.
  bool PrepareDraw(const VertexLayout& layout, UINT firstVertex, UINT vertexCount, const uint8_t* upData,
                   UINT upStride);
  void ApplyFixedState();
  void ApplySamplers();
  void UploadUniforms(Program& program, const VertexLayout& layout);
  void DestroyGl();
  void BindArrayBuffer(GLuint name);
  void BindElementBuffer(GLuint name);
  void UploadBuffer(LinearMemory& m, bool elements, UINT begin, UINT end);
  void ActiveUnit(GLuint unit);
  void TargetWritten();
  void ChooseDrawTarget();
  void SetDrawTarget(bool window);
  bool WindowFitsTarget();
  bool WindowKeepsFrame();
  // The framebuffer the back buffer is drawn into: the window's own (0) or the target.
  GLuint DrawFbo() const { return toWindow_ ? 0 : targetFbo_; }
  // A row of the back buffer (top first) in the framebuffer drawn into: the target holds the
  // top row in its row 0, the window in its last row.
  GLint DrawRow(GLint top, GLint rows) const { return toWindow_ ? (GLint)targetHeight_ - top - rows : top; }
  void KeepPresentedFrame();
  void PacePresent();

  // Recursive because a thread that holds it can come back in: ReleaseInternal runs under this
  // mutex and may destroy a resource, which in turn calls the device.
  std::recursive_mutex mutex_;
  ULONG refs_ = 1;
  Direct3D* d3d_;
  UINT adapter_;
  D3DDEVTYPE type_;
  HWND focus_;
  DWORD behavior_;
  D3DCAPS8 caps_;
  D3DPRESENT_PARAMETERS pp_{};
  std::thread::id thread_;

  // Window and context
  SDL_Window* window_ = nullptr;  // the window presented to
  SDL_Window* ownWindow_ = nullptr;  // hidden window made for the context
  SDL_GLContext context_ = nullptr;
  GLuint targetFbo_ = 0, targetColor_ = 0, targetDepth_ = 0;
  // The presented frame is shown straight from the target. A copy of it is kept only once
  // a read-back has been asked for, and only when the target is drawn into again.
  GLuint frontFbo_ = 0, frontColor_ = 0;
  bool presented_ = false;
  bool targetHoldsPresented_ = false;  // nothing drawn into the target since the last present
  bool frontHoldsPresented_ = false;
  bool keepPresented_ = false;         // a read-back has been asked for
  // The back buffer may be drawn straight into the window when the window's framebuffer has
  // a 24-bit depth and 8-bit stencil buffer, the back buffer's colour bits and the upper-left
  // clip origin (windowCapable_), has the back buffer's size, and was seen to keep a presented
  // frame through the swap (windowKeepsFrame_: -1 not yet tried, 0 no, 1 yes).
  bool windowCapable_ = false;
  int windowAlphaBits_ = 0;
  int windowKeepsFrame_ = -1;
  bool toWindow_ = false;  // this frame is drawn into the window
  // Frame pacing: when the next present is due.
  std::chrono::steady_clock::time_point nextPresent_{};

  UINT targetWidth_ = 0, targetHeight_ = 0;
  bool hasDepth_ = false, hasStencil_ = false;
  // The one value the stencil buffer holds everywhere, or -1 when it may hold several.
  int uniformStencil_ = -1;
  GLuint vao_ = 0, upBuffer_ = 0, whiteTexture_ = 0;
  GLuint samplers_[kMaxStages] = {};
  bool samplerDirty_[kMaxStages] = {};
  SamplerState samplerSent_[kMaxStages];
  int maxShaderLights_ = 8;
  std::vector<GLuint> deleteBuffers_, deleteTextures_, deletePrograms_;
  std::unordered_map<ProgramKey, std::unique_ptr<Program>, ProgramKeyHash> programs_;
  ProgramKey lastKey_{};
  Program* lastProgram_ = nullptr;  // the program of lastKey_, so that a run of draws skips the lookup
  uint64_t uniformSerials_[kUniformGroups] = {};
  uint64_t uniformCounter_ = 0;

  // Lost device
  enum class Coop { Ok, Lost, NotReset } coop_ = Coop::Ok;
  bool forcedLost_ = false;
  bool hadFocus_ = false;

  // Resources
  int defaultPoolResources_ = 0;
  Surface* backBuffer_ = nullptr;

  // Device state
  DWORD renderStates_[kMaxRenderState] = {};
  DWORD stageStates_[kMaxStages][kMaxStageState] = {};
  Texture* textures_[kMaxStages] = {};
  D3DMATRIX world_{}, view_{}, projection_{};
  std::map<DWORD, D3DMATRIX> otherTransforms_;
  D3DVIEWPORT8 viewport_{};
  D3DMATERIAL8 material_{};
  std::map<DWORD, LightSlot> lights_;
  std::vector<DWORD> enabledLights_;
  DWORD vertexShader_ = 0;
  StreamBinding streams_[kMaxStreams];
  IndexBuffer* indices_ = nullptr;
  UINT baseVertex_ = 0;
  float shaderConstants_[kMaxVertexShaderConst][4] = {};
  std::vector<std::unique_ptr<VertexShader>> shaders_;
  uint64_t nextShaderSerial_ = 1;
  std::unordered_map<DWORD, VertexLayout> fvfLayouts_;  // checked and built once per vertex format
  bool inScene_ = false;

  // State blocks
  std::map<DWORD, std::unique_ptr<StateBlock>> stateBlocks_;
  std::unique_ptr<StateBlock> recording_;
  DWORD nextStateBlock_ = 1;

  // Cursor
  std::vector<uint8_t> cursorPixels_;
  UINT cursorWidth_ = 0, cursorHeight_ = 0, cursorHotX_ = 0, cursorHotY_ = 0;
  bool cursorShown_ = false;

  // Cache of the GL state last set, so that draws set only what changed.
  struct GlCache {
    bool valid = false;
    GLboolean depthTest = 0, depthMask = 0, blend = 0, stencilTest = 0, cull = 0, polygonOffset = 0;
    GLenum depthFunc = 0, blendSrc = 0, blendDst = 0, blendEquation = 0, cullFace = 0, polygonMode = 0;
    GLenum stencilFunc = 0, stencilFail = 0, stencilZFail = 0, stencilPass = 0;
    GLint stencilRef = 0;
    GLuint stencilMask = 0, stencilWriteMask = 0;
    GLfloat offsetFactor = 0, offsetUnits = 0;
    GLint viewport[4] = {};
    GLfloat depthRange[2] = {};
    GLboolean colorMask[4] = {};
    GLuint program = 0;
    GLuint boundTexture[kMaxStages] = {};
    GLint activeUnit = -1;
    GLuint arrayBuffer = ~0u, elementBuffer = ~0u;
    uint32_t enabledInputs = 0;
    AttribState attribs[kShaderInputCount];
  } gl_;
};

}  // namespace d3d8gl
