// The tool engine's command routing. An engine of 300 tools (command identifiers 0xC000 up)
// receives 1,000,000 queries from a seeded mix: update-UI queries without a point
// (onToolUpdateCmdUI), local commands that the active tool takes, commands for the current tool,
// and unknown identifiers (onToolCommand). The reference looks each identifier up in a
// std::unordered_map<uint16_t, Tool*> and makes one virtual call. Both loops receive the queries
// alike: the kind chooses the entry, and an update-UI query carries an ACmdUI.

#include "support/BenchRatios.h"
#include "tavion/ui/ACmdUI.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolEngine.h"

#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace
{

constexpr int kTools = 300;
constexpr int kQueries = 1000000;
constexpr uint16_t kFirstId = 0xC000;
constexpr unsigned kLocalCommand = 0xE100;

class BenchTool : public ATool
{
  public:
    explicit BenchTool(uint16_t id) { SetCommandID(id); }
    int onLocalCommand(unsigned id) override { return id == kLocalCommand ? 1 : 0; }
};

struct Query {
    enum Kind : uint8_t { Update, Local, Current, Unknown } kind;
    uint16_t id;
};

std::vector<Query> makeQueries()
{
    std::mt19937 random(21);
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> tool(0, kTools - 1);
    std::vector<Query> out;
    out.reserve(kQueries);
    for (int i = 0; i < kQueries; ++i) {
        switch (kind(random)) {
        case 0:
            out.push_back({Query::Update, static_cast<uint16_t>(kFirstId + tool(random))});
            break;
        case 1:
            out.push_back({Query::Local, static_cast<uint16_t>(kLocalCommand)});
            break;
        case 2:
            out.push_back({Query::Current, kFirstId});
            break;
        default:
            out.push_back({Query::Unknown, static_cast<uint16_t>(0x1000 + tool(random))});
            break;
        }
    }
    return out;
}

const std::vector<Query>& queries()
{
    static const std::vector<Query> q = makeQueries();
    return q;
}

void BM_EngineQueries(benchmark::State& state)
{
    AToolEngine engine;
    for (int i = 0; i < kTools; ++i)
        engine.addTool(new BenchTool(static_cast<uint16_t>(kFirstId + i)));
    engine.onToolCommand(kFirstId); // the first tool is current and active
    const std::vector<Query>& q = queries();
    long answered = 0;
    for (auto _ : state) {
        for (const Query& query : q) {
            if (query.kind == Query::Update) {
                ACmdUI ui(query.id);
                answered += engine.onToolUpdateCmdUI(query.id, &ui, nullptr);
            } else {
                answered += engine.onToolCommand(query.id);
            }
        }
        benchmark::DoNotOptimize(answered);
    }
    engine.cleanup();
}
BENCHMARK(BM_EngineQueries)->Unit(benchmark::kMillisecond);

} // namespace

// The reference's tool. It has external linkage and a second, never-used derived class: a class
// in an unnamed namespace with no overrider lets the compiler see every possible target, so it
// replaces the call by the function's body and the reference makes no call at all, where the
// engine makes real virtual calls into tools it cannot see.
class ToolsBenchRefTool
{
  public:
    explicit ToolsBenchRefTool(uint16_t id) : m_id(id) {}
    virtual ~ToolsBenchRefTool() = default;
    virtual int answer(unsigned id) { return id == m_id || id == kLocalCommand ? 1 : 0; }
    virtual int answerUpdate(ACmdUI* ui)
    {
        if (ui->getCmdID() != m_id)
            return 0;
        ui->enable(1);
        return 1;
    }

  protected:
    uint16_t m_id;
};

class ToolsBenchRefToolNever : public ToolsBenchRefTool
{
  public:
    using ToolsBenchRefTool::ToolsBenchRefTool;
    int answer(unsigned id) override { return id == m_id ? 2 : 0; }
    int answerUpdate(ACmdUI*) override { return 2; }
};

namespace
{

using RefTool = ToolsBenchRefTool;

void BM_UnorderedMapAndVirtualCall(benchmark::State& state)
{
    std::unordered_map<uint16_t, RefTool*> map;
    std::vector<std::unique_ptr<RefTool>> tools;
    for (int i = 0; i < kTools; ++i) {
        tools.push_back(std::make_unique<RefTool>(static_cast<uint16_t>(kFirstId + i)));
        map[static_cast<uint16_t>(kFirstId + i)] = tools.back().get();
    }
    map[static_cast<uint16_t>(kLocalCommand)] = tools.front().get();
    const std::vector<Query>& q = queries();
    long answered = 0;
    for (auto _ : state) {
        for (const Query& query : q) {
            // Queries reach the reference as they reach the engine: an update-UI query with its
            // ACmdUI, a command by its identifier.
            if (query.kind == Query::Update) {
                ACmdUI ui(query.id);
                auto it = map.find(query.id);
                if (it != map.end())
                    answered += it->second->answerUpdate(&ui);
            } else {
                auto it = map.find(query.id);
                if (it != map.end())
                    answered += it->second->answer(query.id);
            }
        }
        benchmark::DoNotOptimize(answered);
    }
}
BENCHMARK(BM_UnorderedMapAndVirtualCall)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return vxbench::runAndReport(argc, argv,
                                 {{"tool engine queries / unordered_map and virtual call", "BM_EngineQueries",
                                   "BM_UnorderedMapAndVirtualCall", 2.0, vxbench::Goal::atMost}});
}
