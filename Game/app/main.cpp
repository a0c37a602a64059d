// The process entry: the program's resources are made known to the window layer, as a
// loader would map them, then WinMain runs with the module handle.
#include "app/gameapp.h"

int main() {
  RegisterProgramResources();
  return WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL);
}
