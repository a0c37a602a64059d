// The language text table. The language file is read whole into a zero-filled buffer and
// scanned twice: once to count its lines, once to copy each quoted text into the pool.
// The scans stop at the end of the loaded data, and the pool, the table and the result
// buffer are never written past their ends, whatever the file holds.
#include "ui/text.h"

#include <cstdio>
#include <cstring>

#include "utils.h"

char g_StringPool[STRING_POOL_SIZE];
char* g_pStringPoolEnd = g_StringPool;
StringTableEntry g_StringTable[STRING_TABLE_SIZE];
int g_nStringCount;
char g_szTextFileBuffer[TEXT_FILE_BUFFER_SIZE];
char g_szLanguageFile[260];
char g_szTextResult[TEXT_RESULT_SIZE];
int g_nTextOverruns;
BYTE g_bEnglishLanguage;
BYTE g_bGermanLanguage;
char g_szGlobalTextRowsA[2 * 32];
char g_szGlobalTextRowsB[5 * 32];

namespace {

const char* const kLanguageFiles[4] = {"english.txt", "usa.txt", "french.txt", "german.txt"};

// Ids that GetText has returned (nothing reads the list).
constexpr int kUsedIdsMax = 9999;
int g_aUsedTextIds[kUsedIdsMax];
int g_nUsedTextIds;

char g_szTextResult2[TEXT_RESULT_SIZE];
char g_szTextResult3[TEXT_RESULT_SIZE];
char g_szTextResult4[TEXT_RESULT_SIZE];

// Debugger lines with one number or one number and one text (texts up to the result size).
void DebugNumber(const char* format, int number) {
  char line[128];
  std::snprintf(line, sizeof line, format, number);
  OutputDebugStringA(line);
}

void SetLanguageFlag(int language) {
  if (language == 2)
    g_bFrenchLanguage = 1;
  else if (language == 3)
    g_bGermanLanguage = 1;
  else
    g_bEnglishLanguage = 1;
}

void RecordUsedId(int id) {
  for (int i = 0; i < g_nUsedTextIds; ++i)
    if (g_aUsedTextIds[i] == id) return;
  if (g_nUsedTextIds < kUsedIdsMax) g_aUsedTextIds[g_nUsedTextIds++] = id;
}

char* CopyTextInto(char* result, int id) {
  result[0] = 0;
  const int slot = FindTextSlot(id);
  if (slot >= STRING_TABLE_SIZE || !g_StringTable[slot].text) return result;
  std::strncpy(result, g_StringTable[slot].text, TEXT_RESULT_SIZE - 1);
  result[TEXT_RESULT_SIZE - 1] = 0;
  RecordUsedId(id);
  return result;
}

// Reads the file into g_szTextFileBuffer, leaving at least one zero byte after the data;
// the number of bytes read (0 when it does not open).
DWORD ReadTextFile(const char* file) {
  std::memset(g_szTextFileBuffer, 0, sizeof g_szTextFileBuffer);
  HANDLE h = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  DWORD total = 0, got = 0;
  while (total < TEXT_FILE_BUFFER_SIZE - 1 &&
         ReadFile(h, g_szTextFileBuffer + total, TEXT_FILE_BUFFER_SIZE - 1 - total, &got, nullptr) && got > 0)
    total += got;
  CloseHandle(h);
  return total;
}

// Counts the lines: each is a leading word up to its first space, then everything up to
// the line feed that is not inside a quoted run.
int CountLines(const char* p) {
  int lines = 0;
  while (*p) {
    while (*p && *p != ' ') ++p;
    if (*p) ++p;
    while (*p && *p != '\n') {
      if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
      }
      if (*p) ++p;
    }
    if (*p) ++p;
    ++lines;
  }
  return lines;
}

}  // namespace

void InitTextResources() {
  g_pStringPoolEnd = g_StringPool;
  g_nStringCount = 0;
}

int ReadLanguageChoice() {
  if (!LoadFileToGlobalBuffer("lang.txt")) {
    ReportUnreadableFile("lang.txt");
    return 0;
  }
  char name[258 + 5] = {};
  int n = 0;
  for (DWORD i = 0; i < g_nLoadedFileSize && n < 258; ++i) {
    const char c = g_pLoadedFile[i];
    if (c == '.' || (c == '\n' && n > 0)) break;
    name[n++] = c;
  }
  std::memcpy(name + n, ".txt", 5);
  GlobalUnlock(g_hLoadedFile);
  GlobalFree(g_hLoadedFile);
  g_hLoadedFile = nullptr;
  g_pLoadedFile = nullptr;

  for (int language = 0; language < 4; ++language) {
    if (std::strcmp(name, kLanguageFiles[language]) != 0) continue;
    if (FileExists(name)) return language;
    ReportUnreadableFile(name);
    return 0;
  }
  return 0;
}

