// The resource lists the loading screen reads and the four name lists the intro
// reads: carriage-return line ends, names that fit, files that exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::filesystem::path RunDir()
{
    // The runner names the run directory; without it, the one this build fills.
    const char* dir = std::getenv("GAME_RUN_DIR");
    return dir ? dir : CONTENT_RUN_DIR;
}

// The entries of a list whose every line must end with CR LF; a stray line feed,
// a missing last line end or an empty line is a failure.
std::vector<std::string> ReadCrLfList(const std::string& name)
{
    std::ifstream f(RunDir() / name, std::ios::binary);
    EXPECT_TRUE(f.good()) << name << " is missing";
    const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::string> entries;
    size_t at = 0;
    while (at < data.size()) {
        const size_t cr = data.find("\r\n", at);
        if (cr == std::string::npos) {
            ADD_FAILURE() << name << ": the last entry has no CR LF: " << data.substr(at);
            break;
        }
        const std::string entry = data.substr(at, cr - at);
        EXPECT_FALSE(entry.empty()) << name << ": empty line";
        EXPECT_EQ(entry.find_first_of("\r\n"), std::string::npos) << name << ": stray line end in " << entry;
        entries.push_back(entry);
        at = cr + 2;
    }
    return entries;
}

std::filesystem::path RunPath(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return RunDir() / name;
}

}  // namespace

TEST(TextLists, ResourceListsNameEverythingTheMatchLooksUpAndItExists)
{
    const std::vector<std::string> meshes = ReadCrLfList("level/e_mesh.txt");
    const std::vector<std::string> images = ReadCrLfList("level/e_tex.txt");
    // A name ending in a lower-case x loads as a mesh, anything else as an image.
    for (const auto& m : meshes) EXPECT_EQ(m.back(), 'x') << m;
    for (const auto& t : images) EXPECT_NE(t.back(), 'x') << t;

    const char* const kLookedUp[] = {
        "xdata\\table.x",        "xdata\\mallet.x",      "xdata\\puck.x",        "xdata\\squarebl.x",
        "xdata\\squarec.x",      "textures\\table.jpg",  "textures\\mallet.jpg", "textures\\mallet2.jpg",
        "textures\\puck.jpg",    "textures\\sb1.jpg",    "textures\\sb2.jpg",    "textures\\sb3.jpg",
        "textures\\sb4.jpg",     "textures\\sbfloor.jpg", "textures\\sbroof.jpg", "textures\\sshadow.tga",
        "textures\\slogo.tga",
    };
    for (const char* name : kLookedUp) {
        const bool listed = std::count(meshes.begin(), meshes.end(), name) + std::count(images.begin(), images.end(), name);
        EXPECT_TRUE(listed) << name << " is in neither list";
    }
    for (const auto* list : {&meshes, &images})
        for (const auto& name : *list) {
            EXPECT_LT(name.size(), 260u);
            EXPECT_TRUE(std::filesystem::is_regular_file(RunPath(name))) << name << " is not in the run directory";
        }
    // Every textured quad is built on this mesh.
    EXPECT_TRUE(std::filesystem::is_regular_file(RunPath("xdata\\dummy.x")));
}

TEST(TextLists, NameListsFitTheirEntries)
{
    const struct {
        const char* file;
        size_t width;  // entry bytes with the terminator
    } lists[] = {{"level/pNames.txt", 10}, {"level/rNames.txt", 20}, {"level/hNames.txt", 18}, {"level/jNames.txt", 40}};
    for (const auto& l : lists) {
        SCOPED_TRACE(l.file);
        const std::vector<std::string> names = ReadCrLfList(l.file);
        EXPECT_GE(names.size(), 4u);
        for (const auto& n : names) {
            EXPECT_LE(n.size(), l.width - 1) << n << " would be cut";
            for (unsigned char c : n) EXPECT_TRUE(c >= 32 && c < 127) << n;
        }
    }
}
