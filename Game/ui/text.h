// The language text table: the language chosen by lang.txt, its file of quoted texts
// loaded once at start-up, and the lookup of a text by its number.
#pragma once

#include <windows.h>

// A text's number: its 0-based position among the quoted texts of the language file.
using TextId = int;

constexpr int STRING_POOL_SIZE = 1000000;
constexpr int STRING_TABLE_SIZE = 10000;
constexpr int TEXT_FILE_BUFFER_SIZE = 1000000;
constexpr int TEXT_RESULT_SIZE = 1000;

struct StringTableEntry {
  DWORD id;
  char* text;  // into the pool; null for an unfilled entry
};

extern char g_StringPool[STRING_POOL_SIZE];
extern char* g_pStringPoolEnd;
extern StringTableEntry g_StringTable[STRING_TABLE_SIZE];
extern int g_nStringCount;
extern char g_szTextFileBuffer[TEXT_FILE_BUFFER_SIZE];
extern char g_szLanguageFile[260];
extern char g_szTextResult[TEXT_RESULT_SIZE];
extern int g_nTextOverruns;
// Flags of the loaded language (english.txt and usa.txt both set the English one); the
// French flag lives with the formatters that read it.
extern BYTE g_bEnglishLanguage;
extern BYTE g_bGermanLanguage;
// The rows that LoadGlobalTextArrays fills: two and five rows of 32 bytes.
extern char g_szGlobalTextRowsA[2 * 32];
extern char g_szGlobalTextRowsB[5 * 32];

void InitTextResources();
// 0 english.txt, 1 usa.txt, 2 french.txt, 3 german.txt from lang.txt; 0 when lang.txt
// is missing, names another language or names a file that does not exist.
int ReadLanguageChoice();
void LoadLanguage(int language);
// Appends the file's texts to the table.
void LoadTextResource(const char* file);
// The first table entry with the id, or STRING_TABLE_SIZE.
int FindTextSlot(int id);
// The text of id in the one shared result buffer (overwritten by the next call); the empty
// string for an absent id.
char* GetText(int id);
void LoadGlobalTextArrays();
void LoadTextArray(int firstId, char* rows, int width, int count);

// Nothing in the game calls these.
void LoadLanguageFile(int language, const char* file);
char* GetText2(int id);
char* GetText3(int id);
char* GetText4(int id);
