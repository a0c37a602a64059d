#pragma once

// Shared facts of the content that more than one generator needs.

namespace layout {

// Table, in table units. The puck (radius 8) keeps its centre within x +-62 and
// z +-118, so the cushions stand at x +-70 and z +-126; it scores between x -19
// and 19, so the goal mouths are 54 wide.
constexpr float kSurfaceY = 5.8f;      // playing surface, just below the pieces' base at y 6
constexpr float kWallX = 70.0f;
constexpr float kWallZ = 126.0f;
constexpr float kGoalHalfWidth = 27.0f;

// table.jpg atlas (1024 x 1024): the playing surface fills the left 576 columns;
// the right strip holds flat patches for the other parts, each 448 x 128.
constexpr int kTableTex = 1024;
constexpr int kSurfaceTexWidth = 576;
enum TablePatch { kPatchRailTop, kPatchCushion, kPatchCabinet, kPatchCabinetEnd, kPatchLeg,
                  kPatchSlot, kPatchTrim, kPatchUnder };
constexpr int kPatchHeight = 128;

// blocktex.jpg (512 x 512): 4 x 4 cells of 128 pixels. Cells 0.. hold the letters
// of the intro's maker name in the order of kBlockGlyphs, then a plain face, then
// the chamfer colour.
constexpr int kBlockTex = 512;
constexpr int kBlockCell = 128;
constexpr const char* kMakerName = "QUERA&JOVAK"; // one character per intro block
constexpr const char* kBlockGlyphs = "QUERA&JOVK";
constexpr int kPlainCell = 10;
constexpr int kChamferCell = 11;

} // namespace layout
