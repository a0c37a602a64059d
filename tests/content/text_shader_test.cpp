// The five vertex-shader sources, checked the way the loader and the vs.1.1 rules
// see them: the last byte is dropped before assembly, only vs.1.1 instructions,
// inputs within the stream declaration, constants the engine sets, no temporary read
// before it is written, at most one constant and one input register per instruction.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::filesystem::path RunDir()
{
    // The runner names the run directory; without it, the one this build fills.
    const char* dir = std::getenv("GAME_RUN_DIR");
    return dir ? dir : CONTENT_RUN_DIR;
}

// Both ends of each span are inclusive and the spans are merged into one set, so {{0, 14}, {20,
// 20}} yields the sixteen registers 0 to 14 and 20.
std::set<int> Range(std::initializer_list<std::pair<int, int>> spans)
{
    std::set<int> s;
    for (auto [a, b] : spans)
        for (int i = a; i <= b; ++i) s.insert(i);
    return s;
}

struct Operand {
    bool negate = false;
    char type = 0;      // 'v', 'r', 'c', 'a' or 'o'
    std::string name;   // output register name, such as "oPos"
    // Stays -1 for the output registers, which are told apart by name instead.
    int index = -1;
    // A source holds at least four letters here, one per channel; a destination holds just the
    // channels it writes, so "xz" means y and w are left alone.
    std::string comps;  // swizzle (source) or mask (destination), expanded
};

struct Op {
    int sources;
    int rows;           // matrix macros: constant registers read; 0 otherwise
    int rowWidth;       // components read of the vector and each row
};

// Built on the first call and shared afterwards. A rowWidth of 0 outside the matrix macros means
// the components read depend on the destination mask or, for lit and dst, on the mnemonic; Lint
// works those out itself.
const std::map<std::string, Op>& Instructions()
{
    static const std::map<std::string, Op> ops = {
        {"mov", {1, 0, 0}},  {"add", {2, 0, 0}},  {"sub", {2, 0, 0}},  {"mul", {2, 0, 0}},  {"mad", {3, 0, 0}},
        {"dp3", {2, 0, 3}},  {"dp4", {2, 0, 4}},  {"rcp", {1, 0, 1}},  {"rsq", {1, 0, 1}},  {"min", {2, 0, 0}},
        {"max", {2, 0, 0}},  {"slt", {2, 0, 0}},  {"sge", {2, 0, 0}},  {"exp", {1, 0, 1}},  {"expp", {1, 0, 1}},
        {"log", {1, 0, 1}},  {"logp", {1, 0, 1}}, {"lit", {1, 0, 0}},  {"dst", {2, 0, 0}},  {"frc", {1, 0, 0}},
        {"m4x4", {2, 4, 4}}, {"m4x3", {2, 3, 4}}, {"m3x4", {2, 4, 3}}, {"m3x3", {2, 3, 3}}, {"m3x2", {2, 2, 3}},
    };
    return ops;
}

// The result doubles as the position in a swizzle and as the bit number in Lint's record of
// written components; -1 marks a letter outside xyzw.
int Component(char c) { return std::string("xyzw").find(c) == std::string::npos ? -1 : int(std::string("xyzw").find(c)); }

