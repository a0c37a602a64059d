// The options record, its defaults, the options file and the options screen.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frontend/frontendint.h"

GameOptions g_Options;
int g_nVolumeSliderX = 400;
float g_fVolumeSetting = 0.0f;

namespace {

int g_nOptionsHover = MAX_SPRITES;

// The words in file order; the file stores each as a little-endian 32-bit integer.
int32_t* OptionWords() { return &g_Options.m_bMusic; }

// The record is read and written as a run of 32-bit words starting at m_bMusic, so inserting or
// moving a field changes what the words of an existing options file mean.
constexpr int OPTION_WORDS = OPTIONS_FILE_SIZE / 4;

// Shifting the bytes out one by one fixes their order in the file whatever the machine's own
// order. A volume of 100 is stored as 100, 0, 0, 0.
void EncodeOptions(BYTE bytes[OPTIONS_FILE_SIZE]) {
  const int32_t* words = OptionWords();
  for (int i = 0; i < OPTION_WORDS; ++i) {
    uint32_t w = static_cast<uint32_t>(words[i]);
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<BYTE>(w >> (8 * b));
  }
}

// The reverse of EncodeOptions: the bytes 44, 1, 0, 0 give 44 + 256 = 300. Values are taken as
// they come, so range checks are up to the caller.
void DecodeOptions(const BYTE bytes[OPTIONS_FILE_SIZE]) {
  int32_t* words = OptionWords();
  for (int i = 0; i < OPTION_WORDS; ++i) {
    uint32_t w = 0;
    for (int b = 0; b < 4; ++b) w |= static_cast<uint32_t>(bytes[i * 4 + b]) << (8 * b);
    words[i] = static_cast<int32_t>(w);
  }
}

// The temporary file of a save, renamed over the options file once it is complete.
constexpr const char* OPTIONS_TEMP_FILE = "saves\\tolvane.opt.tmp";

// Why a file call failed, from its error code, in the system's own words.
const char* FileErrorText(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return std::strerror(ENOENT);
    case ERROR_DISK_FULL: return std::strerror(ENOSPC);
    case ERROR_SHARING_VIOLATION: return std::strerror(EBUSY);
    case ERROR_NOT_ENOUGH_MEMORY: return std::strerror(ENOMEM);
    case ERROR_INVALID_PARAMETER: return std::strerror(EINVAL);
    default: return std::strerror(EACCES);
  }
}

// One line on standard error: "Cannot <verb> saves/tolvane.opt: <reason>".
void ReportOptionsFile(const char* verb, const char* reason) { ReportFileFault(verb, OPTIONS_FILE, reason); }

// "Cannot read saves/tolvane.opt: unreadable (<cause>)".
void ReportUnreadableOptions(DWORD error) {
  char reason[96];
  std::snprintf(reason, sizeof reason, "unreadable (%s)", FileErrorText(error));
  ReportOptionsFile("read", reason);
}

// Words from a file are brought to what the screens show and the game does: an on/off
// word is 1 when it is not 0, the fog kind is 0, 1 or 2 (every other kind meant off, as
// 2 does), the stepped word 0..3 and the volume 0..100. The words without a reader keep
// what the file held. Answers the byte offset of the first word whose value lay outside
// its range (an on/off word or a fog kind never does), or -1.
int SanitizeOptions() {
  int damagedAt = -1;
  for (int32_t* on : {&g_Options.m_bMusic, &g_Options.m_bSoundEffects, &g_Options.m_bExtraSounds,
                      &g_Options.m_bLowResTextures, &g_Options.m_bShadows, &g_Options.m_bShowBackground})
    *on = *on != 0 ? 1 : 0;
  if (g_Options.m_nFogMode < 0 || g_Options.m_nFogMode > 2) g_Options.m_nFogMode = 2;
  struct Ranged {
    int32_t* word;
    int32_t low, high;
  } ranged[] = {{&g_Options.m_nReserved5, 0, 3}, {&g_Options.m_nVolume, 0, 100}};
  for (const Ranged& r : ranged) {
    if (*r.word >= r.low && *r.word <= r.high) continue;
    if (damagedAt < 0) damagedAt = static_cast<int>(reinterpret_cast<BYTE*>(r.word) - reinterpret_cast<BYTE*>(&g_Options));
    *r.word = *r.word < r.low ? r.low : r.high;
  }
  return damagedAt;
}

// Elements of the screen.
constexpr int ELEMENT_MUSIC = 209;
constexpr int ELEMENT_EFFECTS = 210;
constexpr int ELEMENT_EXTRA = 211;     // handled, never created
constexpr int ELEMENT_RESERVED5 = 215; // handled, never created
constexpr int ELEMENT_ROOM = 217;
constexpr int ELEMENT_DONE = 220;
constexpr int ELEMENT_BAR = 321;
constexpr int ELEMENT_KNOB = 323;

