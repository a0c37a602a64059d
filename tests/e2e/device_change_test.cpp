// The real program keeps what a screen shows through every kind of device change: the
// logo's falling blocks, the start menu with a highlighted item, the options screen with
// changes not yet saved and a running match are read back before Alt+Enter, after
// Alt+Enter twice (to full screen and back) and after a change of device through "Select
// Device", and the three read-backs are the same picture. The frame hook of the logo and
// of the match is held while they are compared, so that nothing animates; the start menu
// and the options screen do not animate once the title's fade is over, and in a window no
// pointer is drawn into the frame. Screenshots of every state go to GAME_E2E_SHOTS.
#include "program_run.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "frontend/options.h"
#include "match/matchinternal.h"

using namespace e2e;

namespace {

constexpr const char* kPhaseVariable = "GAME_E2E_DEVICE_PHASE";

struct Frame {
  std::vector<uint8_t> rgba;
  UINT width = 0, height = 0;
};

Frame ReadFrame() {
  Frame f;
  EXPECT_TRUE(D3D8Hook_ReadPresentedFrame(g_GameApp.m_pDevice, f.rgba, &f.width, &f.height));
  return f;
}

// Two read-backs are the same picture when every channel of every pixel is within 2 of
// the other's (the same renderer draws the same pixels; the allowance covers a driver that
// rounds a blend differently on a new device).
void ExpectSamePicture(const Frame& before, const Frame& after, const std::string& what) {
  ASSERT_EQ(after.width, before.width) << what;
  ASSERT_EQ(after.height, before.height) << what;
  ASSERT_EQ(after.rgba.size(), before.rgba.size()) << what;
  int maxDiff = 0;
  size_t differing = 0;
  for (size_t i = 0; i < before.rgba.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(before.rgba[i + c]) - int(after.rgba[i + c])));
    maxDiff = std::max(maxDiff, d);
    if (d > 2) ++differing;
  }
  EXPECT_EQ(differing, 0u) << what << ": " << differing << " pixels differ, by up to " << maxDiff;
}

// A read-back that shows something: pictures and texts give many colours, an empty or
// flat screen very few.
size_t Colours(const Frame& f) {
  std::vector<uint32_t> seen;
  for (size_t i = 0; i < f.rgba.size() && seen.size() < 64; i += 4 * 7) {
    uint32_t c = uint32_t(f.rgba[i]) << 16 | uint32_t(f.rgba[i + 1]) << 8 | f.rgba[i + 2];
    if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
  }
  return seen.size();
}

// The command that Ctrl+F2 gives. Posted as such: the releases of Ctrl and F2 would
// reach the screen (the logo moves on at any key release).
void ChangeDeviceCommand() { PostMessageA(g_GameApp.m_hMainWnd, WM_COMMAND, IDM_CHANGEDEVICE, 0); }

// The dialog in front: the one that has the focus, or the active window.
HWND SelectDeviceDialog() {
  HWND dlg = GetFocus();
  if (dlg && (GetWindowLongA(dlg, GWL_STYLE) & WS_CHILD)) dlg = GetParent(dlg);
  if (!dlg) dlg = GetActiveWindow();
  if (!dlg || dlg == g_GameApp.m_hMainWnd) return nullptr;
  char caption[64] = {};
  GetWindowTextA(dlg, caption, sizeof caption);
  return std::strcmp(caption, "Select Device") == 0 ? dlg : nullptr;
}

D3DDEVTYPE DeviceType() { return static_cast<D3DDEVTYPE>(g_GameApp.m_DeviceCaps.DeviceType); }

inline Frame g_before;
inline D3DDEVTYPE g_typeBefore;

