/*
 * Checks that the Win32 types have the sizes of the real platform and that the packing macros
 * return the words put into them.
 */
#include <windows.h>

#include <gtest/gtest.h>

// The sizes below are what files, messages and peers rely on.
TEST(Win32Types, SizesMatchTheWireAndFileLayouts) {
  EXPECT_EQ(sizeof(DWORD), 4u);
  EXPECT_EQ(sizeof(LONG), 4u);
  EXPECT_EQ(sizeof(WORD), 2u);
  EXPECT_EQ(sizeof(GUID), 16u);
  EXPECT_EQ(sizeof(RECT), 16u);
  EXPECT_EQ(sizeof(HRESULT), 4u);
}

TEST(Win32Types, ResultTestsAndWordPacking) {
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_EQ(LOWORD(MAKELONG(0x1234, 0xABCD)), 0x1234);
  EXPECT_EQ(HIWORD(MAKELONG(0x1234, 0xABCD)), 0xABCD);
  // The low word holds 0xFFFB, which must be sign-extended to give -5 and not 65531.
  EXPECT_EQ(GET_X_LPARAM(MAKELPARAM(-5, 7)), -5);
  EXPECT_EQ(GET_Y_LPARAM(MAKELPARAM(-5, 7)), 7);
}
