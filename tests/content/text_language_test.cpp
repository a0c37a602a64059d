// The language choice and the four language files: one quoted text per line (so a
// text's id is its line number), a text at every id a screen shows, within the
// characters the fonts can draw and the room the screens give them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::filesystem::path RunDir()
{
    // The runner names the run directory; without it, the one this build fills.
    const char* dir = std::getenv("GAME_RUN_DIR");
    return dir ? dir : CONTENT_RUN_DIR;
}

std::string ReadRunFile(const std::string& name)
{
    std::ifstream f(RunDir() / name, std::ios::binary);
    EXPECT_TRUE(f.good()) << name << " is missing";
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Splits a language file into its texts, failing for any line that is not
// `word "text"` followed by the line end.
std::vector<std::string> ReadTexts(const std::string& name)
{
    const std::string data = ReadRunFile(name);
    std::vector<std::string> texts;
    EXPECT_TRUE(!data.empty() && data.back() == '\n') << name << ": the last line must end with a line feed";
    size_t at = 0;
    for (int line = 0; at < data.size(); ++line) {
        size_t end = data.find('\n', at);
        if (end == std::string::npos) end = data.size();
        std::string l = data.substr(at, end - at);
        at = end + 1;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        const size_t space = l.find(' ');
        const size_t open = space == std::string::npos ? space : space + 1;
        const size_t close = open < l.size() && l[open] == '"' ? l.find('"', open + 1) : std::string::npos;
        const bool wellFormed = space != std::string::npos && space > 0 && l.find('"') == open &&
                                close == l.size() - 1;
        EXPECT_TRUE(wellFormed) << name << " line " << line << ": " << l;
        if (!wellFormed) {
            texts.emplace_back();
            continue;
        }
        const std::string text = l.substr(open + 1, close - open - 1);
        for (unsigned char c : text)
            EXPECT_TRUE(c >= 32 && c <= 127) << name << " line " << line << ": byte " << int(c) << " has no glyph";
        texts.push_back(text);
    }
    return texts;
}

// The ids the screens look up: resource errors, popup, back, loading, options,
// start menu, the start-up text rows, credits, info screen and the logo caption.
std::vector<int> UsedIds()
{
    std::vector<int> ids = {74, 75, 289, 292, 293, 342, 343};
    for (int i = 280; i <= 284; ++i) ids.push_back(i);
    for (int i = 294; i <= 297; ++i) ids.push_back(i);
    for (int i = 300; i <= 307; ++i) ids.push_back(i);
    for (int i = 384; i <= 390; ++i) ids.push_back(i);
    for (int i = 393; i <= 398; ++i) ids.push_back(i);
    for (int i = 401; i <= 411; ++i) ids.push_back(i);
    return ids;
}

// printf conversions in a text, "%%" not counted.
std::vector<char> Conversions(const std::string& text)
{
    std::vector<char> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        size_t j = i + 1;
        while (j < text.size() && std::string("-+ #0123456789.").find(text[j]) != std::string::npos) ++j;
        if (j < text.size() && text[j] != '%') out.push_back(text[j]);
        i = j;
    }
    return out;
}

const char* const kLanguages[] = {"english.txt", "usa.txt", "french.txt", "german.txt"};

}  // namespace

TEST(TextLanguage, LangFileNamesALanguageThatExists)
{
    // The name runs to the first '.', line feed or end; a carriage return would
    // become part of it and select nothing.
    const std::string data = ReadRunFile("lang.txt");
    std::string name;
    for (char c : data) {
        if (c == '.' || (c == '\n' && !name.empty())) break;
        name += c;
    }
    name += ".txt";
    bool known = false;
    for (const char* l : kLanguages) known = known || name == l;
    EXPECT_TRUE(known) << "lang.txt selects \"" << name << "\"";
    EXPECT_TRUE(std::filesystem::exists(RunDir() / name));
}

TEST(TextLanguage, EveryFileHoldsEveryUsedTextWithinItsLimits)
{
    for (const char* file : kLanguages) {
        SCOPED_TRACE(file);
        const std::vector<std::string> texts = ReadTexts(file);
        ASSERT_GT(texts.size(), 411u);
        for (int id : UsedIds()) {
            const std::string& t = texts[static_cast<size_t>(id)];
            EXPECT_GT(t.size(), 1u) << "id " << id << " has no real text: \"" << t << "\"";
        }
        // The screens print texts as formats: a stray '%' would read an argument that is not there.
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_FALSE(texts[i].empty()) << "id " << i << " is empty";
            if (i != 293) {
                EXPECT_EQ(texts[i].find('%'), std::string::npos) << "id " << i << " would be read as a format";
            }
        }
        // The start-up rows are 32 bytes with their terminator.
        for (int id = 384; id <= 390; ++id) EXPECT_LE(texts[static_cast<size_t>(id)].size(), 31u) << "id " << id;
        // The loading line: one integer for the percent, then up to a hundred dots, in 200 bytes.
        const std::string& progress = texts[293];
        EXPECT_EQ(Conversions(progress), std::vector<char>{'d'}) << progress;
        char line[512];
        const int length = std::snprintf(line, sizeof line, progress.c_str(), 100);
        EXPECT_LT(length + 100, 200) << progress;
    }
}

TEST(TextLanguage, FrenchAndGermanAreTranslations)
{
    const std::vector<std::string> english = ReadTexts("english.txt");
    for (const char* file : {"french.txt", "german.txt"}) {
        SCOPED_TRACE(file);
        const std::vector<std::string> texts = ReadTexts(file);
        ASSERT_EQ(texts.size(), english.size()) << "the ids must line up with English";
        int same = 0;
        for (int id : UsedIds()) same += texts[static_cast<size_t>(id)] == english[static_cast<size_t>(id)];
        EXPECT_LT(same, static_cast<int>(UsedIds().size()) / 4) << "mostly English still";
    }
}
