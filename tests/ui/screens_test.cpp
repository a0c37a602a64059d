// The screen manager and the text entry field: what SetScreen resets and in which order,
// which messages reach a hook with which parameter, when the mouse position is read, and
// the field's keys.
#include <cstring>
#include <string>
#include <vector>

#include <win32/user_hooks.h>

#include "multi.h"
#include "scene/camera.h"
#include "ui/fade.h"
#include "ui/textentry.h"
#include "ui_fixture.h"

namespace {

// What one hook call found: the message code and copies of the parameter and mouse globals taken
// during the call. A test can therefore tell what was already in place before the hook ran, even
// if a later message changes the globals.
struct Seen {
  UINT code;
  DWORD param;
  int mouseX, mouseY;
};
std::vector<Seen> g_seen;
// Appends rather than overwrites, so the order and number of calls can be checked as well as their
// values.
void RecordingHook(UINT code) { g_seen.push_back({code, g_dwLastParam, g_nMouseX, g_nMouseY}); }

class ScreensTest : public UiTest {
 protected:
  // The recording hook goes in last because SetScreen puts the default hooks back, so a hook set
  // before it would be lost. Screen 11 is also the value the first test expects in
  // g_nPreviousScreen.
  void SetUp() override {
    UiTest::SetUp();
    g_seen.clear();
    SetScreen(11);
    SetMessageHook(RecordingHook);
  }
};

// A message hook is a plain function that gets only the code, so the screen to switch to is handed
// over in a global.
int g_nextScreen;
void SwitchingHook(UINT) { SetScreen(g_nextScreen); }
// Does nothing; only its address matters, as one that differs from DefaultFrameHook.
void SomeFrameHook(float) {}

// Each state is first given a value other than its reset value, so that a reset which did not
// happen shows.
TEST_F(ScreensTest, SetScreenResetsHooksInputElementsAndObjectsAndKeepsTheRest) {
  SetFrameHook(SomeFrameHook);
  g_bLeftButton = g_bRightButton = 1;
  g_nLastMessage = WM_KEYDOWN;
  g_dwLastParam = 77;
  g_bTextEntryActive = 1;
  g_bScene3D = 1;
  SpritePrintText(5, 0, 0, 1, "x", 0);
  // A high index, to show that the sweep over the object records gets that far.
  g_GameApp.m_aObjects[9999].m_bInUse = 1;
  g_GameApp.m_bWindowedMode = 0;
  SelectCursor(1);
  g_fFadeTime = 0.5f;

  SetScreen(14);
  EXPECT_EQ(g_pfnMessageHook, &DefaultMessageHook);
  EXPECT_EQ(g_pfnFrameHook, &DefaultFrameHook);
  EXPECT_EQ(g_pfnRenderHook, &DefaultRenderHook);
  EXPECT_EQ(g_bLeftButton + g_bRightButton + g_bTextEntryActive + g_bScene3D, 0);
  EXPECT_EQ(g_nLastMessage, 0u);
  EXPECT_EQ(g_dwLastParam, 77u);  // left as it was
  EXPECT_EQ(Element(5).m_pDevice, nullptr);
  EXPECT_EQ(Element(5).m_bVisible, 0);
  EXPECT_EQ(g_GameApp.m_aObjects[9999].m_bInUse, 0);
  EXPECT_FLOAT_EQ(g_vLastLookAt.x, -5789.17f);
  EXPECT_EQ(g_GameApp.m_nCurrentCursor, 0);
  EXPECT_FLOAT_EQ(g_fFadeTime, 0.5f);
  EXPECT_EQ(g_nPreviousScreen, 11);
  EXPECT_EQ(g_nCurrentScreen, 14);
  EXPECT_EQ(g_bScreenReady, 1);
  // SetScreen leaves a running fade alone, so it is cleared by hand here or it would stay set
  // after this test.
  g_fFadeTime = 0;

  SetScreen(14);  // the same screen again is built anew
  EXPECT_EQ(g_nPreviousScreen, 14);
}

// A record's two interface pointers are released later one first: the flat shadow's
// vertex buffer, then the other interface; both are cleared.
std::vector<std::string> g_released;
// Logs its own release and then passes it on to the counting base, so the reference count still
// works. The remaining methods are there because the interface is abstract.
class LoggedBuffer final : public rec::Counted<IDirect3DVertexBuffer8> {
 public:
  ULONG STDMETHODCALLTYPE Release() override {
    g_released.push_back("vertex buffer");
    return rec::Counted<IDirect3DVertexBuffer8>::Release();
  }
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8**) override { return E_NOTIMPL; }
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT STDMETHODCALLTYPE Lock(UINT, UINT, BYTE**, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unlock() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC*) override { return E_NOTIMPL; }
};
class LoggedInterface final : public rec::Counted<IUnknown> {
 public:
  ULONG STDMETHODCALLTYPE Release() override {
    g_released.push_back("interface");
    return rec::Counted<IUnknown>::Release();
  }
};