bool OptionReacts(int id) {
  return id == ELEMENT_MUSIC || id == ELEMENT_EFFECTS || id == ELEMENT_EXTRA || id == ELEMENT_ROOM ||
         id == ELEMENT_DONE || id == ELEMENT_BAR;
}

const char* OnOffText(int on, int onId, int offId) { return GetText(on ? onId : offId); }

}  // namespace

// The defaults come first and the options file is laid over them, so a missing or short file
// leaves defaults in place.
void SetDefaultOptions() {
  g_Options.m_bMusic = 1;
  g_Options.m_bSoundEffects = 1;
  g_Options.m_bExtraSounds = 1;
  g_Options.m_nReserved3 = 1;
  g_Options.m_nFogMode = 0;
  g_Options.m_nReserved5 = 2;
  g_Options.m_nVolume = 100;
  g_Options.m_bLowResTextures = 0;
  g_Options.m_nReserved8 = 0;
  // D3DFMT_D16 has no stencil bits, and shadows start switched off with it. The depth format must
  // therefore be chosen before this runs.
  g_Options.m_bShadows = g_GameApp.m_DepthStencilFormat == D3DFMT_D16 ? 0 : 1;
  g_Options.m_bShowBackground = 1;
  LoadOptions();
}

int LoadOptions() {
  HANDLE file = CreateFileA(OPTIONS_FILE, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // No file is the first start, and the defaults are what it should have: no line.
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) ReportUnreadableOptions(error);
    return 0;
  }
  // A short file replaces only the bytes it holds; the rest keep their values.
  BYTE bytes[OPTIONS_FILE_SIZE];
  EncodeOptions(bytes);
  DWORD read = 0;
  const BOOL readOk = ReadFile(file, bytes, OPTIONS_FILE_SIZE, &read, nullptr);
  const DWORD readError = readOk ? ERROR_SUCCESS : GetLastError();
  const DWORD size = GetFileSize(file, nullptr);
  CloseHandle(file);
  if (!readOk) read = 0;
  BYTE current[OPTIONS_FILE_SIZE];
  EncodeOptions(current);
  for (DWORD i = read; i < OPTIONS_FILE_SIZE; ++i) bytes[i] = current[i];
  DecodeOptions(bytes);
  const int damagedAt = SanitizeOptions();
  if (!readOk) ReportUnreadableOptions(readError);
  else if (size != OPTIONS_FILE_SIZE && size != INVALID_FILE_SIZE) ReportWrongFileSize(OPTIONS_FILE, size, OPTIONS_FILE_SIZE);
  else if (damagedAt >= 0) ReportDamagedFile(OPTIONS_FILE, static_cast<DWORD>(damagedAt));
  ApplyVolume();
  return 1;
}

// The 44 bytes go to a temporary file beside the options file, which replaces the old one
// only once it is complete: a full, write-protected or missing saves folder keeps the old
// options, and says so on standard error.
int SaveOptions() {
  HANDLE file = CreateFileA(OPTIONS_TEMP_FILE, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ReportOptionsFile("save", FileErrorText(GetLastError()));
    return 0;
  }
  BYTE bytes[OPTIONS_FILE_SIZE];
  EncodeOptions(bytes);
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes, OPTIONS_FILE_SIZE, &written, nullptr) && written == OPTIONS_FILE_SIZE;
  DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  if (ok && !FlushFileBuffers(file)) {
    ok = FALSE;
    error = GetLastError();
  }
  CloseHandle(file);
  if (ok && !MoveFileExA(OPTIONS_TEMP_FILE, OPTIONS_FILE, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = FALSE;
    error = GetLastError();
  }
  if (!ok) {
    DeleteFileA(OPTIONS_TEMP_FILE);
    ReportOptionsFile("save", FileErrorText(error == ERROR_SUCCESS ? ERROR_DISK_FULL : error));
    return 0;
  }
  return 1;
}

