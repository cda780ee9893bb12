#include "support/AppHost.h"

#include "framework/CFrameWnd.h"
#include "tavion/app/AConfig.h"
#include "tavion/model/AReferTableSet.h"
#include "tavion/model/AReferenceManager.h"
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
    m_mainWnd = std::make_unique<CWnd>();
    ASSERT_TRUE(
        m_mainWnd->CreateEx(0, CFrameWnd::windowClass(), "main", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr));
    app->m_pMainWnd = m_mainWnd.get();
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
    if (m_mainWnd) {
        m_mainWnd->DestroyWindow();
        m_mainWnd.reset();
    }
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
