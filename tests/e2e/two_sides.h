// What the tests share that run the real program twice, a host and a guest, each a process
// of its own: the steps on the session set-up's dialogs (the connect wizard's and the
// staging dialog, driven through the dialog layer's model), and the logs in a folder both
// share, to which each side writes the steps it took, so that one side can wait for the
// other and a failing run shows where each stood.
#pragma once

#include "program_run.h"

#include <fstream>
#include <string>
#include <vector>

#include "NetStage.h"
#include "multi.h"
#include "netconnect.h"
#include "win32/user_hooks.h"

namespace e2e {

inline constexpr const char* kSideRoleVariable = "GAME_E2E_SIDE_ROLE";
inline constexpr const char* kSideLogVariable = "GAME_E2E_SIDE_LOGS";

// ---- the two sides' logs -------------------------------------------------------------

inline std::string SideLogPath(const std::string& role) {
  return std::string(std::getenv(kSideLogVariable)) + "/" + role + ".log";
}

inline std::vector<std::string> ReadLog(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::string LastLine(const std::string& path) {
  std::vector<std::string> lines = ReadLog(path);
  return lines.empty() ? "(nothing)" : lines.back();
}

inline bool OtherSideTook(const std::string& role, const std::string& step) {
  for (const std::string& line : ReadLog(SideLogPath(role)))
    if (line == step) return true;
  return false;
}

// ---- the dialogs ---------------------------------------------------------------------

inline std::string Caption(HWND h) {
  char text[512] = {};
  GetWindowTextA(h, text, sizeof(text));
  return text;
}

// The dialog in front: the one that has the focus, or the active window.
inline HWND FrontDialog() {
  HWND dlg = GetFocus();
  if (dlg && (GetWindowLongA(dlg, GWL_STYLE) & WS_CHILD)) dlg = GetParent(dlg);
  return dlg ? dlg : GetActiveWindow();
}

inline bool DialogIs(HWND dlg, const std::string& tail) {
  const std::string caption = dlg ? Caption(dlg) : "";
  return caption.size() >= tail.size() && caption.compare(caption.size() - tail.size(), tail.size(), tail) == 0;
}

inline std::string ItemText(HWND dlg, int list, int index) {
  LRESULT n = SendDlgItemMessageA(dlg, list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n < 0) return "";
  std::string text(static_cast<size_t>(n), '\0');
  SendDlgItemMessageA(dlg, list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  return text;
}

inline std::string ControlText(HWND dlg, int id) {
  char text[MAX_PATH] = {};
  GetDlgItemTextA(dlg, id, text, sizeof text);
  return text;
}

inline bool Enabled(HWND dlg, int id) { return IsWindowEnabled(GetDlgItem(dlg, id)) != FALSE; }

// Posted, not sent: a command that opens another modal dialog then runs in the dialog's
// own loop, where the ticks go on.
inline void Post(HWND dlg, int id) {
  PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

// A step on the dialog whose caption ends with `tail`, once `ready` holds for it.
inline Step OnDialog(const char* name, const char* tail, std::function<bool(HWND)> ready,
                     std::function<void(HWND)> act, int limitTicks = 600) {
  return Step{name, 1,
              [=] {
                HWND dlg = FrontDialog();
                return DialogIs(dlg, tail) && (!ready || ready(dlg));
              },
              [=] { act(FrontDialog()); }, limitTicks};
}

// The staging dialog is shown and this side's Ready box in `slot` may be checked.
inline bool StageShown(HWND dlg, int slot) { return IsWindowVisible(dlg) && Enabled(dlg, IDC_STAGE_READY + slot); }

// ---- the scripts ---------------------------------------------------------------------

// Both sides alike, from the logo to the set-up's first dialog, which takes the player's name.
inline std::vector<Step> ToTheSetup(const char* playerName) {
  return {
      {"intro", 5, [] { return OnScreen(SCREEN_INTRO); }, [] { ReleaseKey(VK_RETURN); }},
      {"title", 2, [] { return g_nIntroPhase == 1; }, [] { ReleaseKey(VK_RETURN); }},
      {"start menu", 2, [] { return OnScreen(SCREEN_STARTMENU); },
       [] {
         EXPECT_EQ(Text(71), "Start Game - Two Computers");
         ClickElement(71);
       }},
      {"loading", 1, [] { return OnScreen(SCREEN_LOADING); }, [] { EXPECT_TRUE(g_bTwoComputers); }},
      OnDialog("provider dialog", "Multiplayer Connect", nullptr,
               [=](HWND dlg) {
                 EXPECT_EQ(ControlText(dlg, IDC_PLAYER_NAME_EDIT), "Player");
                 SetDlgItemTextA(dlg, IDC_PLAYER_NAME_EDIT, playerName);
                 Post(dlg, IDOK);
               }),
  };
}

// The games dialog, once it has taken over from the provider dialog.
inline Step OnGamesDialog(std::function<void(HWND)> act) {
  return OnDialog(
      "games dialog", "Multiplayer Games", [](HWND dlg) { return IsWindowEnabled(dlg) != FALSE; }, act);
}

// The host's game, created from the games dialog under the name the dialog offers.
inline void CreateTheGame(std::vector<Step>& s, const std::string& session) {
  s.push_back(OnGamesDialog([](HWND dlg) { Post(dlg, IDC_CREATE); }));
  s.push_back(OnDialog("create game", "Create Game", nullptr, [=](HWND dlg) {
    EXPECT_EQ(ControlText(dlg, IDC_EDIT_SESSION_NAME), session);
    Post(dlg, IDOK);
  }));
}

// The guest's search from the games dialog, and its join once the host's game `session`
// is listed, alone and with one of its two places taken; `whenListed` checks more then.
inline void SearchAndJoin(std::vector<Step>& s, const std::string& session, int limitTicks,
                          std::function<void()> whenListed = {}) {
  s.push_back(OnGamesDialog([](HWND dlg) {
    CheckDlgButton(dlg, IDC_SEARCH_CHECK, BST_CHECKED);  // as a click leaves it
    Post(dlg, IDC_SEARCH_CHECK);
  }));
  s.push_back(OnDialog(
      "the host's game listed", "Multiplayer Games",
      [=](HWND dlg) { return ItemText(dlg, IDC_GAMES_LIST, 0).rfind(session + " (1/2)", 0) == 0; },
      [=](HWND dlg) {
        EXPECT_EQ(SendDlgItemMessageA(dlg, IDC_GAMES_LIST, LB_GETCOUNT, 0, 0), 1);
        if (whenListed) whenListed();
        Post(dlg, IDC_JOIN);
      },
      limitTicks));
}

// Both sides alike, from the start menu out.
inline void QuitFromTheStartMenu(std::vector<Step>& s) {
  s.push_back({"start menu again", 2, [] { return OnScreen(SCREEN_STARTMENU); },
               [] {
                 EXPECT_FALSE(g_bSessionActive);
                 ClickElement(74);
               }});
  s.push_back({"quit popup", 2, [] { return g_pfnMessageHook == ConfirmPopupMessage; },
               [] {
                 ClickElement(1962);
                 Finish();
               }});
}

// ---- one side, and the test that starts both -------------------------------------------

// Runs this side's script, paced so that the virtual time never runs ahead of the real
// time in which the network layer searches and notices a lost peer, writing its steps to
// its log. A set-up that gets stuck is left through its dialogs' cancel, so that the
// program can close; every message box the program shows is a failure.
inline void RunSide(const std::string& role, std::vector<Step> script) {
  g_script = std::move(script);
  g_tickPace = std::chrono::milliseconds(40);
  const std::string log = SideLogPath(role);
  g_onStep = [log](const std::string& step) { std::ofstream(log, std::ios::app) << step << "\n"; };
  g_onStuck = [] {
    HWND dlg = FrontDialog();
    if (!dlg || dlg == g_GameApp.m_hMainWnd) return;
    ADD_FAILURE() << "in front: \"" << Caption(dlg) << "\", first game: \"" << ItemText(dlg, IDC_GAMES_LIST, 0)
                  << "\", status: \"" << ControlText(dlg, IDC_STAGE_STATUS) << "\"";
    Post(dlg, IDCANCEL);
  };
  user_hooks::RecordMessageBoxes(true);
  RunProgram();
  for (const auto& box : user_hooks::MessageBoxCalls()) ADD_FAILURE() << box.caption << ": " << box.text;
}

// A side to start: its role, its extra variables and the network namespace it runs in
// (empty: this process's own).
struct SideToStart {
  std::string role;
  std::map<std::string, std::string> variables;
  std::string networkNamespace;
};

// Starts each side as a child running `test`, in a run directory of its own with settings
// and lobby sockets of its own, as on two computers, and waits for all of them: each must
// end by itself within `limit`, and once one has ended the others get `grace`; a side
// still running then is killed. Each must end well, its script run to the end. The logs'
// folder is kept when the test failed.
inline void RunSides(const std::string& test, const std::vector<SideToStart>& sides, std::chrono::seconds limit,
                     std::chrono::seconds grace) {
  char pattern[] = "/tmp/game-e2e-sides-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const std::string logs = pattern;
  std::map<std::string, pid_t> children;
  std::vector<std::string> runDirs;
  for (const SideToStart& side : sides) {
    const std::string runDir = MakeRunDirectory();
    if (runDir.empty()) {
      ADD_FAILURE() << "no run directory for " << side.role;
      break;
    }
    runDirs.push_back(runDir);
    fs::create_directories(runDir + "/config");
    fs::create_directories(runDir + "/runtime");
    fs::permissions(runDir + "/runtime", fs::perms::owner_all);
    unsetenv("DPLAY8_LOBBY_SOCKET");
    std::map<std::string, std::string> variables = side.variables;
    variables[kSideRoleVariable] = side.role;
    variables[kSideLogVariable] = logs;
    variables["XDG_CONFIG_HOME"] = runDir + "/config";
    variables["XDG_RUNTIME_DIR"] = runDir + "/runtime";
    const pid_t pid = StartChild(runDir, test, variables, {}, side.networkNamespace);
    if (pid <= 0) {
      ADD_FAILURE() << "could not start " << side.role;
      break;
    }
    children[side.role] = pid;
  }

  std::map<std::string, int> codes;
  const auto start = std::chrono::steady_clock::now();
  auto firstEnd = std::chrono::steady_clock::time_point::max();
  while (codes.size() < children.size()) {
    for (const auto& [role, pid] : children) {
      if (codes.count(role)) continue;
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        codes[role] = ExitCode(status);
        firstEnd = std::min(firstEnd, std::chrono::steady_clock::now());
      }
    }
    const auto now = std::chrono::steady_clock::now();
    const bool givenUp = now - start > limit || (firstEnd != std::chrono::steady_clock::time_point::max() &&
                                                 now - firstEnd > grace);
    if (givenUp || children.size() < sides.size()) {
      for (const auto& [role, pid] : children) {
        if (codes.count(role)) continue;
        kill(pid, SIGKILL);
        codes[role] = WaitChild(pid);
        ADD_FAILURE() << role << " did not end; its last step: " << LastLine(logs + "/" + role + ".log");
      }
    }
    if (codes.size() < children.size()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const auto& [role, code] : codes) {
    EXPECT_EQ(code, 0) << role << " failed; its last step: " << LastLine(logs + "/" + role + ".log");
    EXPECT_EQ(LastLine(logs + "/" + role + ".log"), "quit popup") << role;
  }
  for (const std::string& runDir : runDirs) fs::remove_all(runDir);
  if (!::testing::Test::HasFailure()) fs::remove_all(logs);
}

}  // namespace e2e