// Both pointers are filled so that the order can be seen. The whole log is compared, so a second
// release of either one would fail the test just as a wrong order would.
TEST_F(ScreensTest, SetScreenReleasesARecordsLaterInterfaceFirst) {
  g_released.clear();
  CSceneObject& o = g_GameApp.m_aObjects[3];
  o.m_bInUse = 1;
  o.m_pAuxInterface = new LoggedInterface;
  o.m_pPlanarShadowVB = new LoggedBuffer;
  SetScreen(14);
  EXPECT_EQ(g_released, (std::vector<std::string>{"vertex buffer", "interface"}));
  EXPECT_EQ(o.m_pAuxInterface, nullptr);
  EXPECT_EQ(o.m_pPlanarShadowVB, nullptr);
}

// The switch happens while the old hook is still running. The default hook found afterwards shows
// that nothing puts the old one back once it returns, and the parameter is still 13 because
// SetScreen does not touch it.
TEST_F(ScreensTest, AHookThatSwitchesScreensFindsTheNewScreenInPlaceAfterwards) {
  g_nextScreen = 16;
  SetMessageHook(SwitchingHook);
  SendScreenMessageParam(WM_KEYDOWN, 13);
  EXPECT_EQ(g_nCurrentScreen, 16);
  EXPECT_EQ(g_pfnMessageHook, &DefaultMessageHook);
  EXPECT_EQ(g_dwLastParam, 13u);
}

TEST_F(ScreensTest, TheHookReceivesKeyMouseAndNotifyMessagesOnly) {
  struct Case {
    UINT message;
    WPARAM wParam;
    bool reaches;
  };
  // The last four rows are the messages that must stop short of the hook; a double click is among
  // them.
  const Case cases[] = {
      {WM_KEYDOWN, 'A', true},         {WM_KEYUP, 'A', true},         {WM_MOUSEMOVE, MK_LBUTTON, true},
      {WM_LBUTTONDOWN, MK_LBUTTON, true}, {WM_LBUTTONUP, 0, true},    {WM_RBUTTONDOWN, MK_RBUTTON, true},
      {WM_RBUTTONUP, 0, true},         {WM_GAMENOTIFY, 3, true},      {WM_LBUTTONDBLCLK, 0, false},
      {WM_CHAR, 'a', false},           {WM_ACTIVATE, WA_ACTIVE, false}, {WM_PAINT, 0, false},
  };
  for (const Case& c : cases) {
    g_seen.clear();
    DispatchScreenInput(c.message, c.wParam);
    ASSERT_EQ(g_seen.size(), c.reaches ? 1u : 0u) << c.message;
    if (c.reaches) {
      EXPECT_EQ(g_seen[0].code, c.message);
      EXPECT_EQ(g_seen[0].param, DWORD(c.wParam));
      EXPECT_EQ(g_nLastMessage, c.message);
    }
  }
  // A quick second click is a second press and release.
  g_seen.clear();
  // Two rounds of press and release give four records, and the button flag has to follow each
  // message, not just the last.
  for (int i = 0; i < 2; ++i) {
    DispatchScreenInput(WM_LBUTTONDOWN, MK_LBUTTON);
    EXPECT_EQ(g_bLeftButton, 1);
    DispatchScreenInput(WM_LBUTTONUP, 0);
    EXPECT_EQ(g_bLeftButton, 0);
  }
  EXPECT_EQ(g_seen.size(), 4u);
}

TEST_F(ScreensTest, MouseMessagesReadThePositionBeforeTheHookAndOwnMessagesDoNot) {
  g_GameApp.m_bWindowedMode = 0;  // full screen: the screen point as it is
  SetCursorPos(123, 456);
  DispatchScreenInput(WM_MOUSEMOVE, 0);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].mouseX, 123);
  EXPECT_EQ(g_seen[0].mouseY, 456);

  // The pointer moves but no mouse message is dispatched, so the globals must keep 123 from the
  // move before.
  SetCursorPos(5, 6);
  SendScreenMessageParam(WM_SOUNDNOTIFY, 1);
  SendScreenMessage(WM_TEXTENTRYDONE);
  EXPECT_EQ(g_seen[1].mouseX, 123);
  EXPECT_EQ(g_seen[2].mouseX, 123);
  EXPECT_EQ(g_seen[2].param, 1u);  // SendScreenMessage leaves the parameter
}