// Parses one operand; returns an empty type on a syntax error.
Operand ParseOperand(std::string t, bool destination)
{
    Operand o;
    if (!t.empty() && t[0] == '-') o.negate = true, t.erase(0, 1);
    std::string suffix;
    // Cutting the suffix off first leaves a bare register name to look up: "c4.wzyx" becomes "c4"
    // and "wzyx". The substr must come before the erase, which destroys the suffix.
    if (const size_t dot = t.find('.'); dot != std::string::npos) suffix = t.substr(dot + 1), t.erase(dot);
    if (t.empty()) return o;
    static const std::set<std::string> outputs = {"oPos", "oD0", "oD1", "oFog", "oPts", "oT0", "oT1", "oT2",
                                                  "oT3", "oT4", "oT5", "oT6", "oT7"};
    if (outputs.count(t)) {
        o.type = 'o';
        o.name = t;
    } else if (t == "a0") {
        o.type = 'a';
        o.index = 0;
    } else if ((t[0] == 'v' || t[0] == 'r' || t[0] == 'c') && t.size() > 1 &&
               std::all_of(t.begin() + 1, t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        o.type = t[0];
        // Only plain numbered registers get here. Relative addressing such as c[a0.x] fails the
        // digit test above and comes back as a syntax error.
        o.index = std::stoi(t.substr(1));
    } else {
        return Operand{};
    }
    if (destination) {
        o.comps = suffix.empty() ? "xyzw" : suffix;
        int last = -1;
        for (char c : o.comps) {
            // Each letter must lie beyond the one before: "xz" gives 0 then 2 and passes, "zx" and
            // "xx" do not. An unknown letter gives -1, which is never above last, so it is refused
            // here too.
            if (Component(c) <= last) return Operand{};  // a mask lists components once, in order
            last = Component(c);
        }
    } else {
        std::string s = suffix.empty() ? "xyzw" : suffix;
        for (char c : s)
            if (Component(c) < 0) return Operand{};
        while (s.size() < 4) s += s.back();
        // A short swizzle repeats its last letter, so ".x" has become "xxxx" and ".xy" has become
        // "xyyy". Lint can then index any of the four channels without a length check.
        o.comps = s;
    }
    return o;
}

struct ShaderCase {
    const char* file;
    int inputs;  // v registers of the stream declaration
    std::set<int> constants;
};

// Lints the shader text; each problem becomes a test failure naming the line.
void Lint(const ShaderCase& c, const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    // The line number counts blank and comment lines too, so that a failure message points at the
    // right line of the file.
    int number = 0, instructions = 0;
    bool version = false, wrotePosition = false;
    // One bit per component, x = 1, y = 2, z = 4, w = 8; writing r0.xz sets 5. A register not yet
    // written is created with 0 when it is looked up.
    std::map<int, unsigned> written;  // temporary -> components written
    while (std::getline(in, line)) {
        ++number;
        for (const char* mark : {"//", ";"})
            if (const size_t at = line.find(mark); at != std::string::npos) line.erase(at);
        std::istringstream words(line);
        std::string mnemonic;
        if (!(words >> mnemonic)) continue;
        const std::string where = std::string(c.file) + ":" + std::to_string(number) + ": ";
        if (!version) {
            EXPECT_EQ(mnemonic, "vs.1.1") << where << "the version comes first";
            // Set even when the line was not the right version, so one wrong header gives one
            // failure and the instructions below it are still checked.
            version = true;
            continue;
        }
        const auto op = Instructions().find(mnemonic);
        if (op == Instructions().end()) {
            ADD_FAILURE() << where << "not a vs.1.1 instruction: " << mnemonic;
            continue;
        }
        std::string rest, piece;
        std::getline(words, rest);
        std::vector<std::string> tokens;
        std::istringstream commas(rest);
        while (std::getline(commas, piece, ',')) {
            // Removing the white space lets the operand parser compare names directly. It also
            // takes off the carriage return that getline leaves when the file has CR LF line ends.
            piece.erase(std::remove_if(piece.begin(), piece.end(), [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); }), piece.end());
            tokens.push_back(piece);
        }
        // One token more than the sources, for the destination in front.
        if (tokens.size() != static_cast<size_t>(op->second.sources) + 1) {
            ADD_FAILURE() << where << "wrong operand count";
            continue;
        }
        const Operand dst = ParseOperand(tokens[0], true);
        // What remains is a temporary, an output or the address register; inputs and constants
        // cannot be written, and a minus sign makes sense on a source alone.
        if (dst.type == 0 || dst.type == 'v' || dst.type == 'c' || dst.negate) {
            ADD_FAILURE() << where << "bad destination " << tokens[0];
            continue;
        }
        std::set<int> constantsRead, inputsRead;
        for (size_t s = 1; s < tokens.size(); ++s) {
            const Operand src = ParseOperand(tokens[s], false);
            if (src.type != 'v' && src.type != 'r' && src.type != 'c') {
                ADD_FAILURE() << where << "bad source " << tokens[s];
                continue;
            }
            // Which components of which registers this source reads.
            std::vector<std::pair<int, std::string>> reads;  // register offset, components
            const Op& o = op->second;
            std::string comps;
            // The second source of a matrix macro names the first of several consecutive
            // registers: "m4x4 oPos, v0, c0" reads c0, c1, c2 and c3, and each of them has to be
            // provided.
            if (o.rows && s == 2) {
                for (int row = 0; row < o.rows; ++row) reads.push_back({row, src.comps.substr(0, static_cast<size_t>(o.rowWidth))});
            } else {
                // Dot products and scalar instructions read a fixed number of leading channels,
                // whatever the mask. Per-component ones read just the channels behind the mask:
                // "mov r0.xz, r1.yxwz" needs r1.y and r1.w, so r1.x and r1.z may still be
                // unwritten.
                if (o.rowWidth) comps = src.comps.substr(0, static_cast<size_t>(o.rowWidth));
                else if (mnemonic == "lit") comps = {src.comps[0], src.comps[1], src.comps[3]};
                else if (mnemonic == "dst") comps = s == 1 ? std::string{src.comps[1], src.comps[2]} : std::string{src.comps[1], src.comps[3]};
                else for (char m : dst.comps) comps += src.comps[static_cast<size_t>(Component(m))];
                reads.push_back({0, comps});
            }
            for (const auto& [offset, cs] : reads) {
                const int reg = src.index + offset;
                if (src.type == 'c') {
                    EXPECT_TRUE(c.constants.count(reg)) << where << "c" << reg << " is not set for this shader";
                    // Records the register named in the text, not the row. A matrix macro becomes
                    // one dot product per row, each reading a single constant, so its rows must
                    // not count as several constants in one instruction.
                    constantsRead.insert(src.index);
                } else if (src.type == 'v') {
                    EXPECT_LT(reg, c.inputs) << where << "v" << reg << " is not in the declaration";
                    inputsRead.insert(reg);
                } else {
                    for (char ch : cs)
                        EXPECT_TRUE(written[reg] & (1u << Component(ch))) << where << "r" << reg << "." << ch << " read before written";
                }
            }
        }
        // A set ignores repeats, so using the same constant for two operands is allowed; two
        // different ones are not.
        EXPECT_LE(constantsRead.size(), 1u) << where << "reads more than one constant register";
        EXPECT_LE(inputsRead.size(), 1u) << where << "reads more than one input register";
        if (dst.type == 'r') {
            EXPECT_LT(dst.index, 12) << where << "only r0 to r11 exist";
            // Runs after the sources were checked, so an instruction cannot satisfy its own read:
            // "add r0, r0, v1" fails if r0 was unwritten. Partial writes add up: .xy and later .zw
            // give 3 | 12 = 15.
            for (char ch : dst.comps) written[dst.index] |= 1u << Component(ch);
        }
        // One instruction has to write all four components; a position put together from several
        // masked writes does not count.
        if (dst.type == 'o' && dst.name == "oPos") wrotePosition = wrotePosition || dst.comps == "xyzw";
        if (dst.type == 'o' && dst.name == "oFog") {
            // Fog is a single value and the mask must be spelled out: a bare oFog expands to xyzw
            // and fails.
            EXPECT_EQ(dst.comps, "x") << where;
        }
        if (mnemonic == "frc") {
            EXPECT_TRUE(dst.comps == "x" || dst.comps == "xy") << where << "frc writes .x or .xy";
        }
        // A macro takes as many instruction slots as it has rows, so m4x4 counts 4 towards the
        // limit of 128.
        instructions += op->second.rows ? op->second.rows : 1;
    }
    EXPECT_TRUE(version) << c.file << ": no version line";
    EXPECT_TRUE(wrotePosition) << c.file << ": oPos is never written";
    EXPECT_LE(instructions, 128) << c.file;
}

}  // namespace