// The steps that take the current screen through the three states and compare them.
// `check` runs at each comparison and tests what the screen holds beyond its picture.
void AddDeviceChanges(const std::string& screen, std::function<void()> check) {
  auto name = [screen](const char* what) {
    static std::deque<std::string> names;  // the steps keep the pointers
    names.push_back(screen + ": " + what);
    return names.back().c_str();
  };
  g_script.push_back({name("before"), 3, nullptr, [screen] {
                        g_before = ReadFrame();
                        EXPECT_GT(Colours(g_before), 20u) << screen;
                        Shot(screen + "-1-before");
                        PressAltEnter();
                      }});
  g_script.push_back({name("full screen"), 3, [] { return !g_GameApp.m_bWindowedMode; }, [screen] {
                        Shot(screen + "-2-full-screen");
                        PressAltEnter();
                      }});
  g_script.push_back({name("after Alt+Enter twice"), 3, [] { return g_GameApp.m_bWindowedMode != 0; },
                      [screen, check] {
                        ExpectSamePicture(g_before, ReadFrame(), screen + " after Alt+Enter twice");
                        check();
                        Shot(screen + "-3-after-alt-enter-twice");
                        g_typeBefore = DeviceType();
                        ChangeDeviceCommand();
                      }});
  g_script.push_back({name("Select Device"), 1, [] { return SelectDeviceDialog() != nullptr; }, [] {
                        // The other device of the adapter: reference after hardware, and back.
                        HWND dlg = SelectDeviceDialog();
                        const LRESULT current = SendDlgItemMessageA(dlg, IDC_DEVICE_COMBO, CB_GETCURSEL, 0, 0);
                        SendDlgItemMessageA(dlg, IDC_DEVICE_COMBO, CB_SETCURSEL, current == 0 ? 1 : 0, 0);
                        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDC_DEVICE_COMBO, CBN_SELENDOK),
                                     reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDC_DEVICE_COMBO)));
                        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                                     reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDOK)));
                      }});
  g_script.push_back({name("after Select Device"), 3,
                      [] { return DeviceType() != g_typeBefore && g_GameApp.m_bRenderReady; },
                      [screen, check] {
                        EXPECT_TRUE(g_GameApp.m_bWindowedMode);
                        ExpectSamePicture(g_before, ReadFrame(), screen + " after Select Device");
                        check();
                        Shot(screen + "-4-after-select-device");
                      }});
}

// What the match holds besides its picture.
struct MatchState {
  int score[2];
  float shotClock, matchTime;
  D3DXVECTOR3 mallet[2], puck;
  std::string texts[4];
};
inline MatchState g_match;
inline FrameHook g_pfnHeldFrameHook;

MatchState ReadMatch() {
  MatchState m{};
  for (int side = 0; side < 2; ++side) {
    m.score[side] = g_nScore[side];
    if (const CSceneObject* o = MatchObject(g_nMalletObject[side])) m.mallet[side] = o->m_vPosition;
  }
  if (const CSceneObject* o = MatchObject(g_nPuckObject)) m.puck = o->m_vPosition;
  m.shotClock = g_fShotClock;
  m.matchTime = g_fMatchTime;
  const int ids[4] = {10, 11, 20, 21};
  for (int i = 0; i < 4; ++i) m.texts[i] = Text(ids[i]);
  return m;
}

void ExpectMatchAsHeld() {
  const MatchState now = ReadMatch();
  for (int side = 0; side < 2; ++side) {
    EXPECT_EQ(now.score[side], g_match.score[side]);
    EXPECT_EQ(now.mallet[side], g_match.mallet[side]) << "mallet " << side;
  }
  EXPECT_EQ(now.puck, g_match.puck);
  EXPECT_EQ(now.shotClock, g_match.shotClock);
  EXPECT_EQ(now.matchTime, g_match.matchTime);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(now.texts[i], g_match.texts[i]);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_MATCH);
  EXPECT_TRUE(g_bScene3D);
}

// Holds the current screen's frame hook, so that nothing it moves moves.
void HoldFrameHook() {
  g_pfnHeldFrameHook = g_pfnFrameHook;
  g_pfnFrameHook = DefaultFrameHook;
}
void ReleaseFrameHook() { g_pfnFrameHook = g_pfnHeldFrameHook; }

