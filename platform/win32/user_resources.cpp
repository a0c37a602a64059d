// The program's resources, registered in code by id.
#include <map>
#include <mutex>

#include "user_internal.h"

namespace {

// Keeps four tables keyed by 16-bit id, all behind one mutex: the register functions fill them and
// the find functions read them. Registering an id again replaces its entry. Accelerator tables are
// handed out as copies, cursors and icons as pointers into the maps, and dialogs as the very
// pointer that was registered.
struct Resources {
  std::mutex m;
  std::map<WORD, std::vector<ACCEL>> accelerators;
  std::map<WORD, Win32CursorResource> cursors;
  std::map<WORD, Win32Image> icons;
  std::map<WORD, const void*> dialogs;
};

Resources& R() {
  static Resources* r = new Resources;
  return *r;
}

}  // namespace

void Win32RegisterAccelerators(WORD id, const std::vector<ACCEL>& table) {
  std::lock_guard lock(R().m);
  R().accelerators[id] = table;
}

void Win32RegisterCursor(WORD id, const Win32CursorResource& cursor) {
  std::lock_guard lock(R().m);
  R().cursors[id] = cursor;
}

void Win32RegisterIcon(WORD id, const Win32Image& icon) {
  std::lock_guard lock(R().m);
  R().icons[id] = icon;
}

void Win32RegisterDialog(WORD id, const void* dialogTemplate) {
  std::lock_guard lock(R().m);
  // Only the pointer is stored, so the template must outlive its use by later lookups.
  R().dialogs[id] = dialogTemplate;
}

const void* Win32FindDialog(LPCSTR name) {
  // A real string name finds nothing; only an id packed into the pointer goes on, and the cast
  // below takes it from the low word.
  if (!IS_INTRESOURCE(name)) return nullptr;
  std::lock_guard lock(R().m);
  auto it = R().dialogs.find(static_cast<WORD>(reinterpret_cast<uintptr_t>(name)));
  return it == R().dialogs.end() ? nullptr : it->second;
}

namespace win32::user {

bool FindAccelerators(WORD id, std::vector<ACCEL>* out) {
  std::lock_guard lock(R().m);
  auto it = R().accelerators.find(id);
  if (it == R().accelerators.end()) return false;
  *out = it->second;
  return true;
}

// Entries are never erased, so the pointers stay valid.
const Win32CursorResource* FindCursorResource(WORD id) {
  std::lock_guard lock(R().m);
  auto it = R().cursors.find(id);
  return it == R().cursors.end() ? nullptr : &it->second;
}

const Win32Image* FindIconResource(WORD id) {
  std::lock_guard lock(R().m);
  auto it = R().icons.find(id);
  return it == R().icons.end() ? nullptr : &it->second;
}

}  // namespace win32::user
