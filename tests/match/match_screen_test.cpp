int dummy_screen;
