// Assimp's .x reader leaks the part of a scene it had built when a damaged file makes
// it give up; the leak check is told to look past that library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libassimp.so\n"; }
