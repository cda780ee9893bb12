#include "ADesignHostApp.h"

#include "AHostMainFrame.h"

#include "framework/CDocTemplate.h"
#include "framework/CFrameWnd.h"
#include "framework/CView.h"
#include "framework/CWinApp.h"
#include "ole/OleServers.h"

#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/app/APCSrvrItem.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/ui/AUPCFile.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AStringTable.h"

#include <cstdlib>
#include <cstring>

// The class id of design documents, written on the root of every saved file.
const CLSID ADesignHostApp::kDesignDocumentClassId{
    0x5A7E0001, 0x7A71, 0x4F0A, {0x9C, 0x11, 0x20, 0x26, 0x12, 0x12, 0x00, 0x01}};

ADesignHostApp::ADesignHostApp(Log log)
    : m_log(std::move(log)), m_template(new CMultiDocTemplate(0, RUNTIME_CLASS(AOSDocument),
                                                              RUNTIME_CLASS(CFrameWnd), RUNTIME_CLASS(CView)))
{
    const char* verbose = std::getenv("VX_VERBOSE");
    m_verbose = verbose && *verbose && std::strcmp(verbose, "0") != 0;
    m_statusLog.owner = this;
    // The file dialogs offer the native files by their extension, which a typed name without
    // one takes (no window title or document name of its own: new documents stay "Untitled").
    const std::string suffix = AConfig::getDocSuffix().str();
    m_template->m_strDocStrings =
        AString(("\n\n\nVextomark (*." + suffix + ")\n." + suffix + "\n\n").c_str());
    // The start loads the command profile into the main frame and the first document template.
    AddDocTemplate(m_template);
    AUPCFile::enableStartup(1);
}

ADesignHostApp::~ADesignHostApp()
{
    // The base destructor would only reach its own cleanup; the document must go first.
    cleanup();
    AUPCFile::enableStartup(0);
}

namespace
{

// The text of the core's font-loading status line (string 11201, "Loading Font %s") before its
// family name; empty when the core has no such text.
std::string fontLinePrefix()
{
    const std::string format = AStringTable::getString(11201).str();
    const size_t at = format.find("%s");
    return at == std::string::npos ? std::string() : format.substr(0, at);
}

// The splash window of the host: each status line is logged as well as shown.
class LoggedSplash : public ASplashWindow
{
  public:
    explicit LoggedSplash(ADesignHostApp::Log log) : m_log(std::move(log)) {}
    void changeText(const AString& text) override
    {
        ASplashWindow::changeText(text);
        m_log(text.str());
    }
    using ASplashWindow::changeText;

  private:
    ADesignHostApp::Log m_log;
};

} // namespace

int ADesignHostApp::initialize()
{
    m_log("starting the design core");
    // The main window the core titles and arms its automatic-save timer on; the status lines of
    // the start go to the log.
    // The start builds the command profile's menus, accelerator tables and palettes into it; the
    // host shows it with its drawing windows.
    auto* frame = new AHostMainFrame; // deletes itself with its window
    if (!frame->Create(nullptr, "Tavion", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 480))) {
        if (!frame->IsWindow())
            delete frame;
        m_log("the main window could not be made");
        return 0;
    }
    m_mainWnd = frame->m_hWnd;
    m_pMainWnd = frame;
    // The design application serves its documents as embedded objects under its class id.
    APCSrvrItem::registerDesignServer(kDesignDocumentClassId, "Tavion.Document");
    attachListener(kChannelStatus, &m_statusLog);
    m_referTables.install(*this);
    m_profiles.install(*this, m_log);
    // The splash window shows each stage of the start; the log keeps them too.
    m_splash = std::make_unique<LoggedSplash>([this](const std::string& line) { logStatus(line); });
    setSplashWindow(m_splash.get());
    if (!AApplication::initialize()) {
        m_log("the design core did not start");
        return 0;
    }
    if (m_fontFaces > 0)
        m_log("fonts: " + std::to_string(m_fontFaces) + " faces of " + std::to_string(m_fontFamilies.size()) +
              " families loaded (VX_VERBOSE=1 names each)");
    m_log("design core started: " + getProductName().str() + " (" +
          std::to_string(getConfig()->getPlugInLibCount() - 1) + " plug-in libraries)");
    int items = 0;
    for (int i = 0; i < getConfig()->getReferenceClassTableSize(); ++i)
        if (AReferTable* library =
                AReferenceManager::getReferLibrary(getConfig()->getReferenceClassNameByIndex(i)))
            items += library->GetCount();
    m_log("standard reference library: " + std::to_string(items) + " items");
    return 1;
}

void ADesignHostApp::cleanup()
{
    closeDocument();
    setSplashWindow(nullptr);
    m_splash.reset();
    // Pooled offscreen surfaces are dropped with the application's run.
    VXGetDeviceMgr()->Purge(1);
    AApplication::cleanup();
    detachListener(kChannelStatus, &m_statusLog);
    m_profiles.remove();
    m_pMainWnd = nullptr;
    if (m_mainWnd && ::IsWindow(m_mainWnd))
        if (CWnd* frame = CWnd::FromHandlePermanent(m_mainWnd))
            frame->DestroyWindow();
    m_mainWnd = nullptr;
}

bool ADesignHostApp::writeSplash(const std::string& pngPath)
{
    if (!m_splash || !m_splash->m_hWnd)
        return false;
    RECT r{};
    GetWindowRect(m_splash->m_hWnd, &r);
    CBitmap picture;
    const bool written = picture.CreateBitmap(r.right - r.left, r.bottom - r.top, 1, 24) &&
                         composeWindow(m_splash->m_hWnd, &picture) && picture.WritePNG(pngPath.c_str());
    setSplashWindow(nullptr);
    m_splash.reset();
    return written;
}

void ADesignHostApp::closeSplash()
{
    setSplashWindow(nullptr);
    m_splash.reset();
}

long ADesignHostApp::StatusLog::listenMessage(unsigned, unsigned message, long param)
{
    if (message == kStatusText && param)
        owner->logStatus(reinterpret_cast<const AString*>(param)->str());
    return 0;
}

void ADesignHostApp::logStatus(const std::string& line)
{
    static const std::string prefix = fontLinePrefix();
    if (!m_verbose && !prefix.empty() && line.size() > prefix.size() &&
        line.compare(0, prefix.size(), prefix) == 0) {
        ++m_fontFaces;
        m_fontFamilies.insert(line.substr(prefix.size()));
        return;
    }
    m_log(line);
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

CDocument* ADesignHostApp::OpenDocumentFile(LPCSTR path)
{
    if (!path || !*path)
        return nullptr;
    if (m_opener) {
        // A copy: the opener may replace itself while it runs.
        const DocumentOpener opener = m_opener;
        return opener(path);
    }
    std::string error;
    AOSDocument* document = openDocument(path, error);
    if (!document) {
        // The document has said why in its own message box; the log keeps it too.
        m_log("The file \"" + std::string(path) + "\" could not be opened: " + error);
    }
    return document;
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
