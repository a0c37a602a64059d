// Small shared helpers: matrices and points (row vectors: p x M), whole-file loads into
// global memory, the media folder, window and cursor centring, the mouse rectangle test,
// random numbers, text conversions and one-line debugger output.
#pragma once

#include <windows.h>
#include <d3dx8math.h>

// Matrices and points. Sines and cosines are computed in double precision.
void BuildIdentity(D3DXMATRIX& out);
void BuildRotationX(D3DXMATRIX& out, float angle);
void BuildRotationY(D3DXMATRIX& out, float angle);
void BuildRotationZ(D3DXMATRIX& out, float angle);
void BuildTranslation(D3DXMATRIX& out, float x, float y, float z);
void BuildTranslationFromVector(D3DXMATRIX& out, const D3DXVECTOR3& v);
// out = b x a: the result applies b first, then a. out may be a or b.
void MultiplyMatrices(D3DXMATRIX& out, const D3DXMATRIX& a, const D3DXMATRIX& b);
// out = (p x M) / w; E_INVALIDARG with out untouched when |w| < 1e-5. out may be point.
HRESULT TransformPointProjective(D3DXVECTOR3& out, const D3DXVECTOR3& point, const D3DXMATRIX& m);

// Files. The whole-file loaders always leave a zero byte after the contents, so that the
// text parsers that read them find the end of the text.
BOOL FileExists(const char* name);
// The whole file in fixed zero-filled global memory, unlocked; null when the file does not
// open, is empty or is 4 GiB or larger, or memory cannot be had. *size (if given) receives
// the bytes read. The caller frees the handle.
HGLOBAL LoadFileToGlobal(const char* name, DWORD* size);
// The same, left locked and described by the three globals below (an empty file loads as
// an empty block); the caller unlocks and frees g_hLoadedFile before the next call.
BOOL LoadFileToGlobalBuffer(const char* name);
extern DWORD g_nLoadedFileSize;
extern char* g_pLoadedFile;
extern HGLOBAL g_hLoadedFile;

// "<value of DX8SDK Samples Path>\Media\", read from the registry at every call, or ""
// when the value is missing or too long for the 260-character buffer with its suffix.
const char* GetMediaFolder();
// out (MAX_PATH characters) = name when it opens for reading, else the media folder +
// name when that opens (S_OK), else name again and E_FAIL. E_INVALIDARG for a null
// argument; a name of MAX_PATH characters or more is cut and fails.
HRESULT ResolveMediaFile(char* out, const char* name);

// Content files that cannot be read. Every failed read of a file the game reads writes
// one line to standard error for the player (it is not debugger output): "Cannot read
// <path>: <reason>", the name as a path on this system (forward slashes), so that whoever
// meets a blank menu or an empty table knows which file to restore. The reasons are
// "missing", "unreadable (<cause>)", "damaged at byte <n>" (the first byte found missing
// or wrong: a file's size when it ends too soon) and "wrong size (<n> bytes, expected
// <m>)". ReportContentFault writes the line; the others give it its reason.
void ReportContentFault(const char* name, const char* reason);
// The same line for another act on a file: "Cannot <verb> <path>: <reason>".
void ReportFileFault(const char* verb, const char* name, const char* reason);
// Writes the line when the file does not open now (missing, or unreadable and why) or is
// empty (damaged at byte 0), and says whether it did.
bool ReportUnopenedFile(const char* name);
// After a whole-file read failed: as ReportUnopenedFile, and "unreadable" for a file that
// opens all the same.
void ReportUnreadableFile(const char* name);
void ReportDamagedFile(const char* name, DWORD offset);
void ReportWrongFileSize(const char* name, DWORD size, DWORD expected);
// After a texture or mesh load of the utility library failed with hr: for a file that
// did not open, as ReportUnreadableFile; for damaged data, where the library found it.
// Other failures (of the device, of memory) are not the file's and write nothing.
void ReportUtilityFileFault(const char* name, HRESULT hr);

// Windows and input.
void CenterWindow(HWND window, HWND parent);
void CenterCursorInWindow(HWND window);
// g_nMouseX and g_nMouseY (the screen manager's mouse position) inside the rectangle,
// bounds included.
bool IsMouseInRect(int left, int top, int right, int bottom);
extern int g_nMouseX, g_nMouseY;
// 0 for n < 2 without touching the generator; otherwise (g x n) / 32768 for the next
// 15-bit value g of rand(), and 0 when that falls outside 0..n-1.
int RandomBelow(int n);

// Texts. count -1 means the input's length + 1; out[count - 1] is always a terminator.
void WideFromAnsi(WCHAR* out, const char* in, int count);
void AnsiFromWide(char* out, const WCHAR* in, int count);
void CopyAnsiToWide(WCHAR* out, const char* in, int count);  // nothing when a pointer is null
void CopyWideToAnsi(char* out, const WCHAR* in, int count);  // nothing when a pointer is null
// count -1: the whole string with its terminator; otherwise exactly count characters, the
// input then zeros, cut without terminator when the input is as long or longer.
void CopyToAnsi(char* out, const char* in, int count);

// Debugger output.
void TraceMessage(const char* text);                      // the text and a line feed
void TraceTwoStrings(const char* first, const char* second);  // "%s %s", cut to 255 characters
void TraceFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));  // up to 511 characters

// Helpers that nothing in the game calls.
bool FloatsNearlyEqual(float a, float b);                 // |a - b| < 0.001
bool IsKeyDownInState(const BYTE keyState[256], int key);  // the high bit of the key's state
int MeshUtilityStub();                                    // returns 1
// Numbers with thousands separators, each into its own static 100-byte buffer:
// "$1,234,567" ("-$12"); the same or, with g_bFrenchLanguage, "1 234 567 $" ("- 12 $");
// and "1,234,567" ("-12").
const char* FormatMoney(long value);
const char* FormatMoneyLocal(long value);
const char* FormatThousands(long value);
extern BYTE g_bFrenchLanguage;  // set by the language loader when french.txt is chosen
void TraceLabelValue(const char* label, float value);     // "%s: %.2f\n"
void TraceLabelText(const char* label, const char* text); // "%s: %s\n"
// "%s(%ld): " of file and line, then the message, then "(hr=%08lx)\n" when hr is not 0;
// returns hr.
HRESULT TraceAtSource(const char* file, long line, HRESULT hr, const char* message);
// Values of an open key; a missing value stores the default. The writers store REG_SZ with
// its terminator, REG_DWORD and 16 bytes of REG_BINARY, and answer E_FAIL on failure.
HRESULT ReadRegistryString(HKEY key, const char* name, char* value, DWORD size, const char* defaultValue);
HRESULT ReadRegistryInt(HKEY key, const char* name, DWORD* value, DWORD defaultValue);
HRESULT ReadRegistryBool(HKEY key, const char* name, BOOL* value, BOOL defaultValue);
HRESULT ReadRegistryGuid(HKEY key, const char* name, GUID* value, const GUID& defaultValue);
HRESULT WriteRegistryString(HKEY key, const char* name, const char* value);
HRESULT WriteRegistryInt(HKEY key, const char* name, DWORD value);
HRESULT WriteRegistryBool(HKEY key, const char* name, BOOL value);
HRESULT WriteRegistryGuid(HKEY key, const char* name, const GUID& value);

// A critical section held for one scope.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
  ~CriticalSectionLock() { LeaveCriticalSection(m_cs); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CRITICAL_SECTION* m_cs;
};
