// The registry of the Win32 stand-in.
//
// Keys and values live in one text file, <config>/brisk-harbor/registry.txt, where
// <config> is $XDG_CONFIG_HOME when it is an absolute path, else ~/.config. The file is
// read at every call, so that two programs of the game see each other's writes, and every
// change rewrites it whole through a temporary file that is renamed over it. A damaged
// file is read up to its first unsound line. HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are
// kept apart; other roots hold nothing. Key and value names compare without regard to
// ASCII case, and a key keeps the spelling it was created with.
//
// The file, one entry a line, fields separated by tabs, every byte below 0x21, above 0x7E
// and '%' written as %XX:
//   key     <root> <path>
//   value   <root> <path> <name> <type> <data bytes>
// with <root> HKLM or HKCU, <path> like Software\Microsoft\DirectX, <type> the REG_ number
// in decimal and the data exactly as it was stored (a REG_SZ with its terminator). Lines
// that begin with '#' are comments.
#pragma once

#include "win32/kernel.h"
#include "win32/types.h"

typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_BINARY 3u
#define REG_DWORD 4u

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

// Every function returns ERROR_SUCCESS or an error code. A missing key or value gives
// ERROR_FILE_NOT_FOUND; a value that does not fit the caller's buffer gives ERROR_MORE_DATA
// with the size needed in *lpcbData; writing through a key opened without KEY_SET_VALUE
// gives ERROR_ACCESS_DENIED.
LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                            REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition);
LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData);
LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                           DWORD cbData);
LONG WINAPI RegCloseKey(HKEY hKey);

#define RegOpenKeyEx RegOpenKeyExA
#define RegCreateKeyEx RegCreateKeyExA
#define RegQueryValueEx RegQueryValueExA
#define RegSetValueEx RegSetValueExA
