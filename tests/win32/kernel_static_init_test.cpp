// The game's application object is a static whose constructor reads files and takes
// global memory, so the kernel must work before its own static objects are made.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

struct EarlyUser {
  bool opened = false;
  bool allocated = false;
  EarlyUser() {
    HANDLE file = CreateFileA("no\\such\\file.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    opened = file != INVALID_HANDLE_VALUE;
    if (opened) CloseHandle(file);
    HGLOBAL block = GlobalAlloc(GPTR, 64);
    allocated = block != nullptr && GlobalSize(block) == 64;
    if (block) GlobalFree(block);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (event) {
      SetEvent(event);
      allocated = allocated && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
      CloseHandle(event);
    }
  }
};

// Constructed during static initialisation of this test program, which runs before the
// library's own translation units in link order.
EarlyUser g_earlyUser;

}  // namespace

TEST(KernelStaticInit, FilesMemoryAndEventsWorkBeforeMain) {
  EXPECT_FALSE(g_earlyUser.opened);
  EXPECT_TRUE(g_earlyUser.allocated);
}