void LoadLanguageFile(int language, const char* file) {
  std::strncpy(g_szLanguageFile, file ? file : "", sizeof g_szLanguageFile - 1);
  g_szLanguageFile[sizeof g_szLanguageFile - 1] = 0;
  SetLanguageFlag(language);
  LoadTextResource(g_szLanguageFile);
}

void LoadLanguage(int language) {
  if (language < 0 || language > 3) language = 0;
  LoadLanguageFile(language, kLanguageFiles[language]);
  LoadGlobalTextArrays();
}

void LoadTextResource(const char* file) {
  const DWORD size = ReadTextFile(file);
  if (size == 0) {
    ReportUnreadableFile(file);
    return;
  }
  char line[sizeof g_szLanguageFile + 64];
  std::snprintf(line, sizeof line, "\n\nLoading Text Resource < %s >.\n", g_szLanguageFile);
  OutputDebugStringA(line);

  const int lines = CountLines(g_szTextFileBuffer);
  char* const poolLimit = g_StringPool + STRING_POOL_SIZE - 1;  // room for a terminator
  const char* p = g_szTextFileBuffer;
  int taken = 0;
  bool endedInText = false;
  for (int k = 0; k < lines && *p; ++k) {
    const int entry = g_nStringCount + taken;
    if (entry >= STRING_TABLE_SIZE || g_pStringPoolEnd > poolLimit) break;
    p = std::strchr(p, '"');
    if (!p) break;
    ++p;
    g_StringTable[entry].id = DWORD(entry);
    g_StringTable[entry].text = g_pStringPoolEnd;
    char* out = g_pStringPoolEnd;
    while (*p && *p != '"' && out < poolLimit) {
      char c = *p++;
      if (c == '\\') {
        if (*p == 'n') c = '\n';
        else if (*p == 'r') c = '\r';
        else if (*p == 't') c = '\t';
        if (c != '\\') ++p;
      }
      *out++ = c;
    }
    endedInText = !*p;
    *out++ = 0;
    g_pStringPoolEnd = out;
    ++taken;
    if (*p != '"') break;  // the data or the pool ended inside the text
    ++p;
  }
  g_nStringCount += taken;
  // A file whose data stops at a zero byte, inside a text, or before the last line's end
  // has lost its end (the texts read so far stay).
  const DWORD textEnd = static_cast<DWORD>(strnlen(g_szTextFileBuffer, size));
  if (textEnd < size) ReportDamagedFile(file, textEnd);
  else if (endedInText || g_szTextFileBuffer[size - 1] != '\n') ReportDamagedFile(file, size);
  OutputDebugStringA("Loading Text Resource - Complete.\n");
  DebugNumber("Resource Strings Loaded : %d\n\n", g_nStringCount);
}

int FindTextSlot(int id) {
  for (int i = 0; i < STRING_TABLE_SIZE; ++i)
    if (g_StringTable[i].id == DWORD(id)) return i;
  return STRING_TABLE_SIZE;
}

char* GetText(int id) { return CopyTextInto(g_szTextResult, id); }
char* GetText2(int id) { return CopyTextInto(g_szTextResult2, id); }
char* GetText3(int id) { return CopyTextInto(g_szTextResult3, id); }
char* GetText4(int id) { return CopyTextInto(g_szTextResult4, id); }

void LoadTextArray(int firstId, char* rows, int width, int count) {
  if (width <= 0) return;
  char work[TEXT_RESULT_SIZE];
  for (int i = 0; i < count; ++i) {
    std::strcpy(work, GetText(firstId + i));
    if (int(std::strlen(work)) > width - 1) {
      char line[TEXT_RESULT_SIZE + 32];
      std::snprintf(line, sizeof line, "SID%06d %s - TOO LONG.\n", firstId + i, work);
      OutputDebugStringA(line);
      work[width - 1] = 0;
      ++g_nTextOverruns;
    }
    std::strcpy(rows + width * i, work);
  }
}

void LoadGlobalTextArrays() {
  g_nTextOverruns = 0;
  OutputDebugStringA("\n\nLoading text into global arrays..................\n");
  LoadTextArray(384, g_szGlobalTextRowsA, 32, 2);
  LoadTextArray(386, g_szGlobalTextRowsB, 32, 5);
  OutputDebugStringA("\n\nLoading text into global arrays complete.\n");
  DebugNumber("Global Text Overruns : %d\n\n", g_nTextOverruns);
}
