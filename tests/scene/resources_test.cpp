// The resource-list loader: line ends, the two passes' counters, slots after a failure.
#include <gmock/gmock.h>

#include "scene_fixture.h"

namespace {

class ResourceListTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    WriteTestFile("xdata\\dummy.x", QuadX());
    WriteTestFile("a.x", QuadX());
    WriteTestFile("b.x", QuadX());
  }
  // The loading screen's order: both lists counted, then both loaded.
  void LoadLists(const std::string& meshes, const std::string& textures) {
    WriteTestFile("level\\e_mesh.txt", meshes);
    WriteTestFile("level\\e_tex.txt", textures);
    LoadBothLists();
  }
  // Loaded meshes fill the pool from slot 0 without gaps, so the names come back in loading order.
  std::vector<std::string> Slots() {
    std::vector<std::string> names;
    for (int i = 0; i < g_GameApp.m_nMeshesLoaded; ++i) names.push_back(g_GameApp.m_apMeshes[i]->m_szName);
    return names;
  }
};

// A carriage return is what ends a name. Line feeds are skipped, so "a.x\nb.tga\n" holds no
// finished name at all.
TEST_F(ResourceListTest, LineEndsAndNames) {
  using V = std::vector<std::string>;
  const struct {
    const char* what;
    std::string list;
    // Each name counts twice, once for loading and once for its device copy, so two names make 4.
    int total;
    V slots;
  } cases[] = {
      {"CR LF line ends", "a.x\r\nb.tga\r\n", 4, V{"a.x", "b.tga"}},
      {"the last name without a line end is dropped", "a.x\r\nb.tga", 2, V{"a.x"}},
      {"line feeds alone end no name", "a.x\nb.tga\n", 0, V{}},
      {"blank lines between names", "a.x\r\n\r\n\r\nb.x\r", 4, V{"a.x", "b.x"}},
      {"capital X and a trailing blank are images", "a.X\rb.x \r", 4, V{"a.X", "b.x "}},
      {"a leading carriage return gives an empty image name", "\ra.x\r", 4, V{"", "a.x"}},
      {"one file named twice takes two slots", "a.x\rb.x\ra.x\r", 6, V{"a.x", "b.x", "a.x"}},
  };
  for (const auto& c : cases) {
    // The pool keeps its meshes between loads, so it is emptied before each case.
    FreePool();
    LoadLists(c.list, "");
    EXPECT_EQ(g_GameApp.m_nLoadItemsTotal, c.total) << c.what;
    EXPECT_EQ(Slots(), c.slots) << c.what;
    EXPECT_EQ(g_GameApp.m_bLoadingDone, 1) << c.what;
  }
  char name[] = "a.x";
  EXPECT_EQ(FindMesh(name), 0) << "after the last case: the lower of two equal names";
}

TEST_F(ResourceListTest, CountersAndSlotsAfterAFailure) {
  ::testing::internal::CaptureStderr();
  LoadLists("a.x\r\nmissing.x\r\nb.x\r\n", "t.tga\r\n");
  const std::string log = ::testing::internal::GetCapturedStderr();
  CGameApp& app = g_GameApp;
  // Four names at two items each. The total is fixed by the counting pass, before anyone knows
  // that missing.x will fail.
  EXPECT_EQ(app.m_nLoadItemsTotal, 8);
  EXPECT_EQ(Slots(), (std::vector<std::string>{"a.x", "b.x", "t.tga"})) << "b.x moves up into the failed slot";
  // Three loads and three device copies; the failed name's two items are never done.
  EXPECT_EQ(app.m_nLoadItemsDone, 6);
  EXPECT_EQ(app.m_nListsPending, 0);
  // Loading ends when no list is pending, not when done reaches the total: here it ends at 6 of 8.
  EXPECT_EQ(app.m_bLoadingDone, 1);
  EXPECT_THAT(log, ::testing::HasSubstr("missing.x"));
  EXPECT_NE(app.m_apMeshes[0]->m_pDeviceMesh, nullptr) << "device copies made after the last list";
  EXPECT_EQ(app.m_apMeshes[2]->m_ppTextures[0], nullptr) << "an unreadable image still takes its slot";
}

TEST_F(ResourceListTest, AnUnreadableListStillEndsTheLoading) {
  CGameApp& app = g_GameApp;
  WriteTestFile("level\\e_mesh.txt", "a.x\r\n");
  // LoadResourceList is called directly, so the test sets the counters itself. Each call takes one
  // list off the 2 pending, and the second must do so even though it fails.
  app.m_nListsPending = 2;
  app.m_bLoadingDone = 0;
  app.m_nLoadItemsDone = 0;
  app.m_nMeshesLoaded = 0;
  EXPECT_EQ(LoadResourceList("level\\e_mesh.txt", 0), 0);
  EXPECT_EQ(LoadResourceList("level\\none.txt", 0), APPERR_MEDIA_MISSING);
  EXPECT_EQ(app.m_bLoadingDone, 1);
  // One load and one device copy. The copies wait for the last list, so they are made during the
  // failing call.
  EXPECT_EQ(app.m_nLoadItemsDone, 2) << "the mesh of the readable list still gets its device copy";
}

TEST_F(ResourceListTest, LowResolutionRuleRenamesTexturesOnly) {
  // With the option on, the eighth character of a texture's name becomes '2', turning "textures"
  // into "texture2". The length stays the same, so this can be done in place.
  SceneOptions().m_bLowResTextures = 1;
  LoadLists("a.x\r\n", "textures\\p.tga\r\ntex.tga\r\n");
  EXPECT_EQ(Slots(), (std::vector<std::string>{"a.x", "texture2\\p.tga", "tex.tga"})) << "seven characters stay";
  // Must be a writable array, since FindMesh applies the same renaming to the buffer it is given.
  char name[] = "textures\\p.tga";
  EXPECT_EQ(FindMesh(name), 1);
  EXPECT_STREQ(name, "texture2\\p.tga") << "the caller's buffer is changed";
  SceneOptions().m_bLowResTextures = 0;
  char other[] = "textures\\p.tga";
  // With the option off the name is looked up as written, but the slot still holds the renamed
  // one.
  EXPECT_EQ(FindMesh(other), MAX_MESHES);
}

TEST_F(ResourceListTest, PoolLookupAndFreeing) {
  LoadLists("a.x\r\n", "");
  char never[] = "CD3DFile_Mesh", none[] = "none.x", a[] = "a.x";
  // Slots that were never loaded carry the class name, and a.x has taken slot 0, so the first
  // match is 1.
  EXPECT_EQ(FindMesh(never), 1) << "the first slot never loaded";
  EXPECT_EQ(FindMesh(none), MAX_MESHES);
  g_GameApp.FreeAllMeshes();
  // Finding a name therefore doesn't prove that the mesh can be used: drawing it or applying its
  // material returns E_FAIL after the pool is freed.
  EXPECT_EQ(FindMesh(a), 0) << "a freed mesh keeps its name";
  EXPECT_EQ(g_GameApp.m_apMeshes[0]->DrawFirstSubset(), E_FAIL);
  EXPECT_EQ(g_GameApp.m_apMeshes[0]->ApplyMaterial(spy_), E_FAIL);
  EXPECT_EQ(g_GameApp.m_nMeshesLoaded, 0);
}

}  // namespace
