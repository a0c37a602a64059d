// The mouse position in the 800 x 600 space, kept by the screen manager. In a file of its
// own so that a program that keeps its own (a test) does not pull this one in.
int g_nMouseX = 0;
int g_nMouseY = 0;
