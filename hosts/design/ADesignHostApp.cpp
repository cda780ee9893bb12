#include "ADesignHostApp.h"

#include "framework/CDocTemplate.h"
#include "framework/CFrameWnd.h"
#include "framework/CView.h"

#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"

const char* const ADesignHostApp::kReferenceClasses[4] = {"ALayerItem", "APenItem", "AColorItem",
                                                          "ASolidBrushItem"};

ADesignHostApp::ADesignHostApp(Log log)
    : m_log(std::move(log)),
      m_template(std::make_unique<CMultiDocTemplate>(0, RUNTIME_CLASS(AOSDocument), RUNTIME_CLASS(CFrameWnd),
                                                     RUNTIME_CLASS(CView)))
{
}

ADesignHostApp::~ADesignHostApp()
{
    // The base destructor would only reach its own cleanup; the document must go first.
    cleanup();
}

int ADesignHostApp::initialize()
{
    m_log("starting the design core");
    if (!AApplication::initialize()) {
        m_log("the design core did not start");
        return 0;
    }
    m_log("design core started: " + getProductName().str());

    // The classes a plug-in loader would register for the core's own shared items: entries of
    // document object classes (type 1) marked as reference classes (0x4).
    for (const char* name : kReferenceClasses) {
        AClassItem item;
        item.name = name;
        item.type = 1;
        item.flags = 0x4;
        getConfig()->addClassItem(item);
    }
    AReferenceManager::onInitialize();
    // A missing library file gives the built-in library; a damaged one is reported and replaced
    // by the built-in library too.
    if (!AReferenceManager::loadStdReference())
        m_log("the reference library " + AReferenceManager::getLibraryFile() +
              " could not be read; built-in library used");
    int items = 0;
    for (const char* name : kReferenceClasses)
        if (AReferTable* library = AReferenceManager::getReferLibrary(name))
            items += library->GetCount();
    m_log("standard reference library: " + std::to_string(items) + " items");
    return 1;
}

void ADesignHostApp::cleanup()
{
    closeDocument();
    // Pooled offscreen surfaces are dropped with the application's run.
    VXGetDeviceMgr()->Purge(1);
    AReferenceManager::freeStdReference();
    AApplication::cleanup();
}

AOSDocument* ADesignHostApp::makeDocument()
{
    closeDocument();
    auto* made = dynamic_cast<AOSDocument*>(m_template->CreateNewDocument());
    if (!made)
        return nullptr;
    made->m_bAutoDelete = FALSE; // the host owns it
    m_document.reset(made);
    return made;
}

AOSDocument* ADesignHostApp::openDocument(const std::string& path, std::string& error)
{
    AOSDocument* document = makeDocument();
    if (!document) {
        error = "the document template made no document";
        return nullptr;
    }
    if (!document->OnOpenDocument(path.c_str())) {
        error = document->getLastError().str();
        closeDocument();
        return nullptr;
    }
    document->SetPathName(path.c_str(), FALSE);
    m_view = std::make_unique<ADocView>(document);
    ADocView::SetActiveView(m_view.get());
    return document;
}

AOSDocument* ADesignHostApp::newDocument()
{
    if (!makeDocument())
        return nullptr;
    m_template->SetDefaultTitle(m_document.get());
    if (!m_document->OnNewDocument()) {
        closeDocument();
        return nullptr;
    }
    m_view = std::make_unique<ADocView>(m_document.get()); // the view enters itself in the document
    ADocView::SetActiveView(m_view.get());
    return m_document.get();
}

void ADesignHostApp::closeDocument()
{
    if (ADocView::GetActiveView() == m_view.get())
        ADocView::SetActiveView(nullptr);
    m_view.reset(); // leaves the document's view list
    if (m_document)
        m_template->RemoveDocument(m_document.get());
    m_document.reset();
}
