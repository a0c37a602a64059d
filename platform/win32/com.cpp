// COM initialisation and object creation over the layer's class table.
#include <mutex>
#include <vector>

#include <objbase.h>

namespace {

struct ClassEntry {
  CLSID clsid;
  CoCreateFunction create;
};

// Function-local, so that registrations made before static constructors find it ready.
std::mutex& TableMutex() {
  static std::mutex mutex;
  return mutex;
}

// The reference is used only while TableMutex is held, since a registration can move the entries.
std::vector<ClassEntry>& ClassTable() {
  static std::vector<ClassEntry> table;
  return table;
}

thread_local int t_initCount = 0;

}  // namespace

// A second registration of a class replaces its function, so the table keeps one entry for each
// CLSID.
void CoRegisterClassCreateFunction(REFCLSID rclsid, CoCreateFunction create) {
  std::lock_guard lock(TableMutex());
  for (ClassEntry& entry : ClassTable()) {
    if (entry.clsid == rclsid) {
      entry.create = create;
      return;
    }
  }
  ClassTable().push_back(ClassEntry{rclsid, create});
}

// The count belongs to the calling thread: its first call answers S_OK and a nested one S_FALSE.
HRESULT WINAPI CoInitialize(LPVOID) { return t_initCount++ == 0 ? S_OK : S_FALSE; }

void WINAPI CoUninitialize(void) {
  if (t_initCount > 0) --t_initCount;
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (t_initCount == 0) return CO_E_NOTINITIALIZED;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  if (!(dwClsContext & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
  CoCreateFunction create = nullptr;
  {
    // The function is copied out and called after the lock is released; std::mutex is not
    // recursive, so a create function that itself uses the table would otherwise deadlock.
    std::lock_guard lock(TableMutex());
    for (const ClassEntry& entry : ClassTable())
      if (entry.clsid == rclsid) create = entry.create;
  }
  if (!create) return REGDB_E_CLASSNOTREG;
  HRESULT hr = create(riid, ppv);
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}