TEST(TextShaders, EachShaderReadsOnlyWhatItsObjectKindProvides)
{
    // Each row gives the file, the number of input registers (3 allows v0 to v2) and the constants
    // that may be read. Change a row together with the declaration or the constants of that object
    // kind, or the lint checks against the wrong set.
    const ShaderCase shaders[] = {
        {"membrane.nvv", 3, Range({{0, 14}, {20, 20}})},
        {"stand.nvv", 3, Range({{0, 16}, {23, 23}, {27, 30}})},
        {"halo1.nvv", 3, Range({{0, 16}, {30, 30}})},
        {"morph.nvv", 6, Range({{0, 8}})},
        {"fishm.nvv", 6, Range({{0, 7}, {23, 23}, {27, 31}})},
    };
    for (const auto& c : shaders) {
        SCOPED_TRACE(c.file);
        std::ifstream f(RunDir() / "shader" / c.file, std::ios::binary);
        ASSERT_TRUE(f.good()) << "missing";
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The loader hands the assembler every byte but the last: that must be a line end.
        ASSERT_FALSE(text.empty());
        // The empty check has to come first, because back() and pop_back() are undefined on an
        // empty string.
        EXPECT_EQ(text.back(), '\n');
        // The byte goes even if it was not a line feed, so Lint sees the same truncated text as
        // the assembler would.
        text.pop_back();
        Lint(c, text);
    }
}