// The flag needs both conditions. Windowed with WA_ACTIVE and full screen with WA_INACTIVE each
// leave it at 0, and only the third call, full screen and activated by a click, sets it.
TEST_F(ScreensTest, OnlyAFullScreenActivationAsksForTheRedraw) {
  g_bRedrawSprites = 0;
  g_GameApp.m_bWindowedMode = 1;
  DispatchScreenInput(WM_ACTIVATE, WA_ACTIVE);
  EXPECT_EQ(g_bRedrawSprites, 0);
  g_GameApp.m_bWindowedMode = 0;
  DispatchScreenInput(WM_ACTIVATE, WA_INACTIVE);
  EXPECT_EQ(g_bRedrawSprites, 0);
  DispatchScreenInput(WM_ACTIVATE, WA_CLICKACTIVE);
  EXPECT_EQ(g_bRedrawSprites, 1);
  g_bRedrawSprites = 0;
}

TEST_F(ScreensTest, RedrawRebuildsVisibleElementsInThePalettesCurrentColours) {
  SetPaletteWhite();
  SpritePrintText(3, 40, 50, 1, "abc", 0);
  SpritePrintText(4, 40, 80, 1, "hidden", 0);
  SpriteHide(4);
  // Zeroing the count makes a rebuild visible: element 3 gets its triangles back, while the hidden
  // element 4 must stay at 0.
  Element(3).m_nTriangles = 0;  // as after a device reset
  Element(4).m_nTriangles = 0;
  SetPaletteGreen();
  RedrawVisibleSprites();
  // Three characters of two triangles each make 6, and the text is built in two layers, which
  // gives 12.
  EXPECT_EQ(Element(3).m_nTriangles, 12u);
  EXPECT_EQ(Element(3).m_rcScreen.left, 40);
  EXPECT_EQ(Element(4).m_nTriangles, 0u);
  const ScreenVertex* v = reinterpret_cast<const ScreenVertex*>(
      static_cast<rec::VertexBuffer*>(Element(3).m_pVB)->bytes.data());
  // Each glyph takes six vertices, so index 18 is the first vertex of the second layer, the one
  // that carries the palette's colour. It is green although the text was first printed in white.
  EXPECT_EQ(v[6 * 3].colour, 0xFF00FF00u);
}

// ---------------------------------------------------------------------------------------
// The text entry field

class TextEntryTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    user_hooks::Reset();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ui test window";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "ui test window", "ui", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    std::memset(target_, 0, sizeof target_);
  }
  void TearDown() override {
    user_hooks::Reset();
    ScreensTest::TearDown();
  }
  // A key pressed or released in the window, taken from its queue so that the key
  // state follows.
  void Key(int vk, bool down) {
    user_hooks::InjectKey(vk, down);
    MSG m;
    // The messages are taken out but not dispatched, so a key sent this way changes the key state
    // without reaching the text field or the hook.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // A full press and release flips a lock state such as Insert or Caps Lock; a second call flips
  // it back.
  void Toggle(int vk) {
    Key(vk, true);
    Key(vk, false);
  }
  // Goes straight to the screen input and not through the window's queue, so it types into the
  // field but leaves the key state alone. The argument is a virtual key code: 'A' gives a small a
  // unless Shift or Caps Lock is on. Each call adds two records to g_seen.
  void Type(int vk) {
    DispatchScreenInput(WM_KEYDOWN, WPARAM(vk));
    DispatchScreenInput(WM_KEYUP, WPARAM(vk));
  }
  void Open(const char* initial, int max) {
    // The target holds the initial text beforehand, so a test can see whether closing the field
    // changed it.
    std::strcpy(target_, initial ? initial : "");
    OpenTextEntry(100, 200, 1, initial, max, target_);
    ASSERT_EQ(g_bTextEntryActive, 1);
    SetMessageHook(RecordingHook);
  }
  HWND window_ = nullptr;
  char target_[500];
};

