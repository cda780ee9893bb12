// The headless application with the six test tools registered and the tool engine rebuilt over
// them; channel 7 (tool changes) is logged.
#pragma once

#include "TestTools.h"
#include "support/AppHost.h"
#include "tavion/app/AConfig.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/AListener.h"
#include "tavion/ui/AToolEngine.h"

#include <utility>
#include <vector>

namespace tooltest
{

class ChannelLog : public AListener
{
  public:
    std::vector<std::pair<unsigned, long>> messages;
    // Keeps the messages in the order of arrival and drops the channel number, so one log should
    // listen to one channel.
    long listenMessage(unsigned, unsigned message, long param) override
    {
        messages.emplace_back(message, param);
        return 0;
    }
};

class ToolFixture : public vxtest::AppHost
{
  public:
    void SetUp() override
    {
        // The table is global: it is saved before prepare may change it, and TearDown puts it back
        // for the next test.
        std::copy(std::begin(g_specs), std::end(g_specs), std::begin(m_savedSpecs));
        prepare();
        AppHost::SetUp();
        registerTools();
    }
    void TearDown() override
    {
        // The application can be null when its start failed. The log is detached while the
        // application still exists.
        if (app)
            app->detachListener(kChannelToolChange, &toolLog);
        AppHost::TearDown();
        std::copy(std::begin(m_savedSpecs), std::end(m_savedSpecs), std::begin(g_specs));
        g_calls.clear();
    }

  protected:
    // Runs before the application starts: tests change g_specs here.
    virtual void prepare() {}
    void registerTools()
    {
        ASSERT_EQ(app->getConfig()->addClassTable(classTable()), 1);
        engine = app->getToolEngine();
        ASSERT_TRUE(engine);
        // The engine came up with the application, before these classes were registered, so it is
        // emptied and built again to create them.
        engine->cleanup();
        engine->initialize();
        for (int i = 0; i < 6; ++i) {
            tools[i] = static_cast<RecordingTool*>(engine->getToolByName(g_specs[i].name));
            ASSERT_TRUE(tools[i]);
        }
        app->attachListener(kChannelToolChange, &toolLog);
        // Drops what the rebuild itself logged, so a test starts with an empty log.
        g_calls.clear();
    }
    // Takes 'A' to 'F' without a check: 'C' gives tools[2].
    RecordingTool* tool(char letter) const { return tools[letter - 'A']; }

    AToolEngine* engine = nullptr;
    RecordingTool* tools[6] = {};
    ChannelLog toolLog;

  private:
    ToolSpec m_savedSpecs[6];
};

} // namespace tooltest
