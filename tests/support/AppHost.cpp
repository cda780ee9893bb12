#include "support/AppHost.h"

#include "framework/CFrameWnd.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/model/AReferTableSet.h"
#include "tavion/model/AReferenceManager.h"
#include "ui/window/WinWindow.h"
#include "win/WinRegistry.h"

#include <filesystem>
#include <system_error>

namespace vxtest
{

void AppHost::SetUp()
{
    freshRegistry();
    startApp();
    openDocument();
}

void AppHost::TearDown()
{
    closeDocument();
    stopApp();
}

void AppHost::freshRegistry()
{
    ARegistry::useMemoryHive();
}

void AppHost::startApp(const char* registryKey, const char* profileName)
{
    // A restart within a test ends the earlier application and its main frame first.
    if (m_mainWnd)
        stopApp();
    app = std::make_unique<AApplication>();
    if (registryKey)
        app->setRegistryKey(registryKey);
    if (profileName)
        app->setProfileName(profileName);
    // The program folder of an installation holds the "Plugins" folder; fixtures that move the
    // program folder get one there too.
    std::error_code ec;
    std::filesystem::create_directories(
        std::filesystem::path(AFilePath::GetExecutableDir().hostPath()) / "Plugins", ec);
    auto* frame = new APCMainFrame; // deletes itself with its window
    if (!frame->Create(nullptr, "main", WS_POPUP, CRect(0, 0, 200, 100))) {
        if (!frame->IsWindow())
            delete frame;
        FAIL() << "the main frame could not be made";
    }
    // The frame's own timers play no part in the tests that use this host.
    frame->KillTimer(APCMainFrame::kTimerPurge);
    m_mainWnd = frame->m_hWnd;
    app->m_pMainWnd = frame;
    ASSERT_EQ(app->initialize(), 1);
    // The start registers the reference classes and loads the standard library; fixtures work
    // without reference tables unless they ask for them.
    AReferenceManager::freeStdReference();
    AReferTableSet::setReferTypes(AStringArray());
}

void AppHost::useReferenceTables()
{
    AReferTableSet::onInitialize();
    AReferenceManager::createStdLibrary();
    m_referenceTables = true;
}

void AppHost::openDocument(bool initialize)
{
    doc = std::make_unique<AOSDocument>();
    if (initialize) {
        doc->initializeNewDocument();
        // The same page whatever the locale's measuring system.
        doc->setPageSize(AFPoint(36, 24));
        if (!keepNewDocumentContent)
            makeBare(doc.get());
        page = doc->getDatabase(0);
    }
    onNewDocument();
    view = makeView(doc.get());
    m_active.emplace(view.get());
}

void AppHost::makeBare(ADocument* document)
{
    document->setCurrentLayerItem(nullptr);
    document->setCurrentBrush(nullptr);
    for (ADatabase* db : {document->getMasterDatabase(), document->getDatabase(0)})
        while (db && db->getChildCount() > 0)
            db->deleteChild(static_cast<AObject*>(db->getChildrenList().GetHead()), 1);
}

void AppHost::closeDocument()
{
    m_active.reset();
    ADocView::SetActiveView(nullptr);
    view.reset();
    page = nullptr;
    doc.reset();
}

void AppHost::stopApp()
{
    if (m_referenceTables) {
        AReferenceManager::freeStdReference();
        AReferTableSet::setReferTypes(AStringArray());
        m_referenceTables = false;
    }
    app.reset();
    if (m_mainWnd && ::IsWindow(m_mainWnd))
        if (CWnd* frame = CWnd::FromHandlePermanent(m_mainWnd))
            frame->DestroyWindow();
    m_mainWnd = nullptr;
}

std::unique_ptr<ADocView> AppHost::makeView(AOSDocument* document)
{
    return std::make_unique<ADocView>(document);
}

ALayer* AppHost::addLayer()
{
    auto* layer = new ALayer();
    page->insertChild(layer, nullptr, 0);
    return layer;
}

} // namespace vxtest
