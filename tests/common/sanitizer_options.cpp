// Under the leak checker: windows made in these tests are SDL windows, and the OpenGL
// driver that SDL loads keeps allocations that look lost once it is unloaded at exit.
// Full stacks let the checker see SDL in them, and those reports are left out.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2\n"; }
