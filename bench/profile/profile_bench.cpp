// Reads a seeded 10 MB command profile (every item kind, pop-ups and toolbars nested deep,
// comments) from memory with AUPCFile::readObject, against a bare tokenizer that reads the same
// bytes with fgets (512) and classifies every symbol (parentheses, commas, strings, words,
// numbers, comments) without building anything. The goal: reading at most 3 times the tokenizer.
// Both sides run alternated in pairs after one uncounted pair; ours must read as many commands,
// menus, tables and toolbars as were generated, and the tokenizer must see as many parentheses as
// the text holds.
#include "support/BenchRatios.h"

#include "linux/ADefaultAgent.h"
#include "tavion/ui/AUPCFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace
{

// 10 << 20 is 10,485,760 bytes. It is a threshold rather than an exact size, because the element
// that crosses it is still written whole.
constexpr std::size_t kSize = 10u << 20;

// How many elements the generator wrote into each of the four lists.
struct Counts {
    // Only the outermost elements are counted. Pop-ups and toolbars nested inside others are left
    // out, so the numbers can be compared with the getCount of the four top lists.
    int commands = 0, menus = 0, tables = 0, toolbars = 0;
};

class Generator
{
  public:
    Counts counts;

    // The limits passed to list are positions in the whole text, not sizes of single lists:
    // 2,621,440, then 5,242,880, then 7,864,320, then 10,485,760. The lists must therefore be
    // written in this order, and counts is complete only after this returns.
    std::string make()
    {
        m_text.reserve(kSize + 4096);
        m_text += "# A generated profile.\n(\n";
        // A quarter of the bytes in each of the four lists.
        list([this] { command(); }, kSize / 4, counts.commands);
        list([this] { menu(); }, kSize / 2, counts.menus);
        list([this] { table(); }, kSize * 3 / 4, counts.tables);
        list([this] { toolbar(0); }, kSize, counts.toolbars);
        m_text += ")\n";
        return m_text;
    }

  private:
    // A xorshift generator with a fixed starting state, which gives the same sequence in each run.
    // The state must never be zero, since shifts and exclusive-ors would then yield zero for ever.
    // Callers get the low 32 bits.
    uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return static_cast<uint32_t>(m_state);
    }
    std::string name()
    {
        // Blanks and a '#' inside quotes test that a reader does not split a string or take part
        // of it for a comment. The modulus below must follow the length of this array.
        static const char* const kNames[] = {"FileNew",    "FileOpen", "EditCopy",      "ASelectTool",
                                             "AMergeTool", "Zoom In",  "Arrange#Front", "View Status Bar"};
        return std::string("\"") + kNames[next() % 8] + "\"";
    }
    template <class Item> void list(Item item, std::size_t until, int& count)
    {
        m_text += "(\n";
        // The size is tested before each element, so the last one may run past the limit and the
        // next list then gets slightly less room. About one element in four is followed by a
        // comment line.
        while (m_text.size() < until) {
            item();
            ++count;
            if (next() % 4 == 0)
                m_text += "# a comment line between elements\n";
        }
        m_text += ")\n";
    }
    void command()
    {
        m_text += next() % 2 ? "  (ACT_MAINAPP, " : "  (ACT_FROMTOOL, ";
        m_text += name() + ", ";
        // The hexadecimal form puts decimal digits after "0x", from 0x1000 to 0x9999; the other
        // form is any 32-bit value in decimal.
        m_text += next() % 2 ? "0x" + std::to_string(1000 + next() % 9000) : std::to_string(next());
        if (next() % 2)
            m_text += std::string(", ") + (next() % 2 ? "ACT_USER" : "ACT_SYSTEM") + ", " +
                      std::to_string(next() % 5000);
        m_text += ")\n";
    }
    // Writes 2 to 7 entries. One in eight on average is a pop-up, so a level yields about 0.56
    // pop-ups (4.5 / 8) and the nesting dies out by itself; the depth limit only caps the rare
    // long chains. At depth 24 a drawn pop-up becomes a plain item.
    void items(int depth)
    {
        m_text += "(";
        const int count = 2 + static_cast<int>(next() % 6);
        for (int i = 0; i < count; ++i) {
            const uint32_t kind = next() % 8;
            if (kind == 0)
                m_text += " SEPARATOR\n";
            else if (kind == 1 && depth < 24) {
                m_text += " (POPUP, " + name() + ", ";
                if (next() % 2)
                    m_text += "ACT_SYSTEM, ";
                items(depth + 1);
                m_text += ")\n";
            } else {
                // The first '#' is inside the caption and belongs to it, while the second starts a
                // real comment. The newline has to follow, or that comment would swallow the
                // closing parenthesis. Strings and comments must hold no parentheses themselves,
                // because checkOutputs counts them in the raw text.
                m_text += " (MENUITEM, " + name() + ", \"&Caption # kept\", ACF_SMALLICON) # item\n";
            }
        }
        m_text += ")";
    }
    void menu()
    {
        m_text += "  (" + name() + ",\n";
        items(0);
        m_text += ")\n";
    }
    void table()
    {
        m_text += "  (IDR_MAINFRAME, (\n";
        // Twenty rounds of two entries make 40 accelerators per table, with function keys from
        // VK_F1 to VK_F12.
        for (int i = 0; i < 20; ++i)
            m_text += "    (" + name() + ", \"VK_F" + std::to_string(1 + next() % 12) +
                      "\", ACF_FVIRTKEY, ACF_FCONTROL, ACF_FSHIFT)\n    (" + name() +
                      ", \"C\", ACF_FCONTROL)\n";
        m_text += "  ))\n";
    }
    // Works like items, with a nested toolbar drawn one time in six, or about 0.75 per level (4.5
    // / 6). Nested toolbars do not touch counts, which list raises once per outermost call.
    void toolbar(int depth)
    {
        m_text += "  (" + name() + ", ACT_SYSTEM, SHOW, ";
        if (next() % 2)
            m_text +=
                "DOCKING, LEFT, " + std::to_string(next() % 800) + ", " + std::to_string(next() % 600) + ", ";
        m_text += "(";
        const int count = 2 + static_cast<int>(next() % 6);
        for (int i = 0; i < count; ++i) {
            const uint32_t kind = next() % 6;
            if (kind == 0)
                m_text += " SEPARATOR";
            else if (kind == 1 && depth < 24)
                toolbar(depth + 1);
            else
                m_text += " " + name();
        }
        m_text += "))\n";
    }

    std::string m_text;
    uint64_t m_state = 0x9E3779B97F4A7C15ull;
};

