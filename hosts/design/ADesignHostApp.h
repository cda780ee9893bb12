// The design host's application object: a headless application with one main window. It starts
// the core (configuration, class registry with the "Plugins" libraries, standard reference
// library, tool engine, tool palettes and the command profile "default.upc" of the program
// folder's "Profiles") and logs its status lines. Documents are made by its document template
// (the design core's framework document), registered with the application before the start so
// that the profile's menus and accelerators reach it; each document has a single view, which
// becomes the active view.
#pragma once

#include "AProfileCommands.h"
#include "AReferTableAnswer.h"
#include "tavion/app/AApplication.h"
#include "tavion/model/AListener.h"
#include "vxutil/IStorage.h"

#include "tavion/ui/ASplashWindow.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

class ADocView;
class AOSDocument;
class CMultiDocTemplate;

class ADesignHostApp : public AApplication
{
  public:
    using Log = std::function<void(const std::string&)>;
    // The class id the design application registers as the server of its documents.
    static const CLSID kDesignDocumentClassId;

    explicit ADesignHostApp(Log log);
    ~ADesignHostApp() override;

    // The core's start-up, logged. 1 on success.
    int initialize() override;
    // Closes the document, frees the standard reference library, then shuts the core down.
    void cleanup() override;

    // A new empty document (a master page and one page) made by the document template, with one
    // view showing its first page; the view becomes the active view. A document already open is
    // closed first.
    AOSDocument* newDocument();
    // A document read from a native file through the template; null with the reason in error.
    AOSDocument* openDocument(const std::string& path, std::string& error);
    void closeDocument();
    CMultiDocTemplate* getDocTemplate() const { return m_template; }
    // File > Open and the recent files end here. With an opener set (while the frame is shown)
    // the opener reads the file into a drawing window of its own; without one the file becomes
    // the host's document. A file that cannot be read is said in the document's message box and
    // the log; null then.
    CDocument* OpenDocumentFile(LPCSTR path) override;
    using DocumentOpener = std::function<CDocument*(const std::string&)>;
    void setDocumentOpener(DocumentOpener opener) { m_opener = std::move(opener); }
    AOSDocument* getDocument() const { return m_document.get(); }
    ADocView* getView() const { return m_view.get(); }
    // Writes the splash window as it stands (frame and picture) to a PNG and closes it; false
    // when there is no splash window or the picture cannot be written.
    bool writeSplash(const std::string& pngPath);
    // Closes the splash window once the start is over (the desktop shows the frame instead).
    void closeSplash();

  private:
    // Logs the start-up's status lines (channel 8).
    struct StatusLog : AListener {
        ADesignHostApp* owner = nullptr;
        long listenMessage(unsigned channel, unsigned message, long param) override;
    };

    // A status line of the start, for the log: the core says "Loading Font <family>" once per
    // face file it reads, so those lines are only counted, and said as one line of faces and
    // families when the start is over, unless VX_VERBOSE asks for every line.
    void logStatus(const std::string& line);

    Log m_log;
    bool m_verbose = false;
    int m_fontFaces = 0;
    std::set<std::string> m_fontFamilies;
    DocumentOpener m_opener;
    StatusLog m_statusLog;
    // Hands the pickers the active document's reference tables (channel 13).
    AReferTableAnswer m_referTables;
    // Writes the recent profiles into the menus after every profile load and logs the load.
    AProfileCommands m_profiles;
    HWND m_mainWnd = nullptr; // the design main frame's window (the frame goes with it)
    // The start-up splash window; its status lines go to the log as well.
    std::unique_ptr<ASplashWindow> m_splash;

    // Makes a document through the template (not yet filled).
    AOSDocument* makeDocument();
    CMultiDocTemplate* m_template = nullptr; // the application's document manager owns it
    std::unique_ptr<AOSDocument> m_document;
    std::unique_ptr<ADocView> m_view;
};
