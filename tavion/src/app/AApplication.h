// The design core's application object: the hub every part of the core reaches for the
// configuration, the tool engine and the notifications (it is the application's broadcaster).
// The host creates exactly one (its own class derived from this one), makes its main window (an
// APCMainFrame), calls initialize once at start and cleanup at exit.
#pragma once

#include "framework/CWinApp.h"
#include "tavion/model/ABroadcaster.h"
#include "vxutil/AColor.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AFilePath.h"
#include "vxutil/AString.h"
#include "win/WinTypes.h"

#include <memory>
#include <vector>

class AConfig;
class ADocument;
class CDocument;
class AObject;
class ASelection;
class APen;
class AProgressReporter;
class AFontMgr;
class AToolEngine;
class AToolGUIManager;
class CCmdUI;

// How the application makes, starts, ends and frees its tool engine. The tool layer fills it in
// when the library is loaded; without it the application has no tool engine.
struct AToolEngineFactory {
    AToolEngine* (*create)() = nullptr;
    void (*initialize)(AToolEngine* engine) = nullptr;
    void (*cleanup)(AToolEngine* engine) = nullptr;
    void (*destroy)(AToolEngine* engine) = nullptr;
    // Commands and their update requests reach the engine before the framework: non-zero when
    // the engine (its active tool or the tool mapped to the command) took it. The update form
    // wraps the framework's CCmdUI for the tools; position is the open contextual menu's, or null.
    int (*onToolCommand)(AToolEngine* engine, unsigned id) = nullptr;
    int (*onToolUpdateCmdUI)(AToolEngine* engine, unsigned id, CCmdUI* cmdUI,
                             const AFPoint* position) = nullptr;
    // Non-zero while a tool's contextual menu is open, with the point it was opened at.
    int (*contextualMenuPosition)(AFPoint* position) = nullptr;
    // The tool palette manager (made and destroyed by the tool layer) and the command profile:
    // loadProfile loads the chosen profile into the frame (0: the start fails), deleteProfile
    // frees it.
    // Makes the tool of the profile's "Right Mouse" menu the current one; 0 when there is none.
    int (*activateRightMouseTool)(AToolEngine* engine) = nullptr;
    AToolGUIManager* (*createGUIManager)() = nullptr;
    void (*destroyGUIManager)(AToolGUIManager* manager) = nullptr;
    int (*loadProfile)() = nullptr;
    void (*deleteProfile)() = nullptr;
    // The command profile's contextual menu of the selection, opened at the drawing point and
    // shown at the screen point; the tool picked there starts at the drawing point. 0 when there
    // is no profile.
    int (*popupContextualMenu)(AToolEngine* engine, const ASelection* selection, const AFPoint& position,
                               int screenX, int screenY) = nullptr;
};

// The main window's timer of the automatic save.
inline constexpr unsigned kAutoSaveTimerID = 0xB002;
// Sent when every modified document was saved or declined before the exit: message 1003 on
// channel 12.
inline constexpr unsigned kSaveAllChannel = 12;
inline constexpr unsigned kSaveAllMessage = 1003;

class ASplashScreen;

class AApplication : public CWinApp, public ABroadcaster
{
  public:
    // Reserves the emergency memory block and installs the new-handler that gives it back when
    // an allocation fails.
    AApplication();
    AApplication(const AApplication&) = delete;
    AApplication& operator=(const AApplication&) = delete;
    // Gives the reserve back.
    ~AApplication() override;

    // Clipboard formats registered when the library loads: "tavion" (the native data) and
    // "Object Descriptor".
    static const UINT m_cfNative;
    static const UINT m_cfObjectDescriptor;
    // Native data on the clipboard larger than this asks at exit whether it is to stay.
    static constexpr unsigned long kLargeClipboardBytes = 102400;

    // A progress line of the start-up: shown on the splash window when there is one, else
    // broadcast as kStatusText on kChannelStatus with a pointer to the text. The identifier form
    // takes the text from the string tables.
    void statusLine(const AString& text);
    void statusLine(unsigned stringId);

    // The start-up picture window, handed over by the host before initialize (not owned; null
    // removes it). initialize creates its window and fails when that cannot be made.
    void setSplashWindow(ASplashScreen* splash) { m_splash = splash; }
    ASplashScreen* getSplashWindow() const { return m_splash; }

