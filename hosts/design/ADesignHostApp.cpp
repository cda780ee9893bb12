#include "ADesignHostApp.h"

#include "ADeviceMgr.h"
#include "ADocView.h"
#include "AOSDocument.h"

ADesignHostApp::ADesignHostApp(Log log) : m_log(std::move(log)) {}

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
    return 1;
}

void ADesignHostApp::cleanup()
{
    closeDocument();
    // Pooled offscreen surfaces are dropped with the application's run.
    VXGetDeviceMgr()->Purge(1);
    AApplication::cleanup();
}

AOSDocument* ADesignHostApp::newDocument()
{
    closeDocument();
    m_document = std::make_unique<AOSDocument>();
    m_document->initializeNewDocument();
    m_view = std::make_unique<ADocView>(m_document.get()); // the view enters itself in the document
    ADocView::SetActiveView(m_view.get());
    return m_document.get();
}

void ADesignHostApp::closeDocument()
{
    if (ADocView::GetActiveView() == m_view.get())
        ADocView::SetActiveView(nullptr);
    m_view.reset(); // leaves the document's view list
    m_document.reset();
}