struct Profile {
    std::string text;
    Counts counts;
};

const Profile& profile()
{
    // The text is generated once, on first use, and kept until the program ends, so streams opened
    // on it stay valid.
    static const Profile made = [] {
        Generator generator;
        Profile p;
        p.text = generator.make();
        // Must follow make, which fills the counts.
        p.counts = generator.counts;
        return p;
    }();
    return made;
}

const std::string& profileText()
{
    return profile().text;
}

FILE* openText(const std::string& text)
{
    // fmemopen takes a non-const pointer, but mode "r" does not write through it. The stream reads
    // the string's own memory, so the string must outlive it and stay unchanged.
    return fmemopen(const_cast<char*>(text.data()), text.size(), "r");
}

struct Symbols {
    uint64_t all = 0;
    uint64_t parentheses = 0;
};

// Classifies every symbol of the bytes without building anything.
Symbols tokenize(FILE* in)
{
    char line[512];
    uint64_t symbols = 0;
    uint64_t parentheses = 0;
    // Kept outside the line loop so that a string cut by a full buffer or a newline goes on in the
    // next piece.
    bool inString = false;
    while (std::fgets(line, sizeof line, in)) {
        for (const char* p = line; *p; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            // Tested first, so that '#', commas and parentheses inside quotes are passed over. A
            // string counts as one symbol, at its closing quote.
            if (inString) {
                if (c == '"') {
                    inString = false;
                    ++symbols;
                }
                continue;
            }
            if (c == '#') {
                ++symbols;
                // Drops the rest of the piece fgets returned, which is the comment.
                break;
            }
            if (c == '(' || c == ')') {
                ++symbols;
                ++parentheses;
            } else if (c == ',') {
                ++symbols;
            } else if (c == '"') {
                inString = true;
            } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
                // Looks one character ahead and stops on the last one of the word, because the for
                // loop steps on by itself: in "SHOW," p ends on 'W' and the comma is seen next.
                // The terminating zero matches no range, so the scan cannot leave the buffer.
                while ((p[1] >= 'A' && p[1] <= 'Z') || (p[1] >= 'a' && p[1] <= 'z') || p[1] == '_' ||
                       (p[1] >= '0' && p[1] <= '9'))
                    ++p;
                ++symbols;
            } else if (c >= '0' && c <= '9') {
                // Accepting 'x' and the hex letters makes "0x1234" one symbol instead of a number
                // and a word.
                while ((p[1] >= '0' && p[1] <= '9') || p[1] == 'x' || p[1] == 'X' ||
                       (p[1] >= 'a' && p[1] <= 'f') || (p[1] >= 'A' && p[1] <= 'F'))
                    ++p;
                ++symbols;
            }
        }
    }
    return {symbols, parentheses};
}