    // The current application object, or null.
    static AApplication* getApp();

    AConfig* getConfig() const { return m_config.get(); }
    // The index-th design document (0-based) of the framework's documents, walking every
    // document template and its documents in order; null when there are fewer.
    ADocument* getDocument(int index) const;
    AToolEngine* getToolEngine() const { return m_toolEngine; }
    AToolGUIManager* getToolGUIManager() const { return m_toolGUIManager; }
    // The view's right button stands in for the left with the command profile's right-mouse
    // tool: non-zero when that tool was made current.
    int activateRightMouseTool();
    // The contextual menu of the selection at the screen point (see AToolEngineFactory); 0 when
    // there is no tool engine or profile.
    int popupContextualMenu(const ASelection* selection, const AFPoint& position, int screenX, int screenY);
    AFontMgr* getFontMgr() const { return m_fontMgr.get(); }
    // The application's small and big icons ("App.ico"), null when it has none.
    HICON getSmallIcon() const { return m_smallIcon; }
    HICON getLargeIcon() const { return m_largeIcon; }
    // The application's help file (a host or Windows path; empty: none).
    const AString& getHelpFilePath() const { return m_helpFilePath; }
    void setHelpFilePath(const AString& path) { m_helpFilePath = path; }
    static void setToolEngineFactory(const AToolEngineFactory& factory);
    static AToolEngineFactory getToolEngineFactory();
    const AString& getProductName() const { return m_productName; }

    // The framework's registry names: HKEY_CURRENT_USER\Software\<key name>\<profile name>.
    void setRegistryKey(const char* keyName) { m_registryKey = keyName; }
    void setProfileName(const char* profileName) { m_profileName = profileName; }
    // The per-user application key (created when missing), or null; the caller closes it.
    HKEY GetAppRegistryKey() const;
    // HKEY_LOCAL_MACHINE\Software\<key name>\<profile name> (created when missing), or null.
    HKEY getMachineRegistryKey() const;

    // Load and save progress. start: when idle (state 0) the state becomes 3, the global reporter
    // begins and takes the prefix (when given); during a paste (state 2) or another progress
    // nothing more happens. The total is unknown (-1) until the document's load or store code
    // sets it with setSerializeTotal (which zeroes the count); the two-argument form does both.
    // update: one object more; with a total above 5 the per-cent value count * 100 / total goes
    // to the reporter while it is at most 100, and a cancel asked there throws AUserException.
    // end: when not idle, back to idle, the reporter ends and its prefix is emptied.
    void startSerializeProgress(AString* prefix);
    void startSerializeProgress(AString* prefix, int expectedObjects);
    void setSerializeTotal(int expectedObjects);
    void updateSerializeProgress(AObject* object);
    void endSerializeProgress();
    // 0 idle, 3 while a load or save shows progress, 2 while the view pastes.
    int getSerializeState() const { return m_serializeState; }
    void setSerializeState(int state);

    // Drawing defaults: the colour of outlines drawn in one colour, and the colour that marks of
    // paths (direction arrows) are filled and outlined with.
    AColor getDefaultOutlineColor() const { return m_defaultOutlineColor; }
    void setDefaultOutlineColor(const AColor& color) { m_defaultOutlineColor = color; }
    AColor getMarkColor() const { return m_markColor; }
    void setMarkColor(const AColor& color) { m_markColor = color; }
    // The shared substitute pen: a pen with the given pen's width, style, cap, join and miter
    // limit in the default outline colour. A new one is made only when these differ from every
    // one made before; none is freed while the application runs, so a drawing that holds one
    // (a compound and then its children) never loses it. The application owns them.
    APen* makeSubstitutePen(const APen& like);
    // The one made or found last, or null.
    APen* getSubstitutePen() const { return m_substitutePen; }

    // Start-up, in order: product name, main window (required, an APCMainFrame) and its title,
    // locale, icons from "App.ico" in the program folder (when there), progress reporter,
    // preferences and the archive's object factory, configuration with the class registry and the
    // "Plugins" libraries, reference tables and the standard reference library, tool engine,
    // automatic-save timer 0xB002 on the main window. A failing step returns 0 at once and leaves
    // what was made to cleanup.
    virtual int initialize();
    // Shut-down, in order: the question about large native data on the clipboard, the tool
    // engine, the standard reference library, the filter lists, the configuration (which stores
    // its preferences and unloads the plug-in libraries), the broadcaster's channels, the
    // preference manager, the progress reporter. Safe after a failed or repeated start.
    virtual void cleanup();
    // SaveAllModified without the broadcast.
    virtual BOOL MySaveAllModified();

