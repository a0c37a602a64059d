// Error names and the trace reporter for failed platform calls.
#pragma once

#include <windows.h>

// The name of a result code the game can meet (S_OK and success codes, E_*, DPNERR_*,
// D3DERR_*), or "Unknown".
const char* WINAPI DXGetErrorString8A(HRESULT hr);
#define DXGetErrorString8 DXGetErrorString8A

// Writes one debugger line with the file, line, result and message, and when bPopMsgBox
// is set shows the same in an error box captioned "Unexpected error encountered".
// Returns hr.
HRESULT WINAPI DXTraceA(const char* strFile, DWORD dwLine, HRESULT hr, const char* strMsg, BOOL bPopMsgBox);
#define DXTrace DXTraceA

#define DXTRACE_ERR(str, hr) DXTrace(__FILE__, (DWORD)__LINE__, hr, str, FALSE)
#define DXTRACE_ERR_MSGBOX(str, hr) DXTrace(__FILE__, (DWORD)__LINE__, hr, str, TRUE)
