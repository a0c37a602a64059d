/*
 * Runs the demo window without idle work and returns its exit code.
 */
#include "demo_app.h"

int main() { return RunDemoWindow(nullptr); }