// The cursor runs 3, 2, 1; X replaces the b and moves it to 2; Y goes in at 2 and moves it to 3.
// Backspace then removes the Y before the cursor, and Delete removes the c at the cursor, which
// leaves it at the end of "ax".
TEST_F(TextEntryTest, TypingInOverwriteAndInsertModeWithTheCaret) {
  Open("abc", 10);
  EXPECT_EQ(g_nTextEntryCursor, 3);
  Type(VK_LEFT);
  Type(VK_LEFT);
  Type('X');  // overwrite: the b goes
  EXPECT_STREQ(g_szTextEntry, "axc");
  Toggle(VK_INSERT);
  Type('Y');  // insert before the c
  EXPECT_STREQ(g_szTextEntry, "axyc");
  Toggle(VK_INSERT);
  Type(VK_BACK);
  EXPECT_STREQ(g_szTextEntry, "axc");
  Type(VK_F1);  // not a key of the field
  Type(VK_DELETE);
  EXPECT_STREQ(g_szTextEntry, "ax");
  EXPECT_STREQ(Element(ELEMENT_TEXTENTRY_LABEL).m_szText, "ax");
  // The caret stands right of the character under the cursor (here the end).
  EXPECT_FLOAT_EQ(Element(ELEMENT_TEXTENTRY_CARET).m_fX,
                  100.0f + float(GetGlyphAdvance(1, 'a') + GetGlyphAdvance(1, 'x')));
  // Every key also reaches the hook.
  EXPECT_EQ(g_seen.size(), 14u);
}

TEST_F(TextEntryTest, CapsLockWithShiftGivesCapitals) {
  Open(nullptr, 10);
  // A null initial text opens as a single space with the cursor on it, so the first key typed
  // replaces that space.
  EXPECT_STREQ(g_szTextEntry, " ");
  EXPECT_EQ(g_nTextEntryCursor, 0);
  Type('A');  // overwrites the space
  Toggle(VK_CAPITAL);
  Type('B');
  Key(VK_SHIFT, true);
  // Shift and Caps Lock together still give a capital; they do not cancel each other out.
  Type('C');
  Toggle(VK_CAPITAL);
  Type('D');
  Key(VK_SHIFT, false);
  Type('E');
  Type('1');
  Type(VK_SPACE);
  EXPECT_STREQ(g_szTextEntry, "aBCDe1 ");
}

// The limit is held against the cursor, not the length. At cursor 3 of 3 the D is dropped; one
// step left, at cursor 2, it is inserted and the text grows to four characters.
TEST_F(TextEntryTest, TheMaximumStopsTypingAtTheCursorButInsertingCanGrowTheText) {
  Open("abc", 3);
  Type('D');
  EXPECT_STREQ(g_szTextEntry, "abc");
  Type(VK_LEFT);
  Toggle(VK_INSERT);
  Type('D');
  Toggle(VK_INSERT);
  EXPECT_STREQ(g_szTextEntry, "abdc");
}

TEST_F(TextEntryTest, EnterTakesTheTextAndEscGivesItBackWithTheHookToldFirst) {
  SpritePrintText(7, 0, 0, 1, "button", 0);
  Open("name", 10);
  // While the field is open the other elements cannot be clicked; closing it gives element 7 its
  // clicks back.
  EXPECT_EQ(Element(7).m_bClickable, 0);
  Type('S');
  Type(VK_ESCAPE);
  EXPECT_STREQ(target_, "name");
  EXPECT_STREQ(g_szTextEntry, "name");
  EXPECT_EQ(g_bTextEntryActive, 0);
  EXPECT_EQ(Element(7).m_bClickable, 1);
  EXPECT_EQ(Element(ELEMENT_TEXTENTRY_CARET).m_bVisible, 0);
  // WM_TEXTENTRYDONE with 27, then the key-down and key-up of Esc.
  ASSERT_GE(g_seen.size(), 3u);
  // Counted from the end because the earlier typing is in the log too. The field closes while the
  // Esc key-down is being handled, so its own message comes before that key-down.
  const size_t n = g_seen.size();
  EXPECT_EQ(g_seen[n - 3].code, UINT(WM_TEXTENTRYDONE));
  EXPECT_EQ(g_seen[n - 3].param, DWORD(VK_ESCAPE));
  EXPECT_EQ(g_seen[n - 2].code, UINT(WM_KEYDOWN));
  EXPECT_EQ(g_seen[n - 1].code, UINT(WM_KEYUP));

  Open("name", 10);
  Type('S');
  Type(VK_RETURN);
  EXPECT_STREQ(target_, "names");
  EXPECT_EQ(g_seen[g_seen.size() - 3].param, DWORD(VK_RETURN));
}