void OptionsInit() {
  // The title tune plays while this screen is open, so a change of volume can be heard at once;
  // ELEMENT_DONE stops it.
  PlaySoundSlot(SOUND_TITLE, 0);
  SetMessageHook(OptionsMessage);
  SpriteCreateBackground(0, "interface\\plain.jpg");

  SetPaletteYellow();
  SpritePrintText(201, 266, 106, 0, GetText(294), 0);
  SpritePrintText(202, 258, 140, 0, GetText(295), 0);
  SpritePrintText(203, 258, 168, 0, GetText(296), 0);
  SpritePrintText(205, 258, 196, 0, GetText(297), 0);
  SpritePrintText(206, 266, 230, 0, "OTHER", 0);
  SpritePrintText(216, 258, 258, 0, "Show Background", 0);
  SetPaletteGreen();
  SpritePrintText(ELEMENT_MUSIC, 400, 142, 0, GetText(300), 0);
  SpritePrintText(ELEMENT_EFFECTS, 400, 170, 0, GetText(302), 0);
  SpritePrintText(ELEMENT_ROOM, 530, 260, 0, "On", 0);
  SetPaletteGreen();
  SpritePrintText(ELEMENT_DONE, 650, 550, 0, GetText(303), 0);

  g_nSpriteTexWidth = 256;
  g_nSpriteTexHeight = 256;
  SpriteCreateImage(ELEMENT_BAR, 402, 205, 168, 8, "interface\\controls.tga", MakeRect(2, 134, 170, 142), 0);
  // The slider uses 1.6 pixels per percent from x = 400: volume 75 puts the knob at 520 and volume
  // 100 at 560. OptionsMessage applies the reverse, so the two must change together.
  SpriteCreateImage(ELEMENT_KNOB, 400 + g_Options.m_nVolume * 1.6f, 195, 11, 26, "interface\\controls.tga",
                    MakeRect(122, 228, 133, 254), 0);
  SpriteSetPosition(ELEMENT_KNOB, 400 + g_Options.m_nVolume * 1.6f, 195);
  RefreshOptionTexts();
}

void RefreshOptionTexts() {
  SetPaletteGreen();
  SpriteSetText(ELEMENT_MUSIC, OnOffText(g_Options.m_bMusic, 305, 304));
  SpriteSetText(ELEMENT_EFFECTS, OnOffText(g_Options.m_bSoundEffects, 307, 306));
  SpriteSetText(ELEMENT_ROOM, OnOffText(g_Options.m_bShowBackground, 307, 306));
}

void OptionsMessage(UINT code) {
  if (code == WM_MOUSEMOVE) {
    // Passing true makes the highlight go out over labels and the knob as well, not just over
    // empty space.
    UpdateHover(g_nOptionsHover, OptionReacts, true);
    return;
  }
  if (code != WM_LBUTTONDOWN) return;
  switch (SpriteUnderMouse()) {
    case ELEMENT_BAR: {
      // The bar image runs from 402 to 570, but the scale runs from 400 to 560, so clicks on its
      // right end count as 100.
      int x = g_nMouseX < 400 ? 400 : (g_nMouseX > 560 ? 560 : g_nMouseX);
      g_nVolumeSliderX = x;
      g_fVolumeSetting = (x - 400) / 1.6f;
      // The fraction is cut off: x = 500 gives 62.5, stored as 62. The knob stays at 500 for now,
      // but is drawn at 499.2 when the screen is next opened.
      g_Options.m_nVolume = static_cast<int>(g_fVolumeSetting);
      SpriteSetPosition(ELEMENT_KNOB, static_cast<float>(x), 195);
      ApplyVolume();
      break;
    }
    case ELEMENT_MUSIC:
      // The switch is flipped before the tune is started, because the music switch is read at
      // every start.
      g_Options.m_bMusic = !g_Options.m_bMusic;
      RefreshOptionTexts();
      MusicOptionChanged();
      if (g_Options.m_bMusic)
        PlaySoundSlot(SOUND_TITLE, 0);
      else
        StopSoundSlot(SOUND_TITLE);
      break;
    case ELEMENT_EFFECTS:
      g_Options.m_bSoundEffects = !g_Options.m_bSoundEffects;
      RefreshOptionTexts();
      break;
    case ELEMENT_ROOM:
      g_Options.m_bShowBackground = !g_Options.m_bShowBackground;
      RefreshOptionTexts();
      break;
    case ELEMENT_EXTRA:
      g_Options.m_bExtraSounds = !g_Options.m_bExtraSounds;
      RefreshOptionTexts();
      break;
    case ELEMENT_RESERVED5:
      // Cycles through 0 to 3, so 2 goes to 3 and 3 to 0. A value outside that range, which the
      // options file may hold, also goes to 0.
      g_Options.m_nReserved5 = g_Options.m_nReserved5 >= 3 || g_Options.m_nReserved5 < 0 ? 0 : g_Options.m_nReserved5 + 1;
      RefreshOptionTexts();
      break;
    case ELEMENT_DONE:
      // The clicks above have already changed g_Options in memory; this is where the screen writes
      // them to the file.
      SaveOptions();
      StopSoundSlot(SOUND_TITLE);
      SetScreen(SCREEN_STARTMENU);
      break;
    default:
      break;
  }
}
