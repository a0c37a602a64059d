// The title's version text and the name lists.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "frontend/frontendint.h"
#include "frontend_harness.h"

using namespace frontend_test;

TEST(VersionText, DayAndMonthTakeTwoDigitsTheYearAllOfIts) {
  struct Case {
    WORD day, month, year;
    const char* text;
  };
  // Single digits are padded, so 5 and 3 give 05.03, while the year 10000 keeps all five digits.
  for (const Case& c : {Case{5, 3, 2026, "v05.03.2026"}, Case{31, 12, 1999, "v31.12.1999"},
                        Case{1, 1, 10000, "v01.01.10000"}}) {
    SYSTEMTIME t{};
    t.wDay = c.day;
    t.wMonth = c.month;
    t.wYear = c.year;
    char text[32];
    FormatVersionText(t, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(VersionText, ComesFromTheLocalLastWriteDateOfTheProgramFile) {
  ScratchDirectory dir;
  // Element 1 is released first, so text seen through Visible(1) later was built by
  // ShowVersionText and not left over from start-up.
  g_GameApp.m_apSprites[1]->Release();
  ShowVersionText();
  EXPECT_FALSE(Visible(1));  // no program file: no text

  std::ofstream("Tessgrim.exe") << "program";
  std::tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 1;  // February
  local.tm_mday = 29;
  // Noon keeps the date clear of midnight, and -1 lets mktime decide on daylight saving; mktime
  // reads local time, so the expected date holds in any time zone.
  local.tm_hour = 12;
  local.tm_isdst = -1;
  struct timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "Tessgrim.exe", times, 0), 0);
  ShowVersionText();
  EXPECT_TRUE(Visible(1));
  EXPECT_EQ(Text(1), "v29.02.2024");
  EXPECT_FLOAT_EQ(g_GameApp.m_apSprites[1]->m_fX, 668.0f);
}

TEST(NameLists, LinesAreCutToTheEntryWidthAndEmptyLinesGiveNoEntry) {
  ScratchDirectory dir;
  std::filesystem::create_directory("level");
  // Sixteen letters are cut to nine; the list also mixes CRLF and LF endings and ends without a
  // newline.
  std::ofstream("level/pNames.txt", std::ios::binary) << "ABCDEFGHIJKLMNOP\r\n\r\nShort\nLast";
  std::ofstream("level/rNames.txt", std::ios::binary) << "Rolf\r\n";
  std::ofstream("level/jNames.txt", std::ios::binary) << "J\r\n";
  // These markers show which lists get overwritten: jNames.txt exists, yet its marker must
  // survive, because hNames.txt is read before it.
  std::strcpy(g_szHNames[0], "kept");
  std::strcpy(g_szJNames[0], "kept");

  // hNames.txt is missing: the lists stop there.
  EXPECT_EQ(LoadNameLists(), 0);
  EXPECT_STREQ(g_szPNames[0], "ABCDEFGHI");
  EXPECT_STREQ(g_szPNames[1], "Short");
  EXPECT_STREQ(g_szPNames[2], "Last");
  EXPECT_STREQ(g_szRNames[0], "Rolf");
  EXPECT_STREQ(g_szJNames[0], "kept");

  // With the file in place, the same call replaces both markers.
  std::ofstream("level/hNames.txt", std::ios::binary) << "Hanna\r\n";
  EXPECT_EQ(LoadNameLists(), 1);
  EXPECT_STREQ(g_szHNames[0], "Hanna");
  EXPECT_STREQ(g_szJNames[0], "J");
}
