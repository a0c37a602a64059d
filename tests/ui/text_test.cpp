// The language text table: the file format with its escapes and line ends, the lang.txt
// choice, the shared result buffer, and files that break the format.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ui/text.h"

namespace {

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("ui_text_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    InitTextResources();
    for (StringTableEntry& e : g_StringTable) e = {};
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  static void Write(const std::string& name, const std::string& data) {
    std::ofstream(name, std::ios::binary) << data;
  }
  // Loads data as a language file and returns its texts 0..n-1.
  std::vector<std::string> Load(const std::string& data, int n) {
    Write("texts.txt", data);
    LoadTextResource("texts.txt");
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(GetText(i));
    return out;
  }
  std::filesystem::path dir_, old_;
};

using Texts = std::vector<std::string>;

TEST_F(TextTest, EscapesLineEndsAndQuotes) {
  struct Case {
    const char* what;
    std::string data;
    Texts want;
  };
  const Case cases[] = {
      {"plain", "SID0 \"Start\"\nSID1 \"Quit\"\n", {"Start", "Quit"}},
      {"CR LF", "SID0 \"Start\"\r\nSID1 \"Quit\"\r\n", {"Start", "Quit"}},
      {"escapes", "A \"a\\nb\\rc\\td\"\n", {"a\nb\rc\td"}},
      {"other backslashes kept", "A \"x\\q\\\\\"\n", {"x\\q\\\\"}},
      {"backslash before the quote", "A \"end\\\" rest\nB \"next\"\n", {"end\\", "next"}},
      {"a line break inside the quotes", "A \"two\r\nlines\"\r\nB \"b\"\r\n", {"two\r\nlines", "b"}},
      {"after the closing quote ignored", "A \"a\" trailing words\nB \"b\"\n", {"a", "b"}},
  };
  for (const Case& c : cases) {
    InitTextResources();
    for (StringTableEntry& e : g_StringTable) e = {};
    EXPECT_EQ(Load(c.data, int(c.want.size())), c.want) << c.what;
    EXPECT_EQ(g_nStringCount, int(c.want.size())) << c.what;
  }
}

TEST_F(TextTest, AbsentIdsGiveTheEmptyStringAndResultsShareOneBuffer) {
  EXPECT_STREQ(GetText(0), "");  // nothing loaded
  Load("A \"first\"\nB \"second\"\n", 0);
  char* a = GetText(0);
  char* b = GetText(1);
  EXPECT_EQ(a, b);
  EXPECT_STREQ(a, "second");
  EXPECT_STREQ(GetText(2), "");
  EXPECT_STREQ(GetText(-1), "");
  EXPECT_EQ(FindTextSlot(5), STRING_TABLE_SIZE);
}

TEST_F(TextTest, TheLanguageChoiceFollowsLangTxt) {
  struct Case {
    const char* lang;  // nullptr: no lang.txt
    bool frenchFileExists;
    int want;
  };
  const Case cases[] = {
      {"french", true, 2},         {"french.txt", true, 2},     {"french\n", true, 2},
      {"french\r\n", true, 0},     {"French", true, 0},         {"german.txt", false, 0},
      {"usa", true, 0},            {nullptr, true, 0},          {"", true, 0},
      {"french.nonsense", true, 2},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("lang.txt");
    std::filesystem::remove("french.txt");
    if (c.lang) Write("lang.txt", c.lang);
    if (c.frenchFileExists) Write("french.txt", "A \"Bonjour\"\n");
    EXPECT_EQ(ReadLanguageChoice(), c.want) << (c.lang ? c.lang : "(none)");
  }
  Write("usa.txt", "");
  Write("lang.txt", "usa");
  EXPECT_EQ(ReadLanguageChoice(), 1);
}

TEST_F(TextTest, LoadLanguageSetsTheFileAndTheFixedRows) {
  std::string data;
  for (int i = 0; i < 391; ++i) data += "SID \"t" + std::to_string(i) + "\"\n";
  data.replace(data.find("\"t385\""), 6, "\"" + std::string(40, 'L') + "\"");
  Write("german.txt", data);
  LoadLanguage(3);
  EXPECT_STREQ(g_szLanguageFile, "german.txt");
  EXPECT_EQ(g_bGermanLanguage, 1);
  EXPECT_STREQ(g_szGlobalTextRowsA, "t384");
  EXPECT_EQ(std::string(g_szGlobalTextRowsA + 32), std::string(31, 'L'));  // cut to 31
  EXPECT_EQ(g_nTextOverruns, 1);
  EXPECT_STREQ(g_szGlobalTextRowsB + 32 * 4, "t390");
  LoadLanguage(9);  // out of range: English
  EXPECT_STREQ(g_szLanguageFile, "english.txt");
}

TEST_F(TextTest, FilesThatBreakTheFormatLoadWhatTheySoundlyCan) {
  // No closing quote: the text runs to the end of the data.
  EXPECT_EQ(Load("A \"one\"\nB \"never closed\n", 2), (Texts{"one", "never closed\n"}));
  InitTextResources();
  for (StringTableEntry& e : g_StringTable) e = {};
  // No space on a line: the scan crosses it, so the texts after it shift.
  EXPECT_EQ(Load("nospace\nA \"a\"\nB \"b\"\n", 2)[0], "a");
  InitTextResources();
  for (StringTableEntry& e : g_StringTable) e = {};
  // A last line without its line feed still counts.
  EXPECT_EQ(Load("A \"a\"\nB \"b\"", 2), (Texts{"a", "b"}));
  InitTextResources();
  for (StringTableEntry& e : g_StringTable) e = {};
  // Nothing but quotes, spaces or nothing at all.
  for (const char* data : {"\"", "\"\"\"", "   ", "\n\n\n", "x"}) {
    Load(data, 1);
    InitTextResources();
    for (StringTableEntry& e : g_StringTable) e = {};
  }

  // A file larger than the buffer: what fits is read and nothing past it.
  std::string huge;
  while (huge.size() < TEXT_FILE_BUFFER_SIZE + 5000) huge += "SID \"" + std::string(90, 'h') + "\"\n";
  Write("huge.txt", huge);
  LoadTextResource("huge.txt");
  EXPECT_GT(g_nStringCount, 9000);
  EXPECT_LE(g_pStringPoolEnd, g_StringPool + STRING_POOL_SIZE);
  EXPECT_EQ(std::string(GetText(0)), std::string(90, 'h'));

  // More texts than the table holds stop at its end.
  InitTextResources();
  std::string many;
  for (int i = 0; i < STRING_TABLE_SIZE + 50; ++i) many += "S \"m\"\n";
  Write("many.txt", many);
  LoadTextResource("many.txt");
  EXPECT_EQ(g_nStringCount, STRING_TABLE_SIZE);

  // A text longer than the result buffer comes back cut to it.
  InitTextResources();
  for (StringTableEntry& e : g_StringTable) e = {};
  const std::string texts = Load("A \"" + std::string(3000, 'w') + "\"\n", 1)[0];
  EXPECT_EQ(texts.size(), size_t(TEXT_RESULT_SIZE - 1));
}

}  // namespace