// Ours: reads the profile and gives what it read (empty when it does not read).
std::unique_ptr<AUPCFile> readOurs(const std::string& text)
{
    FILE* in = openText(text);
    auto file = std::make_unique<AUPCFile>();
    bool read = false;
    {
        // The block destroys the parser before the stream it was given is closed.
        AUPCParser parser(in);
        read = file->readObject(parser);
    }
    std::fclose(in);
    if (!read)
        file.reset();
    return file;
}

Symbols readBare(const std::string& text)
{
    FILE* in = openText(text);
    const Symbols symbols = tokenize(in);
    std::fclose(in);
    return symbols;
}

// What each side read matches what was generated; the first difference otherwise.
std::string checkOutputs(const AUPCFile* file, const Symbols& symbols)
{
    const Counts& c = profile().counts;
    if (!file)
        return "the profile does not read";
    if (file->getCommandList().getCount() != c.commands || file->getMenuList().getCount() != c.menus ||
        file->getAccelTableList().getCount() != c.tables || file->getToolbarList().getCount() != c.toolbars)
        return "ours read " + std::to_string(file->getCommandList().getCount()) + " commands, " +
               std::to_string(file->getMenuList().getCount()) + " menus, " +
               std::to_string(file->getAccelTableList().getCount()) + " tables, " +
               std::to_string(file->getToolbarList().getCount()) + " toolbars of " +
               std::to_string(c.commands) + ", " + std::to_string(c.menus) + ", " + std::to_string(c.tables) +
               ", " + std::to_string(c.toolbars);
    const std::string& text = profileText();
    // Counts in the raw text, strings and comments included, whereas the tokenizer skips those.
    // The two agree only because the generator puts no parentheses there.
    const auto parentheses = static_cast<uint64_t>(std::count(text.begin(), text.end(), '(') +
                                                   std::count(text.begin(), text.end(), ')'));
    if (symbols.parentheses != parentheses)
        return "the tokenizer saw " + std::to_string(symbols.parentheses) + " parentheses of " +
               std::to_string(parentheses);
    return {};
}

void BM_ProfilePaired(benchmark::State& state)
{
    const std::string& text = profileText();
    ADefaultAgent silent(nullptr);
    AUserAgentScope scope(silent);
    std::unique_ptr<AUPCFile> file;
    Symbols symbols;
    // Freeing what was read is not reading: the file of the run before goes outside the clock.
    const auto ours = [&] {
        // The time covers opening the stream, parsing and closing it. The clock is read before the
        // move below, which is what frees the previous result.
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<AUPCFile> read = readOurs(text);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        file = std::move(read);
        return seconds;
    };
    const auto bare = [&] { symbols = readBare(text); };
    vxbench::PairedRuns runs;
    // The uncounted pair also fills file and symbols, so the outputs are checked before any
    // timing, and a mismatch ends the benchmark without a figure.
    runs.WarmUp(ours, bare);
    const std::string difference = checkOutputs(file.get(), symbols);
    if (!difference.empty()) {
        state.SkipWithError(difference.c_str());
        return;
    }
    for (auto _ : state) {
        runs.Pair(ours, bare);
        state.SetIterationTime(runs.Last());
    }
    // The check above saw only the warm-up. This one catches a failed read in the last timed pair,
    // where readOurs left a null pointer.
    if (!file) {
        state.SkipWithError("the profile does not read");
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    runs.Report(state, "profile read / tokenizer", 3.0, vxbench::Goal::atMost);
}
// With manual time, the reported time is what SetIterationTime receives, so the bare side's share
// of each pair is not added to it.
BENCHMARK(BM_ProfilePaired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

} // namespace

int main(int argc, char** argv)
{
    // BM_ProfilePaired records its figure itself.
    return vxbench::runAndReport(argc, argv, {});
}