TEST_F(TextEntryTest, AMaximumOf500OpensNothingAndSetScreenDropsAnOpenField) {
  // Called directly, since Open itself requires the field to become active.
  OpenTextEntry(0, 0, 1, "x", 500, target_);
  EXPECT_EQ(g_bTextEntryActive, 0);
  Open("x", 5);
  SetScreen(11);
  EXPECT_EQ(g_bTextEntryActive, 0);
}

// ---------------------------------------------------------------------------------------
// The fade overlay

float FadeAlpha() {
  const auto* vb = static_cast<rec::VertexBuffer*>(g_pFadeVB);
  // The alpha is the top byte of the colour, read from the first vertex only. The tests call
  // DrawFade before each reading so that the buffer is up to date.
  return float(reinterpret_cast<const ScreenVertex*>(vb->bytes.data())[0].colour >> 24);
}

TEST_F(ScreensTest, AFallingFadeClearsLinearlyAndEndsAfterItsDuration) {
  CreateFadeQuad();
  ASSERT_NE(g_pFadeVB, nullptr);
  StartFadeIn(0.0001f, 2.0f);
  struct Step {
    float delta;
    float alphaAfter;
    bool running;
  };
  DrawFade();
  EXPECT_NEAR(FadeAlpha(), 255.0f, 0.5f);
  // Of two seconds, 1.5 remain after the first step: 255 * 1.5 / 2 is about 191. A step of 0
  // changes nothing, 0.5 seconds left give about 64, and the last 0.6 runs past the end and stops
  // the fade.
  for (const Step& s : {Step{0.5f, 191, true}, Step{0.0f, 191, true}, Step{1.0f, 64, true}, Step{0.6f, 0, false}}) {
    g_GameApp.m_fFrameDelta = s.delta;
    UpdateFadeTimer();
    EXPECT_EQ(g_fFadeTime > 0.0f, s.running) << s.delta;
    if (s.running) {
      DrawFade();
      EXPECT_NEAR(FadeAlpha(), s.alphaAfter, 1.0f) << s.delta;
    }
  }
  StartFadeIn(0.0f, 1.0f);  // a start at 0 runs nothing
  EXPECT_FALSE(g_fFadeTime > 0.0f);

  // A rising fade ends fully covered, then vanishes.
  StartFadeOut(0.0001f, 1.0f);
  // 0.99 of one second gives 255 * 0.99, about 252; the further 0.02 passes the end and sets the
  // time to exactly 0.
  g_GameApp.m_fFrameDelta = 0.99f;
  UpdateFadeTimer();
  DrawFade();
  EXPECT_NEAR(FadeAlpha(), 252.0f, 1.0f);
  g_GameApp.m_fFrameDelta = 0.02f;
  UpdateFadeTimer();
  EXPECT_EQ(g_fFadeTime, 0.0f);
  ReleaseFadeQuad();
}

TEST_F(ScreensTest, ADeviceResetEndsTheFadeAndRestoresTheFullScreenRectangle) {
  CreateFadeQuad();
  // A smaller rectangle, so that the return to the full screen shows; vertex 4 is the lower right
  // corner, with its x at the right edge of 500.
  SetFadeQuadRect(300, 400, 500, 500);
  StartFadeIn(0.0001f, 3.0f);
  const ScreenVertex* v = reinterpret_cast<const ScreenVertex*>(static_cast<rec::VertexBuffer*>(g_pFadeVB)->bytes.data());
  EXPECT_FLOAT_EQ(v[4].x, 500.0f);
  // Releasing and creating the quad again plays the part of the reset. The vertex pointer must be
  // fetched anew afterwards, as the old one belongs to the released buffer.
  ReleaseFadeQuad();
  CreateFadeQuad();
  EXPECT_EQ(g_fFadeTime, 0.0f);
  v = reinterpret_cast<const ScreenVertex*>(static_cast<rec::VertexBuffer*>(g_pFadeVB)->bytes.data());
  // Two triangles that share the diagonal from the upper left to the lower right corner of the 800
  // by 600 screen.
  const float want[6][2] = {{0, 0}, {800, 0}, {800, 600}, {0, 0}, {800, 600}, {0, 600}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(v[i].x, want[i][0]);
    EXPECT_FLOAT_EQ(v[i].y, want[i][1]);
    EXPECT_FLOAT_EQ(v[i].z, 0.0f);
  }
  ReleaseFadeQuad();
}

}  // namespace
