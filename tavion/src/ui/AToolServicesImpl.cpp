// The tool layer's side of the object model's tool services and of the application's tool
// engine: both installed when the library is loaded.
#include "tavion/model/AToolServices.h"

#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolEngine.h"

namespace
{

AToolEngine* engine()
{
    AApplication* app = AApplication::getApp();
    return app ? app->getToolEngine() : nullptr;
}

} // namespace

ATool* VXGetEditTool(const char* className)
{
    return AToolServices::get().getEditTool(className);
}

namespace
{

class UiToolServices final : public AToolServices
{
  public:
    ATool* getEditTool(const char* className) const override
    {
        AApplication* app = AApplication::getApp();
        if (!app || !app->getConfig() || !app->getToolEngine())
            return nullptr;
        const char* toolName = app->getConfig()->getDBClassEditToolName(className);
        if (!toolName)
            return nullptr;
        return app->getToolEngine()->getToolByName(toolName);
    }
    ATool* getToolByName(const char* name) const override
    {
        AToolEngine* e = engine();
        return e ? e->getToolByName(name) : nullptr;
    }
    ATool* getActiveTool() const override
    {
        AToolEngine* e = engine();
        return e ? e->getActiveTool() : nullptr;
    }
    int onToolCommand(ATool* tool, const AFPoint* point, void* data) override
    {
        AToolEngine* e = engine();
        return e ? e->onToolCommand(tool, point, data) : 0;
    }
    int getState(const ATool* tool) const override { return tool->getState(); }
    double getSystemUnits(double value) const override { return ATool::getSystemUnits(value); }
};

UiToolServices s_services;

AToolEngine* createEngine()
{
    return new AToolEngine();
}
void initializeEngine(AToolEngine* engine)
{
    engine->initialize();
}
void cleanupEngine(AToolEngine* engine)
{
    engine->cleanup();
}
void destroyEngine(AToolEngine* engine)
{
    delete engine;
}
int commandEngine(AToolEngine* engine, unsigned id)
{
    return engine->onToolCommand(id);
}

struct Installation {
    Installation()
    {
        AToolServices::install(&s_services);
        AApplication::setToolEngineFactory(
            {createEngine, initializeEngine, cleanupEngine, destroyEngine, commandEngine, nullptr, nullptr});
    }
    // An application still alive frees its engine with the factory it was made by.
    ~Installation()
    {
        AApplication::setToolEngineFactory({});
        AToolServices::install(nullptr);
    }
} s_installation;

} // namespace
