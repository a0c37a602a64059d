// Two runs of the generator write the same bytes.
#include "readers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <map>

using namespace content_test;

namespace {

// Keys are paths relative to dir, so that trees in different places compare by name. Folders are
// not recorded, only regular files.
std::map<std::string, std::vector<uint8_t>> Files(const std::filesystem::path& dir)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), dir).string()] = ReadBytes(e.path());
    return files;
}

} // namespace

TEST(ContentGenerator, TwoRunsWriteIdenticalFiles)
{
    // The process id keeps simultaneous test runs out of each other's folders; the removal clears
    // leftovers under the same id.
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("content_gen_twice_" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    const std::filesystem::path a = base / "a", b = base / "b";
    for (const auto& dir : {a, b}) {
        // The quotes keep paths with spaces in one piece in the shell.
        const std::string cmd = std::string("\"") + CONTENT_GEN_PATH + "\" \"" + dir.string() + "\"";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    const auto fa = Files(a), fb = Files(b);
    // Keeps two empty or nearly empty outputs from passing as identical.
    EXPECT_GT(fa.size(), 20u);
    ASSERT_EQ(fa.size(), fb.size());
    for (const auto& [name, bytes] : fa) {
        // Checked before at(), which throws on a missing name. Together with the equal sizes it
        // proves that both sets of names match.
        ASSERT_TRUE(fb.count(name)) << name;
        EXPECT_TRUE(bytes == fb.at(name)) << name << " differs between two runs";
    }
    // The run directory holds what the generator writes.
    for (const auto& [name, bytes] : fa)
        EXPECT_TRUE(ReadBytes(RunDir() / name) == bytes) << name << " in the run directory is stale";
    // A failed ASSERT returns earlier and leaves both trees on disk.
    std::filesystem::remove_all(base);
}

TEST(ContentGenerator, RefusesAMissingRunDirectoryArgument)
{
    const std::string cmd = std::string("\"") + CONTENT_GEN_PATH + "\" >/dev/null 2>&1";
    EXPECT_NE(std::system(cmd.c_str()), 0);
}
