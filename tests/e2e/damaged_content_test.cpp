// The real program with one content file damaged or missing: it starts, does what it
// does without the file, and quits with Alt+X, and its standard error names the file in
// exactly one line "Cannot read <path>: <reason>". Each case runs the program in a fresh
// process, in a run directory of its own where only that file differs.
#include "program_run.h"

#include <iterator>
#include <sstream>

#include "audio/sound.h"

using namespace e2e;

namespace {

constexpr const char* kCaseVariable = "GAME_E2E_DAMAGED";

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// How much of the file a case keeps; npos removes it.
using Cut = std::function<size_t(const std::string& bytes)>;

struct DamagedFile {
  const char* name;  // of the test case
  const char* file;  // in the run directory, with '/'
  Cut keep;          // null: the run directory is left whole
  bool playMatch;    // the file is read by the loading screen: go on to a match
  // What the game does without the file, checked at the last step.
  std::function<void()> check;
};

// Test names show the case by its name.
void PrintTo(const DamagedFile& c, std::ostream* out) { *out << c.name; }

size_t Removed(const std::string&) { return std::string::npos; }

// Inside the first name of a resource list: the list loses its end there.
size_t InsideFirstName(const std::string& bytes) {
  const size_t cr = bytes.find('\r');
  return cr == std::string::npos || cr < 4 ? 0 : cr - 3;
}

// Inside the twentieth quoted text of a language file.
size_t InsideATwentiethText(const std::string& bytes) {
  size_t at = 0;
  for (int quote = 0; quote < 39 && at != std::string::npos; ++quote) at = bytes.find('"', at + 1);
  return at == std::string::npos ? 0 : at + 2;
}

const CD3DFile_Mesh* PoolMesh(const char* name) {
  char copy[MAX_PATH];
  std::snprintf(copy, sizeof copy, "%s", name);
  const int index = FindMesh(copy);
  return index < MAX_MESHES ? GetMesh(index) : nullptr;
}

const std::vector<DamagedFile>& Cases() {
  static const std::vector<DamagedFile> cases = {
      {"Intact", "", nullptr, true,
       [] {
         const CD3DFile_Mesh* table = PoolMesh("textures\\table.jpg");
         ASSERT_NE(table, nullptr);
         EXPECT_NE(table->m_ppTextures[0], nullptr);
       }},
      {"FontTexture", "interface/Font1E.tga", [](const std::string&) { return size_t(4096); }, false,
       [] {
         EXPECT_EQ(g_GameApp.m_apFonts[0]->m_pTexture, nullptr);
         EXPECT_NE(g_GameApp.m_apFonts[1]->m_pTexture, nullptr);
       }},
      {"MeshList", "level/e_mesh.txt", Removed, true,
       [] {
         EXPECT_EQ(PoolMesh("xdata\\table.x"), nullptr);
         EXPECT_NE(PoolMesh("textures\\table.jpg"), nullptr);
       }},
      {"TextureList", "level/e_tex.txt", InsideFirstName, true,
       [] {
         EXPECT_EQ(PoolMesh("textures\\table.jpg"), nullptr);
         EXPECT_NE(PoolMesh("xdata\\table.x"), nullptr);
       }},
      {"LanguageFile", "english.txt", InsideATwentiethText, false,
       [] {
         EXPECT_NE(std::string(GetText(18)), "");
         EXPECT_EQ(std::string(GetText(342)), "");  // the options item is blank
       }},
      {"TableMesh", "xdata/table.x", [](const std::string&) { return size_t(3000); }, true,
       [] {
         EXPECT_EQ(PoolMesh("xdata\\table.x"), nullptr);
         EXPECT_NE(PoolMesh("xdata\\mallet.x"), nullptr);
       }},
      {"TableTexture", "textures/table.jpg", [](const std::string& bytes) { return bytes.size() / 2; }, true,
       [] {
         // The quad keeps its slot under the name, without a texture.
         const CD3DFile_Mesh* table = PoolMesh("textures\\table.jpg");
         ASSERT_NE(table, nullptr);
         EXPECT_EQ(table->m_ppTextures[0], nullptr);
       }},
      {"Sound", "wav/goalp.wav", Removed, false,
       [] {
         EXPECT_EQ(g_pSoundSegment[SOUND_GOAL], nullptr);
         EXPECT_NE(g_pSoundSegment[SOUND_HORN], nullptr);
       }},
  };
  return cases;
}

void QuitWithAltX() {
  user_hooks::InjectKey(VK_MENU, true);
  user_hooks::InjectKey('X', true);
  user_hooks::InjectKey('X', false);
  user_hooks::InjectKey(VK_MENU, false);
}

void Script(const DamagedFile& c) {
  g_script = {
      {"logo", 5, [] { return OnScreen(SCREEN_INTRO); }, [] { ReleaseKey(VK_SPACE); }},
      {"title", 2, [] { return g_nIntroPhase == 1; }, [] { ReleaseKey(VK_SPACE); }},
      {"start menu", 2, [] { return OnScreen(SCREEN_STARTMENU); },
       [&c] {
         if (c.playMatch) ClickElement(70);
       }},
  };
  if (c.playMatch) {
    g_script.push_back({"match details", 2, [] { return OnScreen(SCREEN_MATCHDETAILS); },
                        [] { ClickElement(200); }, 1500});
    g_script.push_back({"match", 25, [] { return OnScreen(SCREEN_MATCH); }, [] {}});
  }
  g_script.push_back({"quit", 1, nullptr, [&c] {
                        c.check();
                        Finish();
                        QuitWithAltX();
                      }});
}

// Replaces a linked folder of the run directory by one of its own, its files linked.
void MakeFolderPrivate(const fs::path& folder) {
  const fs::path target = fs::read_symlink(folder);
  fs::remove(folder);
  fs::create_directory(folder);
  for (const fs::directory_entry& entry : fs::directory_iterator(target))
    fs::create_symlink(entry.path(), folder / entry.path().filename());
}

// Damages the case's file in the run directory; the expected line ("" for none).
std::string Damage(const fs::path& runDir, const DamagedFile& c) {
  if (!c.keep) return "";
  const fs::path file = runDir / c.file;
  if (file.has_parent_path() && file.parent_path() != runDir) MakeFolderPrivate(file.parent_path());
  const std::string bytes = ReadBytes(file);
  const size_t keep = c.keep(bytes);
  fs::remove(file);
  if (keep == std::string::npos) return std::string("Cannot read ") + c.file + ": missing";
  EXPECT_GT(keep, 0u);
  EXPECT_LT(keep, bytes.size());
  std::ofstream(file, std::ios::binary) << bytes.substr(0, keep);
  return std::string("Cannot read ") + c.file + ": damaged at byte " + std::to_string(keep);
}

std::vector<std::string> FaultLines(const fs::path& errorFile) {
  std::istringstream in(ReadBytes(errorFile));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Cannot read ", 0) == 0) lines.push_back(line);
  return lines;
}

class DamagedContent : public testing::TestWithParam<DamagedFile> {};

}  // namespace

// One run of the program; only a process started by the test below runs it.
TEST(DamagedContentRun, Case) {
  const char* name = std::getenv(kCaseVariable);
  if (!name) GTEST_SKIP() << "started by DamagedContent.*";
  for (const DamagedFile& c : Cases())
    if (std::string(c.name) == name) Script(c);
  ASSERT_FALSE(g_script.empty()) << name;
  RunProgram();
}

TEST_P(DamagedContent, IsNamedOnceAndTheGameRunsAndQuits) {
  const DamagedFile& c = GetParam();
  const std::string runDir = MakeRunDirectory();
  ASSERT_FALSE(runDir.empty());
  const std::string expected = Damage(runDir, c);
  const fs::path errors = fs::path(runDir) / "stderr.txt";
  EXPECT_EQ(WaitChild(StartChild(runDir, "DamagedContentRun.Case", {{kCaseVariable, c.name}}, errors.string())), 0);
  const std::vector<std::string> lines = FaultLines(errors);
  if (expected.empty())
    EXPECT_TRUE(lines.empty()) << lines.front();
  else
    EXPECT_EQ(lines, std::vector<std::string>{expected});
  fs::remove_all(runDir);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedContent, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<DamagedFile>& info) { return std::string(info.param.name); });
