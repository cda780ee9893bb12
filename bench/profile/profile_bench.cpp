// Reads a seeded 10 MB command profile (every item kind, pop-ups and toolbars nested deep,
// comments) from memory with AUPCFile::readObject, against a bare tokenizer that reads the same
// bytes with fgets (512) and classifies every symbol (parentheses, commas, strings, words,
// numbers, comments) without building anything. The goal: reading at most 3 times the tokenizer.
#include "support/BenchRatios.h"

#include "linux/ADefaultAgent.h"
#include "tavion/ui/AUPCFile.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace
{

constexpr std::size_t kSize = 10u << 20;

class Generator
{
  public:
    std::string make()
    {
        m_text.reserve(kSize + 4096);
        m_text += "# A generated profile.\n(\n";
        // A quarter of the bytes in each of the four lists.
        list([this] { command(); }, kSize / 4);
        list([this] { menu(); }, kSize / 2);
        list([this] { table(); }, kSize * 3 / 4);
        list([this] { toolbar(0); }, kSize);
        m_text += ")\n";
        return m_text;
    }

  private:
    uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return static_cast<uint32_t>(m_state);
    }
    std::string name()
    {
        static const char* const kNames[] = {"FileNew",    "FileOpen", "EditCopy",      "ASelectTool",
                                             "AMergeTool", "Zoom In",  "Arrange#Front", "View Status Bar"};
        return std::string("\"") + kNames[next() % 8] + "\"";
    }
    template <class Item> void list(Item item, std::size_t until)
    {
        m_text += "(\n";
        while (m_text.size() < until) {
            item();
            if (next() % 4 == 0)
                m_text += "# a comment line between elements\n";
        }
        m_text += ")\n";
    }
    void command()
    {
        m_text += next() % 2 ? "  (ACT_MAINAPP, " : "  (ACT_FROMTOOL, ";
        m_text += name() + ", ";
        m_text += next() % 2 ? "0x" + std::to_string(1000 + next() % 9000) : std::to_string(next());
        if (next() % 2)
            m_text += std::string(", ") + (next() % 2 ? "ACT_USER" : "ACT_SYSTEM") + ", " +
                      std::to_string(next() % 5000);
        m_text += ")\n";
    }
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
        for (int i = 0; i < 20; ++i)
            m_text += "    (" + name() + ", \"VK_F" + std::to_string(1 + next() % 12) +
                      "\", ACF_FVIRTKEY, ACF_FCONTROL, ACF_FSHIFT)\n    (" + name() +
                      ", \"C\", ACF_FCONTROL)\n";
        m_text += "  ))\n";
    }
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

const std::string& profileText()
{
    static const std::string text = Generator().make();
    return text;
}

FILE* openText(const std::string& text)
{
    return fmemopen(const_cast<char*>(text.data()), text.size(), "r");
}

// Classifies every symbol of the bytes without building anything.
uint64_t tokenize(FILE* in)
{
    char line[512];
    uint64_t symbols = 0;
    bool inString = false;
    while (std::fgets(line, sizeof line, in)) {
        for (const char* p = line; *p; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (inString) {
                if (c == '"') {
                    inString = false;
                    ++symbols;
                }
                continue;
            }
            if (c == '#') {
                ++symbols;
                break;
            }
            if (c == '(' || c == ')' || c == ',') {
                ++symbols;
            } else if (c == '"') {
                inString = true;
            } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
                while ((p[1] >= 'A' && p[1] <= 'Z') || (p[1] >= 'a' && p[1] <= 'z') || p[1] == '_' ||
                       (p[1] >= '0' && p[1] <= '9'))
                    ++p;
                ++symbols;
            } else if (c >= '0' && c <= '9') {
                while ((p[1] >= '0' && p[1] <= '9') || p[1] == 'x' || p[1] == 'X' ||
                       (p[1] >= 'a' && p[1] <= 'f') || (p[1] >= 'A' && p[1] <= 'F'))
                    ++p;
                ++symbols;
            }
        }
    }
    return symbols;
}

void BM_ReadProfile(benchmark::State& state)
{
    const std::string& text = profileText();
    ADefaultAgent silent(nullptr);
    AUserAgentScope scope(silent);
    for (auto _ : state) {
        FILE* in = openText(text);
        auto file = std::make_unique<AUPCFile>();
        {
            AUPCParser parser(in);
            if (!file->readObject(parser) || file->getToolbarList().getCount() == 0)
                state.SkipWithError("the profile does not read");
        }
        std::fclose(in);
        benchmark::DoNotOptimize(file->getMenuList().getCount());
        // Freeing what was read is not reading.
        state.PauseTiming();
        file.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadProfile)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Tokenize(benchmark::State& state)
{
    const std::string& text = profileText();
    for (auto _ : state) {
        FILE* in = openText(text);
        benchmark::DoNotOptimize(tokenize(in));
        std::fclose(in);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return vxbench::runAndReport(
        argc, argv,
        {{"profile read / tokenizer", "BM_ReadProfile", "BM_Tokenize", 3.0, vxbench::Goal::atMost}});
}
