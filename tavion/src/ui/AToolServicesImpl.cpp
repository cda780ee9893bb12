// The tool layer's side of the object model's tool services and of the application's tool
// engine: both installed when the library is loaded.
#include "tavion/model/AToolServices.h"

#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/ui/ACmdUI.h"
#include "tavion/ui/AContextualMenu.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolEngine.h"
#include "tavion/ui/AToolGUIManager.h"
#include "tavion/ui/AUPCFile.h"
#include "ui/window/CGeometry.h"

#include <memory>

namespace
{

// Gives null while there is no application or it has no engine; the callers here test for that.
AToolEngine* engine()
{
    AApplication* app = AApplication::getApp();
    return app ? app->getToolEngine() : nullptr;
}

} // namespace

// Goes through whichever services are installed, so the way from class to tool is decided in
// getEditTool alone.
ATool* VXGetEditTool(const char* className)
{
    return AToolServices::get().getEditTool(className);
}

namespace
{

// Lets the object model reach tools through an abstract interface. Calls that need the engine look
// it up anew and answer 0 or null, or do nothing, when there is none. Calls that act directly on a
// given tool expect it not to be null, except toolTakesText, which answers 0.
class UiToolServices final : public AToolServices
{
  public:
    ATool* getEditTool(const char* className) const override
    {
        AApplication* app = AApplication::getApp();
        if (!app || !app->getConfig() || !app->getToolEngine())
            return nullptr;
        // The configuration maps the class name to a tool name, and the engine maps that name to
        // the tool. A class with no edit tool gives null.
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
    int toolTakesText(const ATool* tool) const override { return tool && tool->takesTypedText() ? 1 : 0; }
    double getSystemUnits(double value) const override { return ATool::getSystemUnits(value); }

    int toolMouse(ATool* tool, MouseEntry entry, unsigned flags, const AFPoint& point) override
    {
        // The handler's result is handed back as it is; a value outside the cases falls out of the
        // switch and gives 0.
        switch (entry) {
        case eButtonDown:
            return tool->onFWButtonDown(flags, point);
        case eButtonDblClk:
            return tool->onFWButtonDblClk(flags, point);
        case eButtonTriClk:
            return tool->onFWButtonTriClk(flags, point);
        case eButtonUp:
            return tool->onFWButtonUp(flags, point);
        case eMouseMove:
            return tool->onFWMouseMove(flags, point);
        }
        return 0;
    }
    int toolKey(ATool* tool, unsigned flags, int code, int step) override
    {
        // The range test comes before the cast, so a code outside eKeyLeft to eKeyBackspace does
        // not reach the tool as a KEY_CODE. A key added to the enumeration beyond these two ends
        // would be dropped here.
        if (code < ATool::eKeyLeft || code > ATool::eKeyBackspace)
            return 0;
        return tool->onFWKey(flags, static_cast<ATool::KEY_CODE>(code), step);
    }
    int toolChar(ATool* tool, unsigned flags, unsigned character) override
    {
        return tool->onFWChar(flags, character);
    }
    int toolAbort(ATool* tool) override { return tool->onFWToolAbort(); }
    int toolTimer(ATool* tool) override { return tool->onFWTimer(); }
    AFPoint getLastMouseLoc() const override { return ATool::m_LastMouseLoc; }
    int getPreChangeLevel() const override { return ATool::m_nPreChangeLevel; }
    int onToolCommandId(unsigned id) override
    {
        AToolEngine* e = engine();
        return e ? e->onToolCommand(id) : 0;
    }
    int onToolNotify(unsigned id, int code) override
    {
        AToolEngine* e = engine();
        return e ? e->onToolNotify(id, code, nullptr) : 0;
    }
    // Straight to the engine's own switch: a command would first be offered to the active tool,
    // which may take it for itself.
    void switchToDefaultTool() override
    {
        if (AToolEngine* e = engine())
            e->switchToDefaultTool();
    }
    void deactivateCurTool(int suspendOnly) override
    {
        if (AToolEngine* e = engine())
            e->deactivateCurTool(suspendOnly);
    }
    int toolCanHandleDrag(ATool* tool, unsigned format) override { return tool->canHandleDrag(format); }
    ATool* getDragHandler(unsigned format) const override
    {
        AToolEngine* e = engine();
        return e ? e->getDragHandler(format) : nullptr;
    }
    int toolDragOver(ATool* tool, const ADragInfo& info) override { return tool->onFWDragOver(info); }
    int toolDrop(ATool* tool, const ADragInfo& info) override { return tool->onFWDrop(info); }
    void setToolDragging(ATool* tool, int on) override { tool->setDragging(on); }
    int isToolStackable(const ATool* tool) const override { return tool->isStackable() ? 1 : 0; }
    void toolNotifyEnd(ATool* tool) override { tool->notifyEnd(nullptr); }
};

// Defined before s_installation, so it is constructed earlier and destroyed later than the object
// that installs its address.
UiToolServices s_services;

AToolEngine* createEngine()
{
    return new AToolEngine();
}
// This hook, like cleanupEngine, commandEngine and updateEngineCmdUI, uses the engine without a
// test, so the caller must pass one.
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
    // The engine's destructor frees no tool: an engine replaced without its clean-up (a second
    // start) is cleaned up here, so that its tools are not lost.
    if (engine && engine->getToolArraySize() > 0)
        engine->cleanup();
    delete engine;
}
int commandEngine(AToolEngine* engine, unsigned id)
{
    return engine->onToolCommand(id);
}
int updateEngineCmdUI(AToolEngine* engine, unsigned id, CCmdUI* cmdUI, const AFPoint* position)
{
    // The wrapper lives on the stack for this one call, so the engine must not keep its address.
    ACmdUI ui(cmdUI);
    return engine->onToolUpdateCmdUI(id, &ui, position);
}
int contextualMenuPosition(AFPoint* position)
{
    // popupContextualMenu sets the flag and the point, so there is a position to give just while
    // its menu is open. A null position asks only whether that is so.
    if (!AContextualMenu::m_bInsidePopup)
        return 0;
    if (position)
        *position = AContextualMenu::m_ptPosition;
    return 1;
}

// Runs the tool named by the first item of the profile's "Right Mouse" menu. A missing engine,
// profile or menu, an empty menu, a first item that is not a command, or a name without a tool
// gives 0. Once a tool is found the result is 1, whatever the command returns.
int activateRightMouseTool(AToolEngine* engine)
{
    const AUPCFile* profile = AUPCFile::getExistingInstance();
    const AUPCMenu* menu = profile ? profile->getMenuFromName("Right Mouse") : nullptr;
    if (!engine || !menu || menu->getItems().getCount() == 0)
        return 0;
    const auto* item = dynamic_cast<const AUPCMenuCommandItem*>(menu->getItems().getAt(0));
    ATool* tool = item ? engine->getToolByName(item->getCommandName()) : nullptr;
    if (!tool)
        return 0;
    engine->onToolCommand(tool, nullptr, nullptr);
    return 1;
}

// Shows the menu for the selection at the screen point and runs the picked tool at position, which
// is a separate point. The result is 1 once the menu was shown, even if nothing was picked; 0
// means that there was no engine or profile.
int popupContextualMenu(AToolEngine* engine, const ASelection* selection, const AFPoint& position,
                        int screenX, int screenY)
{
    AUPCFile* profile = AUPCFile::getExistingInstance();
    if (!engine || !profile)
        return 0;
    std::unique_ptr<AContextualMenu> menu(profile->createContextualMenu(selection));
    // Both statics are set before popup, so that contextualMenuPosition can answer while the menu
    // is open.
    AContextualMenu::m_ptPosition = position;
    AContextualMenu::m_bInsidePopup = 1;
    ATool* picked = menu->popup(CPoint(screenX, screenY), 0, nullptr);
    // The flag drops and the menu is freed before the tool runs, so contextualMenuPosition gives
    // the tool nothing by then and the point travels as an argument instead.
    AContextualMenu::m_bInsidePopup = 0;
    menu.reset();
    if (picked)
        engine->onToolCommand(picked, &position, nullptr);
    return 1;
}

AToolGUIManager* createGUIManager()
{
    return new AToolGUIManager; // the application owns it until destroyGUIManager
}

void destroyGUIManager(AToolGUIManager* manager)
{
    delete manager;
}

int loadStartProfile()
{
    // getInstance makes the profile when there is none, so this call can be the first to touch it.
    return AUPCFile::getInstance()->loadProfile();
}

void deleteStartProfile()
{
    AUPCFile::deleteInstance();
}

// Its constructor installs the services and engine hooks during static initialisation; its
// destructor takes them out again, hooks first.
struct Installation {
    Installation()
    {
        AToolServices::install(&s_services);
        // These eight hooks are given by position, so their order has to follow the members of
        // AToolEngineFactory.
        AToolEngineFactory factory{createEngine,           initializeEngine,      cleanupEngine,
                                   destroyEngine,          commandEngine,         updateEngineCmdUI,
                                   contextualMenuPosition, activateRightMouseTool};
        factory.popupContextualMenu = popupContextualMenu;
        AApplication::setToolEngineFactory(factory);
    }
    // An application still alive frees its engine with the factory it was made by.
    ~Installation()
    {
        AApplication::setToolEngineFactory({});
        AToolServices::install(nullptr);
    }
} s_installation;

} // namespace

// Switches the four start-up hooks on or off together. It changes a copy of the present factory
// and sets it back, so the engine hooks stay as they are. A call made before s_installation is
// constructed would be lost, since that installs a factory of its own.
void AUPCFile::enableStartup(int on)
{
    AToolEngineFactory factory = AApplication::getToolEngineFactory();
    factory.createGUIManager = on ? &createGUIManager : nullptr;
    factory.destroyGUIManager = on ? &destroyGUIManager : nullptr;
    factory.loadProfile = on ? &loadStartProfile : nullptr;
    factory.deleteProfile = on ? &deleteStartProfile : nullptr;
    AApplication::setToolEngineFactory(factory);
}