void Script() {
  g_script = {
      {"logo under way", 5, [] { return OnScreen(SCREEN_INTRO) && g_fIntroTime > 3; }, [] { HoldFrameHook(); }},
  };
  // The logo's meshes and texture are the intro's own, read into the mesh pool.
  AddDeviceChanges("logo", [] {
    EXPECT_EQ(g_nIntroPhase, 0);
    EXPECT_TRUE(g_bScene3D);
    EXPECT_EQ(g_GameApp.m_nMeshesLoaded, 3);
  });
  g_script.insert(g_script.end(), {
      {"logo goes on", 1, nullptr, [] { ReleaseFrameHook(); }},
      {"logo", 2, nullptr, [] { ReleaseKey(VK_SPACE); }},
      // The title's fade takes 5 s.
      {"title", 140, [] { return g_nIntroPhase == 1; }, [] { ClickAt({400, 300}); }},
      {"start menu", 3, [] { return OnScreen(SCREEN_STARTMENU); }, [] { MoveTo(Centre(70)); }},
  });
  AddDeviceChanges("start-menu", [] {
    EXPECT_EQ(g_nCurrentScreen, SCREEN_STARTMENU);
    EXPECT_EQ(GetCursor(), g_GameApp.m_hPointerCursor);
    EXPECT_EQ(g_GameApp.m_nCurrentCursor, 1);  // the hand also in full screen
    EXPECT_EQ(SpriteUnderMouse(), 70);
  });
  g_script.push_back({"to the options", 1, nullptr, [] { ClickElement(72); }});
  g_script.push_back({"volume", 3, [] { return OnScreen(SCREEN_OPTIONS); }, [] { ClickAt({480, 209}); }});
  g_script.push_back({"music", 2, nullptr, [] { ClickElement(209); }});
  AddDeviceChanges("options", [] {
    EXPECT_EQ(g_nCurrentScreen, SCREEN_OPTIONS);
    EXPECT_EQ(g_Options.m_nVolume, 50);
    EXPECT_EQ(g_Options.m_bMusic, 0);
    EXPECT_EQ(Text(209), GetText(304));
    EXPECT_FLOAT_EQ(g_GameApp.m_apSprites[323]->m_fX, 480.0f);
  });
  g_script.push_back({"options done", 1, nullptr, [] { ClickElement(220); }});
  g_script.push_back({"start a game", 3, [] { return OnScreen(SCREEN_STARTMENU); }, [] { ClickElement(70); }});
  g_script.push_back({"match details", 2, [] { return OnScreen(SCREEN_MATCHDETAILS); }, [] { ClickElement(200); }});
  g_script.push_back({"match under way", 40, [] { return OnScreen(SCREEN_MATCH); }, [] {
                        // Held while the device changes, so that the picture stands still.
                        HoldFrameHook();
                        g_match = ReadMatch();
                        EXPECT_GT(g_match.matchTime, 1.0f);
                      }});
  AddDeviceChanges("match", ExpectMatchAsHeld);
  g_script.push_back({"match goes on", 1, nullptr, [] { ReleaseFrameHook(); }});
  g_script.push_back({"match went on", 10, nullptr, [] {
                        EXPECT_GT(g_fMatchTime, g_match.matchTime);
                        ReleaseKey(VK_ESCAPE);
                      }});
  g_script.push_back({"quit", 3, [] { return OnScreen(SCREEN_STARTMENU); }, [] { ClickElement(74); }});
  g_script.push_back({"quit popup", 2, [] { return g_pfnMessageHook == ConfirmPopupMessage; }, [] {
                        ClickElement(1962);
                        Finish();
                      }});
}

}  // namespace

// One run of the program; only a process started by the test below runs it.
TEST(DeviceChangeRun, Phase) {
  if (!std::getenv(kPhaseVariable)) GTEST_SKIP() << "started by DeviceChange.KeepsEveryScreen";
  Script();
  RunProgram();
}

TEST(DeviceChange, AltEnterTwiceAndSelectDeviceKeepTheStartMenuTheOptionsAndAMatch) {
  const std::string runDir = MakeRunDirectory();
  ASSERT_FALSE(runDir.empty());
  std::ofstream(fs::path(runDir) / "dat" / "wincurs.dat");  // the hand and arrow cursors in the window
  // Every new device is a new OpenGL context; after a few, Mesa starts the thread of its
  // shader cache on disk, in whose presence the leak checker's tracer crashes at exit
  // (and the run would write the user's cache folder). The cache is not under test.
  EXPECT_EQ(WaitChild(StartChild(runDir, "DeviceChangeRun.Phase",
                                 {{kPhaseVariable, "1"}, {"MESA_SHADER_CACHE_DISABLE", "true"}})),
            0);
  fs::remove_all(runDir);
}
