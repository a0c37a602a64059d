// The game's readers of its own small files, each fed one input as the file it reads in
// the working directory: the language file and lang.txt, the name lists, the options file
// and the registry file. Shared by the bounded test, the fuzz targets and the seed writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

#include "app/gameapp.h"
#include "frontend/frontend.h"
#include "frontend/options.h"
#include "ui/text.h"
#include "utils.h"

namespace filefuzz {

using Bytes = std::vector<uint8_t>;

inline Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Writes the input as a file relative to the working directory, its folder made first.
inline void Put(const char* name, const uint8_t* data, size_t size) {
  const std::filesystem::path path(name);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  FILE* f = std::fopen(name, "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// A fuzz target's verdict: a broken promise of a reader ends the run.
inline void Expect(bool sound, const char* what) {
  if (sound) return;
  std::fprintf(stderr, "fault: %s\n", what);
  std::abort();
}

// The input as english.txt, loaded into an empty table; every text looked up is
// terminated inside the result buffer.
inline void LanguageFile(const uint8_t* data, size_t size) {
  Put("english.txt", data, size);
  InitTextResources();
  LoadLanguage(0);
  for (int id = 0; id < 400; id += 7) Expect(std::strlen(GetText(id)) < TEXT_RESULT_SIZE, "a text longer than its buffer");
  Expect(g_nStringCount >= 0 && g_nStringCount <= STRING_TABLE_SIZE, "a text count out of the table");
}

// The input as lang.txt beside the four language files: the choice is one of them.
inline void LanguageChoice(const uint8_t* data, size_t size) {
  for (const char* name : {"english.txt", "usa.txt", "french.txt", "german.txt"})
    if (!std::filesystem::exists(name)) Put(name, reinterpret_cast<const uint8_t*>("\"x\"\r\n"), 5);
  Put("lang.txt", data, size);
  const int language = ReadLanguageChoice();
  Expect(language >= 0 && language <= 3, "a language outside the four");
}

// The input as each of the four name lists: every entry kept is terminated in its row.
inline void NameLists(const uint8_t* data, size_t size) {
  for (const char* name : {"level/pNames.txt", "level/rNames.txt", "level/hNames.txt", "level/jNames.txt"})
    Put(name, data, size);
  std::memset(g_szPNames, 0, sizeof g_szPNames);
  std::memset(g_szJNames, 0, sizeof g_szJNames);
  LoadNameLists();
  for (int i = 0; i < NAME_LIST_ENTRIES; ++i) {
    Expect(std::memchr(g_szPNames[i], 0, sizeof g_szPNames[i]) != nullptr, "an unterminated name");
    Expect(std::memchr(g_szJNames[i], 0, sizeof g_szJNames[i]) != nullptr, "an unterminated name");
  }
}

// The input as saves/tolvane.opt: what is loaded is what the screens can show and the
// game can use, and saving then loading gives it back.
inline void OptionsFile(const uint8_t* data, size_t size) {
  Put("saves/tolvane.opt", data, size);
  SetDefaultOptions();
  const GameOptions loaded = g_Options;
  for (int32_t on : {loaded.m_bMusic, loaded.m_bSoundEffects, loaded.m_bExtraSounds, loaded.m_bLowResTextures,
                     loaded.m_bShadows, loaded.m_bShowBackground})
    Expect(on == 0 || on == 1, "an on/off word that is neither");
  Expect(loaded.m_nVolume >= 0 && loaded.m_nVolume <= 100, "a volume out of range");
  Expect(loaded.m_nFogMode >= 0 && loaded.m_nFogMode <= 2, "a fog kind out of range");
  Expect(loaded.m_nReserved5 >= 0 && loaded.m_nReserved5 <= 3, "a stepped word out of range");
  Expect(SaveOptions() == 1, "the options could not be saved");
  Expect(LoadOptions() == 1 && std::memcmp(&loaded, &g_Options, sizeof loaded) == 0, "saved options read back changed");
}

// The input as the registry file: values read from it fit the buffers they are read into,
// and a value written beside them reads back unchanged.
inline void RegistryFile(const uint8_t* data, size_t size) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string folder = std::string(config ? config : ".") + "/brisk-harbor";
  std::filesystem::create_directories(folder);
  Put((folder + "/registry.txt").c_str(), data, size);
  char media[MAX_PATH];
  std::strncpy(media, GetMediaFolder(), sizeof media - 1);
  Expect(std::strlen(GetMediaFolder()) < MAX_PATH, "a media folder longer than its buffer");
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Fuzz", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    BYTE value[16];
    DWORD type = 0, length = sizeof value;
    const LONG r = RegQueryValueExA(key, "v", nullptr, &type, value, &length);
    Expect(r != ERROR_SUCCESS || length <= sizeof value, "a value longer than its buffer");
    RegCloseKey(key);
  }
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Fuzz\\Written", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      &disposition) == ERROR_SUCCESS) {
    const DWORD written = 0x12345678;
    RegSetValueExA(key, "w", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&written), sizeof written);
    DWORD back = 0, type = 0, length = sizeof back;
    Expect(RegQueryValueExA(key, "w", nullptr, &type, reinterpret_cast<BYTE*>(&back), &length) == ERROR_SUCCESS &&
               back == written && type == REG_DWORD,
           "a value written does not read back");
    RegCloseKey(key);
  }
}

// Sound small files of each kind.
inline std::vector<Bytes> LanguageSeeds() {
  return {FromText("\"Start\"\r\n\"Options\"\r\n\"\"\r\n\"a \"\"quoted\"\" word\"\r\n"), FromText("\"one\"\n\"two\""),
          FromText("no quotes at all\r\n\"half\r\n")};
}
inline std::vector<Bytes> ChoiceSeeds() {
  return {FromText("english.txt\r\n"), FromText("german"), FromText("usa.txt"), FromText("french.\n"), FromText("\n\nx")};
}
inline std::vector<Bytes> NameSeeds() {
  return {FromText("Ann\r\nBo\r\nCarla Maria Theresa\r\n"), FromText("x\ny\n\n\nz"), FromText(std::string("a\0b", 3))};
}
inline std::vector<Bytes> OptionsSeeds() {
  const int32_t words[11] = {1, 1, 1, 1, 0, 2, 100, 0, 0, 1, 1};
  Bytes whole(reinterpret_cast<const uint8_t*>(words), reinterpret_cast<const uint8_t*>(words) + sizeof words);
  return {whole, Bytes(whole.begin(), whole.begin() + 12), Bytes(44, 0xFF), Bytes(60, 0x7F)};
}
inline std::vector<Bytes> RegistrySeeds() {
  return {FromText("key\tHKCU\tSoftware\\Fuzz\nvalue\tHKCU\tSoftware\\Fuzz\tv\t4\t%78%56%34%12\n"),
          FromText("value\tHKLM\tSoftware\\Microsoft\\DirectX\tDX8SDK Samples Path\t1\t/tmp%00\n"),
          FromText("# comment\nkey\tHKCU\tA%5CB\nvalue\tHKCU\tA\tname\t3\t\n")};
}

}  // namespace filefuzz
