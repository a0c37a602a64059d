// Every generated picture exists with the size and depth the game assumes of it.
#include "readers.h"

#include <gtest/gtest.h>

using namespace content_test;

namespace {

// A power of two shares no bit with the number below it: 512 & 511 is 0, but 105 & 104 is 104. The
// test for n > 0 is needed because 0 would pass the bit test.
bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// What one file must look like when read back; name is relative to the run directory and depth is
// in bits per pixel.
struct PictureCase {
    const char* name;
    int width, height, depth;
    bool meshTexture; // drawn on a mesh: both sides must be powers of two
};

const PictureCase kPictures[] = {
    {"textures/table.jpg", 1024, 1024, 24, true},   {"textures/mallet.jpg", 256, 256, 24, true},
    {"textures/mallet2.jpg", 256, 256, 24, true},   {"textures/puck.jpg", 256, 256, 24, true},
    {"textures/sb1.jpg", 512, 512, 24, true},       {"textures/sb2.jpg", 512, 512, 24, true},
    {"textures/sb3.jpg", 512, 512, 24, true},       {"textures/sb4.jpg", 512, 512, 24, true},
    {"textures/sbfloor.jpg", 512, 512, 24, true},   {"textures/sbroof.jpg", 512, 512, 24, true},
    {"textures/blocktex.jpg", 512, 512, 24, true},  {"textures/sshadow.tga", 64, 64, 32, true},
    {"textures/slogo.tga", 105, 56, 32, false},     {"interface/title.jpg", 800, 600, 24, false},
    {"interface/loading.jpg", 800, 600, 24, false}, {"interface/plain.jpg", 800, 600, 24, false},
    {"interface/conf.tga", 512, 256, 32, false},    {"interface/controls.tga", 256, 256, 32, false},
    {"interface/cursor.tga", 32, 32, 32, false},    {"interface/cursor2.tga", 32, 32, 32, false},
    {"interface/Font1E.tga", 1024, 256, 32, false}, {"interface/Font1F.tga", 512, 256, 32, false},
    {"interface/Font1G.tga", 512, 256, 32, false},  {"interface/icon101.tga", 32, 32, 32, false},
    {"interface/cursor147.tga", 32, 32, 32, false},
};

} // namespace

TEST(ContentFiles, PicturesHaveTheirSizeAndDepth)
{
    for (const PictureCase& c : kPictures) {
        SCOPED_TRACE(c.name);
        const Picture p = ReadPicture(RunDir() / c.name);
        // Ends the whole test at the first unreadable picture, whereas a wrong size or depth below
        // is reported and the loop goes on.
        ASSERT_TRUE(p.ok) << "missing or unreadable";
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.depth, c.depth);
        if (c.meshTexture) {
            EXPECT_TRUE(PowerOfTwo(p.width) && PowerOfTwo(p.height));
        }
    }
}

TEST(ContentFiles, FoldersOfTheRunDirectory)
{
    EXPECT_TRUE(std::filesystem::is_directory(RunDir() / "saves"));
    // Has to be an ASSERT, because is_empty throws when the folder does not exist.
    ASSERT_TRUE(std::filesystem::is_directory(RunDir() / "dat"));
    EXPECT_TRUE(std::filesystem::is_empty(RunDir() / "dat")) << "the marker files are the user's to add";
    for (const char* mesh : {"table", "mallet", "puck", "squarebl", "squarec", "dummy", "bvoster", "bbrandle"})
        EXPECT_TRUE(std::filesystem::is_regular_file(RunDir() / "xdata" / (std::string(mesh) + ".x"))) << mesh;
}

// Opaque where the screens draw a source rectangle, transparent around it.
TEST(ContentFiles, PanelsHoldTheirElementsWhereTheScreensLookForThem)
{
    // x1 and y1 are exclusive: they name the first column and row outside the rectangle.
    struct Rect {
        const char* file;
        int x0, y0, x1, y1; // texel rectangle the screen draws
    };
    const Rect rects[] = {
        {"interface/conf.tga", 0, 0, 401, 232},
        {"interface/controls.tga", 2, 134, 170, 142},
        {"interface/controls.tga", 122, 228, 133, 254},
    };
    for (const Rect& r : rects) {
        SCOPED_TRACE(std::string(r.file) + " " + std::to_string(r.x0) + "," + std::to_string(r.y0));
        const Picture p = ReadTga(RunDir() / r.file);
        ASSERT_TRUE(p.ok);
        // Every texel of the rectangle, less the rounded corners of the panel, is solid.
        const int inset = r.x1 - r.x0 > 100 ? 14 : 0;
        for (int y = r.y0 + inset; y < r.y1 - inset; ++y)
            for (int x = r.x0 + inset; x < r.x1 - inset; ++x)
                ASSERT_GE(p.At(x, y)[3], 200) << x << "," << y;
        // The texels just outside are clear, so that nothing else shows in the element.
        if (r.x1 < p.width) {
            EXPECT_EQ(p.At(r.x1, (r.y0 + r.y1) / 2)[3], 0);
        }
        if (r.y1 < p.height) {
            EXPECT_EQ(p.At((r.x0 + r.x1) / 2, r.y1)[3], 0);
        }
        // The top row is inclusive, so the outside neighbour is y0 - 1, while on the right and
        // below x1 and y1 already lie outside.
        if (r.y0 > 0) {
            EXPECT_EQ(p.At((r.x0 + r.x1) / 2, r.y0 - 1)[3], 0);
        }
    }
}

TEST(ContentFiles, CursorsPointFromTheirTopLeftCorner)
{
    // The cursor sprite's top-left corner is the mouse point: the tip must be there.
    for (const char* name : {"interface/cursor.tga", "interface/cursor2.tga", "interface/cursor147.tga"}) {
        SCOPED_TRACE(name);
        const Picture p = ReadTga(RunDir() / name);
        ASSERT_TRUE(p.ok);
        // The strongest of the nine corner texels counts, which leaves room for a softened tip.
        int tipAlpha = 0;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                tipAlpha = std::max<int>(tipAlpha, p.At(x, y)[3]);
        EXPECT_GE(tipAlpha, 200);
        // Column and row 31 are the last of a 32 x 32 picture, so these are its two right-hand
        // corners.
        EXPECT_EQ(p.At(31, 0)[3], 0);
        EXPECT_EQ(p.At(31, 31)[3], 0);
    }
}

TEST(ContentFiles, BlobShadowIsASoftBlackDisc)
{
    const Picture p = ReadTga(RunDir() / "textures/sshadow.tga");
    ASSERT_TRUE(p.ok);
    const int c = p.width / 2;
    EXPECT_GT(p.At(c, c)[3], 100);
    EXPECT_EQ(p.At(0, 0)[3], 0);
    EXPECT_EQ(p.At(c, 0)[3], 0) << "the disc fades out before the square's edge";
    // Above any 8-bit alpha, so the first comparison, at the centre, cannot fail.
    int last = 256;
    // Follows the middle row from the centre to the right edge; equal neighbours are allowed.
    for (int x = c; x < p.width; ++x) { // alpha never rises toward the rim
        EXPECT_LE(p.At(x, c)[3], last);
        last = p.At(x, c)[3];
    }
    // The bytes are unsigned, so their sum is 0 only when all three are 0. This holds for clear
    // texels too, not just for the visible disc.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            ASSERT_EQ(p.At(x, y)[0] + p.At(x, y)[1] + p.At(x, y)[2], 0);
}
