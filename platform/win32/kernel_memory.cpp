// Global memory and the process heap.
//
// Every global block is fixed: its handle is the address of its memory, GlobalLock
// returns that address and GlobalUnlock has nothing to undo (it answers FALSE with
// ERROR_SUCCESS, as for a fixed block). Every block is zero-filled, whatever the flags,
// and the layer remembers the live blocks, so a stale handle is refused, not followed.
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "win32/kernel.h"

namespace {

// Tables are made on first use and never destroyed: the game's application object
// reads files and takes memory from its constructor, before this file's own static
// objects would have been constructed, and may use them after they would be gone.
std::mutex g_globalMutex;
std::unordered_map<void*, SIZE_T>& GlobalBlocks() {
  static auto* value = new std::unordered_map<void*, SIZE_T>();
  return *value;
}

int g_processHeap;  // its address is the process heap's handle

bool SizeOf(HGLOBAL block, SIZE_T* size) {
  std::lock_guard lock(g_globalMutex);
  auto it = GlobalBlocks().find(block);
  if (it == GlobalBlocks().end()) return false;
  if (size) *size = it->second;
  return true;
}

}  // namespace

HGLOBAL WINAPI GlobalAlloc(UINT, SIZE_T dwBytes) {
  void* memory = std::calloc(dwBytes ? dwBytes : 1, 1);
  if (!memory) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard lock(g_globalMutex);
  GlobalBlocks().emplace(memory, dwBytes);
  return memory;
}

LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
  if (!SizeOf(hMem, nullptr)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return hMem;
}

BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
  SetLastError(SizeOf(hMem, nullptr) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
  return FALSE;
}

SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
  SIZE_T size = 0;
  if (!SizeOf(hMem, &size)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return size;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
  if (!hMem) return nullptr;
  {
    std::lock_guard lock(g_globalMutex);
    if (GlobalBlocks().erase(hMem) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return hMem;
    }
  }
  std::free(hMem);
  return nullptr;
}

HANDLE WINAPI GetProcessHeap(void) { return &g_processHeap; }

// Heap blocks are zero-filled too, with or without HEAP_ZERO_MEMORY.
LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD, SIZE_T dwBytes) {
  if (hHeap != &g_processHeap) return nullptr;
  return std::calloc(dwBytes ? dwBytes : 1, 1);
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
  if (hHeap != &g_processHeap) return FALSE;
  std::free(lpMem);
  return TRUE;
}