    // ---- command routing, idle work, saving (overrides of the framework)
    // Update requests and commands go to the tool engine first (with the contextual menu's
    // position while one is open); what it does not take goes the framework's way.
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
    // The framework's idle work; when it is done every item of the third-level menus of the main
    // window's menu bar is enabled. 1 while more idle time is wanted.
    BOOL OnIdle(LONG count) override;
    // WM_CREATE and WM_PAINT: the framework's handling; a user's cancel: nothing; any other
    // failure: the emergency save. 0.
    LRESULT ProcessWndProcException(AException* error, const MSG* message) override;
    // The framework's question about every modified document; 0 when the user cancelled.
    // Otherwise the main frame saves its bar state, message 1003 goes out on channel 12 and 1
    // is returned.
    BOOL SaveAllModified() override;
    // Opens the document at the path through the framework; 1 when one results.
    int openDocument(AFilePath& path);
    // A new document through the framework; 1.
    int newDocument();
    // The framework's print set-up; then the floating-point environment is set back to the
    // program's (round to nearest, no pending flags), which printer set-ups may change.
    void OnFilePrintSetup();
    // Saves the modified documents. automatic 1 (the timer 0xB002): nothing when the file-save
    // folder (automaticSaveFolder) is missing; a document with a path is saved there, an untitled
    // one asks for a path (Cancel leaves it modified). automatic 0: asks "Save changes to <title> ?"
    // (Yes saves, No clears the modified flag). A document stays modified unless its save succeeded or the
    // user answered No. A call while one runs (a tick during its dialog) does nothing.
    void doSaveDocuments(int automatic);
    // The folder the automatic save offers untitled documents: the configured file-save folder;
    // the factory default (a Windows folder that no drive here holds) stands for the user's
    // documents folder, which is made when missing (said on the log). Empty without a
    // configuration or when the documents folder cannot be made.
    AFilePath automaticSaveFolder() const;
    // After a failure nothing else can handle: every modified design document is offered a save
    // dialog (Cancel declines it); the documents saved or declined are closed, one whose save
    // failed stays open (its failure was shown), and the main window is asked to close.
    virtual void doEmergencySave();

    // ID_FILE_NEW, ID_FILE_OPEN (the framework's) and ID_FILE_PRINT_SETUP.
    DECLARE_MESSAGE_MAP()

  private:
    ASplashScreen* m_splash = nullptr;
    // The save dialog of an untitled document: proposed name the title, the given folder first.
    // false when cancelled.
    bool promptSavePath(CDocument* document, const AString& folder, AString& chosen);
    bool m_savingDocuments = false; // doSaveDocuments runs (its dialog may pump the timer)

    std::unique_ptr<AProgressReporter> m_progressReporter;
    bool m_started = false;      // initialize ran since the last cleanup (the exit question is asked once)
    HICON m_smallIcon = nullptr; // from "App.ico"
    HICON m_largeIcon = nullptr;
    AString m_helpFilePath;
    AString m_appNameCopy; // what m_pszAppName points to after the start
    std::unique_ptr<AConfig> m_config;
    std::unique_ptr<AFontMgr> m_fontMgr;
    AToolEngine* m_toolEngine = nullptr;
    AToolEngineFactory m_toolEngineFactory;      // the one that made m_toolEngine
    AToolGUIManager* m_toolGUIManager = nullptr; // owned, freed by the factory that made it
    std::vector<std::unique_ptr<APen>> m_substitutePens;
    APen* m_substitutePen = nullptr;
    AColor m_defaultOutlineColor;
    AColor m_markColor;
    AString m_productName;
    AString m_registryKey;
    AString m_profileName;
    int m_serializeTotal = 0;
    int m_serializeCount = 0;
    // The count from which updateSerializeProgress works the percentage out again, and whether the
    // count went past the total (nothing more is reported then).
    int m_serializeNextPercentAt = 0;
    bool m_serializePastTotal = false;
    int m_serializeState = 0;
};
