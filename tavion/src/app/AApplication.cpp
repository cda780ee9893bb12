#include "tavion/app/AApplication.h"
#include "tavion/model/AShellServices.h"

#include "framework/AStatusProgressDisplay.h"
#include "framework/CCommonDialogs.h"
#include "framework/CDocTemplate.h"
#include "framework/CDocument.h"
#include "framework/CFrameWnd.h"
#include "linux/AUserFolders.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/AExportFilter.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/app/APreferenceManager.h"
#include "tavion/app/ASplashScreen.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/APen.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/AToolServices.h"
#include "ui/clipboard/COleData.h"
#include "ui/clipboard/WinClipboard.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/WinIcon.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AArchive.h"
#include "vxutil/ABufferPool.h"
#include "vxutil/AException.h"
#include "vxutil/AProgressReporter.h"
#include "vxutil/AReservedMemory.h"
#include "vxutil/AStringTable.h"
#include "vxutil/AUnits.h"
#include "win/WinGlobal.h"
#include "win/WinPath.h"
#include "win/WinRegistry.h"

#include <algorithm>
#include <cfenv>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

const UINT AApplication::m_cfNative = RegisterClipboardFormat("tavion");
const UINT AApplication::m_cfObjectDescriptor = RegisterClipboardFormat("Object Descriptor");

namespace
{
const AStringTable s_appStrings(
    "Tavion.application",
    {{2010,
      "The application is stalled because of insufficient system memory ! \nPlease save the document and "
      "close some applications you are not working on."},
     {11194, "Loading preference..."},
     {11196, "Loading config..."},
     {11197, "loading reference library..."},
     {11198, "Loading tool engine..."},
     {11199, "Loading fonts..."},
     {11200, "Loading profile..."},
     {2067, "Save changes to "},
     {11501, "You have placed a large amount of data on the Clipboard. Do you want this data to be available "
             "to other applications after you exit %s?"}});

AApplication* s_app = nullptr;

// The archive's object factory: classes by name through the configuration's registry, so that
// archives re-create plug-in classes. A class the configuration does not list is declined: the
// archive then creates it through the class registry itself, as the configuration would, and
// asks the registry once per class of a file instead of once per object.
ARoot* createByClassName(const char* className)
{
    AApplication* app = AApplication::getApp();
    const AConfig* config = app ? app->getConfig() : nullptr;
    if (!config || !className)
        return nullptr;
    // The colour item names the configuration stands in for with its RGB colour item.
    const bool colorAlias =
        std::strcmp(className, "AColorItem") == 0 || std::strcmp(className, "AVinylColorItem") == 0;
    if (!colorAlias && !config->isDBClassSupported(className))
        return nullptr;
    return config->getDBClassInstance(className);
}

// The same per class: a load looks the class up in the configuration once per class of a file.
// A class the configuration lists is made by its class item (which keeps its library loaded
// for each object), the colour item names without an item by the registry's RGB colour item.
AArchiveMaker resolveByClassName(const char* className)
{
    AApplication* app = AApplication::getApp();
    const AConfig* config = app ? app->getConfig() : nullptr;
    if (!config || !className)
        return {};
    const bool colorAlias =
        std::strcmp(className, "AColorItem") == 0 || std::strcmp(className, "AVinylColorItem") == 0;
    if (!colorAlias && !config->isDBClassSupported(className))
        return {};
    const char* name = colorAlias ? "ARGBColorItem" : className;
    if (const AClassItem* item = config->getClassItem(name, kClassEntryObject)) {
        // The rows of the process's own table make their class through the class registry: its
        // creator, found once, makes the same object without a registry look-up per object.
        APlugInLib* lib = config->getPlugInLib(item->m_libIndex);
        if (lib && (lib->getFlags() & kLibBuiltIn) && lib->getTable() == APlugInExportGetList() &&
            item->m_entryIndex >= 0) {
            if (ARootCreator creator = AClassRegistry::creatorOf(item->m_className.c_str()))
                return creator;
            return {};
        }
        return [item, config] { return item->createInstance(*config); };
    }
    if (ARootCreator creator = AClassRegistry::creatorOf(name))
        return creator;
    return {};
}
AToolEngineFactory s_toolEngineFactory;

HKEY openChain(HKEY root, const AString& keyName, const AString& profileName)
{
    HKEY software = nullptr;
    if (RegCreateKeyEx(root, "Software", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                       &software, nullptr) != ERROR_SUCCESS)
        return nullptr;
    HKEY company = nullptr;
    LONG rc = RegCreateKeyEx(software, keyName.IsEmpty() ? "Tavion" : keyName.c_str(), 0, nullptr,
                             REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &company, nullptr);
    RegCloseKey(software);
    if (rc != ERROR_SUCCESS)
        return nullptr;
    HKEY app = nullptr;
    rc = RegCreateKeyEx(company, profileName.IsEmpty() ? "Tavion" : profileName.c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &app, nullptr);
    RegCloseKey(company);
    return rc == ERROR_SUCCESS ? app : nullptr;
}
} // namespace

AApplication::AApplication()
{
    if (!s_app)
        s_app = this;
    AllocateReservedMemory();
    std::set_new_handler(&NewMemoryHandler);
}

AApplication::~AApplication()
{
    setSerializeState(0);
    cleanup();
    ReleaseReservedMemory();
    if (s_app == this)
        s_app = nullptr;
}

ADocument* AApplication::getDocument(int index) const
{
    if (index < 0 || !m_pDocManager)
        return nullptr;
    for (const auto& docTemplate : m_pDocManager->templates())
        for (CDocument* document : docTemplate->documents())
            if (auto* design = dynamic_cast<ADocument*>(document))
                if (index-- == 0)
                    return design;
    return nullptr;
}

void AApplication::statusLine(const AString& text)
{
    if (m_splash) {
        m_splash->changeText(text);
        return;
    }
    // Without a splash window the status bar shows it: it listens on kChannelStatus.
    broadcastMessage(kChannelStatus, kStatusText, static_cast<long>(reinterpret_cast<intptr_t>(&text)));
}

void AApplication::statusLine(unsigned stringId)
{
    statusLine(AStringTable::getString(stringId));
}

AApplication* AApplication::getApp()
{
    return s_app;
}

void AApplication::setToolEngineFactory(const AToolEngineFactory& factory)
{
    s_toolEngineFactory = factory;
}

AToolEngineFactory AApplication::getToolEngineFactory()
{
    return s_toolEngineFactory;
}

int AApplication::popupContextualMenu(const ASelection* selection, const AFPoint& position, int screenX,
                                      int screenY)
{
    if (!m_toolEngine || !m_toolEngineFactory.popupContextualMenu)
        return 0;
    return m_toolEngineFactory.popupContextualMenu(m_toolEngine, selection, position, screenX, screenY);
}

int AApplication::activateRightMouseTool()
{
    if (!m_toolEngine || !m_toolEngineFactory.activateRightMouseTool)
        return 0;
    return m_toolEngineFactory.activateRightMouseTool(m_toolEngine);
}

APen* AApplication::makeSubstitutePen(const APen& like)
{
    for (const auto& held : m_substitutePens) {
        if (held->Width() == like.Width() && held->Style() == like.Style() &&
            held->CapStyle() == like.CapStyle() && held->JoinStyle() == like.JoinStyle() &&
            held->MiterLimit() == like.MiterLimit() && held->Color() == m_defaultOutlineColor) {
            m_substitutePen = held.get();
            return m_substitutePen;
        }
    }
    m_substitutePens.push_back(std::make_unique<APen>(m_defaultOutlineColor, like.Width(), like.Style(),
                                                      like.CapStyle(), like.JoinStyle(), like.MiterLimit()));
    m_substitutePen = m_substitutePens.back().get();
    return m_substitutePen;
}

HKEY AApplication::GetAppRegistryKey() const
{
    return openChain(HKEY_CURRENT_USER, m_registryKey, m_profileName);
}

HKEY AApplication::getMachineRegistryKey() const
{
    return openChain(HKEY_LOCAL_MACHINE, m_registryKey, m_profileName);
}

int AApplication::initialize()
{
    m_started = true;
    // 1. Product name.
    m_productName = AConfig::getAppName();
    // 2. The main window must be the design main frame: the automatic save, the tool timer and
    // the purge of the reference tables run on its timers.
    CWnd* mainWnd = dynamic_cast<APCMainFrame*>(m_pMainWnd);
    if (!mainWnd || !IsWindow(mainWnd->GetSafeHwnd()))
        return 0;
    // 3. Its title and the application's name.
    mainWnd->SetWindowText(m_productName.c_str());
    m_appNameCopy = m_productName;
    m_pszAppName = m_appNameCopy.c_str();
    // 4. The user's locale.
    std::setlocale(LC_ALL, "");
    // 5. Icons from "App.ico" beside the program; a missing file keeps the default icons.
    if (!m_largeIcon && !m_smallIcon) {
        AFilePath iconFile = AFilePath::GetExecutableDir();
        iconFile.Append("App.ico");
        if (ExtractIconEx(iconFile.c_str(), 0, &m_largeIcon, &m_smallIcon, 1) > 0) {
            if (m_smallIcon)
                mainWnd->SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
            if (m_largeIcon)
                mainWnd->SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_largeIcon));
        }
    }
    // 6. The load and save progress reporter.
    if (!m_progressReporter) {
        m_progressReporter = std::make_unique<AProgressReporter>(1, 0, 0);
        VXSetProgressReporter(m_progressReporter.get());
    }
    // Running operations show their bar over the status bar's message pane.
    AProgressReporter::setDisplay(&AStatusProgressDisplay::instance());
    // 7. The splash window, shown and painted at once.
    if (m_splash) {
        if (!m_splash->create(ASplashScreen::kStartup))
            return 0;
        m_splash->showNow();
    }
    // 8. Preferences, the archive's object factory, units.
    statusLine(11194);
    if (!APreferenceManager::s_pSelf)
        APreferenceManager::initialize();
    GLInitArchive(&createByClassName, &resolveByClassName);
    // Freed document memory stays with the process for the next load or save.
    vxKeepFreedMemory();
    AUnits::initialize();
    // 9. and 11. Configuration, class registry and plug-in libraries.
    statusLine(11196);
    m_config.reset(); // a second start reads everything again
    m_config = std::make_unique<AConfig>();
    if (!m_config->onInitInstance())
        return 0;
    // 12. and 13. Reference tables and the standard reference library.
    if (!AReferenceManager::onInitialize())
        return 0;
    statusLine(11197);
    AReferenceManager::createStdLibrary();
    // 14. The font manager and the fonts of the registered font classes (a second start makes
    // a new manager).
    statusLine(11199);
    m_fontMgr.reset();
    m_fontMgr = std::make_unique<AFontMgr>();
    m_fontMgr->LoadFonts(*m_config);
    // 15. The tool engine (a second start replaces it; the previous one goes after the new one
    // is made).
    statusLine(11198);
    AToolEngine* previous = m_toolEngine;
    const AToolEngineFactory previousFactory = m_toolEngineFactory;
    m_toolEngineFactory = s_toolEngineFactory;
    m_toolEngine = m_toolEngineFactory.create ? m_toolEngineFactory.create() : nullptr;
    if (previous)
        previousFactory.destroy(previous);
    if (m_toolEngine)
        m_toolEngineFactory.initialize(m_toolEngine);
    // 16. The tool palette manager (a second start replaces it).
    if (m_toolGUIManager && m_toolEngineFactory.destroyGUIManager)
        m_toolEngineFactory.destroyGUIManager(m_toolGUIManager);
    m_toolGUIManager =
        m_toolEngineFactory.createGUIManager ? m_toolEngineFactory.createGUIManager() : nullptr;
    // 17. The command profile: menus, accelerator tables and palettes.
    if (m_toolEngineFactory.loadProfile) {
        statusLine(11200);
        if (!m_toolEngineFactory.loadProfile())
            return 0;
    }
    // 18. Automatic save.
    if (m_config->getBackupOnOff()) {
        const uint64_t ms = static_cast<uint64_t>(m_config->getBackupTimer()) * 60000u;
        mainWnd->SetTimer(kAutoSaveTimerID, static_cast<UINT>(ms > 0 && ms <= UINT32_MAX ? ms : 15u * 60000u),
                          nullptr);
    }
    // The start is over: its last progress line does not stay in the status bar.
    if (!m_splash)
        statusLine(AString());
    return 1;
}

void AApplication::cleanup()
{
    // 1. Large native data on the clipboard: keep it for other programs? Asked once per start.
    if (m_started) {
        m_started = false;
        COleDataObject clipboard;
        if (clipboard.AttachClipboard() && clipboard.IsDataAvailable(static_cast<CLIPFORMAT>(m_cfNative))) {
            HGLOBAL copy = clipboard.GetGlobalData(static_cast<CLIPFORMAT>(m_cfNative));
            if (copy && GlobalSize(copy) > kLargeClipboardBytes) {
                AString question;
                question.Format(AStringTable::getString(11501).c_str(), m_productName.c_str());
                if (AfxMessageBox(question.c_str(), MB_YESNO) == IDNO && OpenClipboard(nullptr)) {
                    EmptyClipboard();
                    CloseClipboard();
                }
            }
            if (copy)
                GlobalFree(copy);
        }
    }
    // 2. The tool palette manager.
    if (m_toolGUIManager) {
        AToolGUIManager* manager = m_toolGUIManager;
        m_toolGUIManager = nullptr;
        if (m_toolEngineFactory.destroyGUIManager)
            m_toolEngineFactory.destroyGUIManager(manager);
    }
    // 3. The tool engine.
    if (m_toolEngine) {
        m_toolEngineFactory.cleanup(m_toolEngine);
        AToolEngine* engine = m_toolEngine;
        m_toolEngine = nullptr;
        m_toolEngineFactory.destroy(engine);
    }
    // 5. The standard reference library.
    if (m_config)
        AReferenceManager::freeStdReference();
    // 6. The font manager (before the configuration unloads the font plug-ins).
    m_fontMgr.reset();
    // 7. The filter lists: the export list, then the import lists (visible, hidden and the
    // priority copy together, so no list keeps a freed filter).
    AExportFilter::releaseFilterLists();
    AImportFilter::releaseFilterLists();
    m_substitutePen = nullptr;
    m_substitutePens.clear();
    // 8. The configuration: stores its preferences and unloads the plug-in libraries.
    if (m_config) {
        m_config.reset();
        // 9. The application's channels.
        for (unsigned channel : {1u, 2u, 3u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 19u})
            closeMsgChannel(channel);
    }
    // 10. The command profile (it stores its recent profiles while the preferences are open).
    if (m_toolEngineFactory.deleteProfile)
        m_toolEngineFactory.deleteProfile();
    // 11. The preference manager.
    if (APreferenceManager::s_pSelf)
        APreferenceManager::cleanup();
    // 12. The progress reporter.
    if (m_progressReporter) {
        if (VXGetProgressReporter() == m_progressReporter.get())
            VXSetProgressReporter(nullptr);
        m_progressReporter.reset();
    }
    if (AProgressReporter::getDisplay() == &AStatusProgressDisplay::instance())
        AProgressReporter::setDisplay(nullptr);
    // 13. The icons (taken off the main window first, which must not show freed icons).
    if (m_smallIcon || m_largeIcon) {
        if (m_pMainWnd && IsWindow(m_pMainWnd->GetSafeHwnd())) {
            m_pMainWnd->SendMessage(WM_SETICON, ICON_SMALL, 0);
            m_pMainWnd->SendMessage(WM_SETICON, ICON_BIG, 0);
        }
        DestroyIcon(m_smallIcon);
        DestroyIcon(m_largeIcon);
        m_smallIcon = m_largeIcon = nullptr;
    }
}

void AApplication::setSerializeState(int state)
{
    // Objects ask for the progress only while some application has a load, save or paste running.
    if ((m_serializeState != 0) != (state != 0))
        state != 0 ? AShellServices::noteSerializeProgressStarted()
                   : AShellServices::noteSerializeProgressEnded();
    m_serializeState = state;
}

void AApplication::startSerializeProgress(AString* prefix)
{
    m_serializeTotal = -1;
    m_serializeNextPercentAt = 0;
    m_serializePastTotal = false;
    if (m_serializeState != 0)
        return;
    setSerializeState(3);
    if (AProgressReporter* reporter = VXGetProgressReporter()) {
        reporter->beginProgress();
        if (prefix)
            reporter->setPrefix(*prefix);
    }
}

void AApplication::startSerializeProgress(AString* prefix, int expectedObjects)
{
    startSerializeProgress(prefix);
    setSerializeTotal(expectedObjects);
}

void AApplication::setSerializeTotal(int expectedObjects)
{
    m_serializeTotal = expectedObjects;
    m_serializeCount = 0;
    m_serializeNextPercentAt = 0;
    m_serializePastTotal = false;
}

void AApplication::updateSerializeProgress(AObject*)
{
    if (m_serializeState == 0 || m_serializeTotal <= 5)
        return;
    ++m_serializeCount;
    // Every object reports, but the display is told only when the percentage changes (a document
    // of many objects would otherwise spend a good part of its save and load there); a cancel
    // asked meanwhile is still seen at the next object. The count at which the percentage next
    // changes is kept, so that the objects in between cost a comparison rather than divisions.
    if (m_serializeCount < m_serializeNextPercentAt) {
        if (m_serializePastTotal)
            return;
        const AProgressReporter* reporter = VXGetProgressReporter();
        if (reporter && reporter->checkCancel())
            throw AUserException();
        return;
    }
    const long long total = m_serializeTotal;
    const long long percent = static_cast<long long>(m_serializeCount) * 100 / total;
    AProgressReporter* reporter = VXGetProgressReporter();
    if (!reporter || percent > 100) {
        // Past the total the percentage only grows: nothing more is reported, and no cancel seen.
        if (percent > 100) {
            m_serializePastTotal = true;
            m_serializeNextPercentAt = INT_MAX;
        }
        return;
    }
    // The first count whose percentage is above this one: ceil((percent + 1) * total / 100).
    const long long next = ((percent + 1) * total + 99) / 100;
    m_serializeNextPercentAt = static_cast<int>(std::min<long long>(next, INT_MAX));
    const long long before = static_cast<long long>(m_serializeCount - 1) * 100 / total;
    if (m_serializeCount > 1 && percent == before) {
        if (reporter->checkCancel())
            throw AUserException();
        return;
    }
    if (reporter->setProgress(static_cast<short>(percent)))
        throw AUserException();
}

void AApplication::endSerializeProgress()
{
    if (m_serializeState == 0)
        return;
    setSerializeState(0);
    if (AProgressReporter* reporter = VXGetProgressReporter()) {
        reporter->endProgress();
        reporter->setPrefix(AString());
    }
}

// ---------------------------------------------------------------- command routing and idle work

BOOL AApplication::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info)
{
    AToolEngine* engine = m_toolEngine;
    if (!engine)
        return CWinApp::OnCmdMsg(id, code, extra, info);
    const AToolEngineFactory& engineCalls = m_toolEngineFactory;
    if (code == CN_UPDATE_COMMAND_UI && extra) {
        auto* cmdUI = static_cast<CCmdUI*>(extra);
        if (engineCalls.onToolUpdateCmdUI) {
            AFPoint position;
            if (engineCalls.contextualMenuPosition && engineCalls.contextualMenuPosition(&position)) {
                if (engineCalls.onToolUpdateCmdUI(engine, id, cmdUI, &position))
                    return TRUE;
                // The menu is still open: its item is the framework's from here.
                if (engineCalls.contextualMenuPosition(&position))
                    return CWinApp::OnCmdMsg(id, code, extra, info);
            }
            if (engineCalls.onToolUpdateCmdUI(engine, id, cmdUI, nullptr))
                return TRUE;
        }
        return CWinApp::OnCmdMsg(id, code, extra, info);
    }
    if (extra)
        return CWinApp::OnCmdMsg(id, code, extra, info);
    if (engineCalls.onToolCommand && engineCalls.onToolCommand(engine, id))
        return TRUE;
    return CWinApp::OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL AApplication::OnIdle(LONG count)
{
    if (CWinApp::OnIdle(count))
        return TRUE;
    // Items of cascaded menus are enabled whatever their update handlers said.
    auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd);
    if (!frame || !frame->IsWindow())
        return FALSE;
    HMENU bar = frame->GetMenuHandle();
    if (!bar || !IsMenu(bar))
        return FALSE;
    const int topCount = GetMenuItemCount(bar);
    for (int top = 0; top < topCount; ++top) {
        HMENU topMenu = GetSubMenu(bar, top);
        if (!topMenu)
            continue;
        const int subCount = GetMenuItemCount(topMenu);
        for (int sub = 0; sub < subCount; ++sub) {
            HMENU third = GetSubMenu(topMenu, sub);
            if (!third)
                continue;
            const int itemCount = GetMenuItemCount(third);
            for (int item = 0; item < itemCount; ++item)
                EnableMenuItem(third, static_cast<UINT>(item), MF_BYPOSITION | MF_ENABLED);
        }
    }
    return FALSE;
}

LRESULT AApplication::ProcessWndProcException(AException* error, const MSG* message)
{
    // A user's cancel is no failure.
    if (dynamic_cast<AUserException*>(error))
        return 0;
    if (message && (message->message == WM_CREATE || message->message == WM_PAINT))
        return CWinApp::ProcessWndProcException(error, message);
    doEmergencySave();
    return 0;
}

BEGIN_MESSAGE_MAP(AApplication, CWinApp)
ON_COMMAND(ID_FILE_NEW, OnFileNew)
ON_COMMAND(ID_FILE_OPEN, OnFileOpen)
ON_COMMAND(ID_FILE_PRINT_SETUP, OnFilePrintSetup)
END_MESSAGE_MAP()

void AApplication::OnFilePrintSetup()
{
    CWinApp::OnFilePrintSetup();
    // Printer set-ups may leave the floating-point environment changed.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
}

// ---------------------------------------------------------------- saving

BOOL AApplication::SaveAllModified()
{
    if (!MySaveAllModified())
        return FALSE;
    // The bars are kept as they are before anyone hears that the program ends.
    if (auto* frame = dynamic_cast<APCMainFrame*>(m_pMainWnd))
        frame->saveBarState();
    broadcastMessage(kSaveAllChannel, kSaveAllMessage, 0);
    return TRUE;
}

BOOL AApplication::MySaveAllModified()
{
    return CWinApp::SaveAllModified() ? TRUE : FALSE;
}

int AApplication::openDocument(AFilePath& path)
{
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path.hostPath(), ec);
    const AString fullPath = ec || path.IsEmpty() ? AString(path) : AString(full.string());
    return OpenDocumentFile(fullPath.c_str()) ? 1 : 0;
}

int AApplication::newDocument()
{
    OnFileNew();
    return 1;
}

bool AApplication::promptSavePath(CDocument* document, const AString& folder, AString& chosen)
{
    // The dialog keeps the texts it is given: they live as long as it does.
    const AString extension = AConfig::getDocSuffix();
    const AString title = document->GetTitle();
    CFileDialog dialog(FALSE, extension.c_str(), title.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       "Vextomark (*.vx)|*.vx||");
    dialog.m_ofn.lpstrInitialDir = folder.IsEmpty() ? nullptr : folder.c_str();
    if (dialog.DoModal() != IDOK)
        return false;
    chosen = dialog.GetPathName();
    return !chosen.IsEmpty();
}

AFilePath AApplication::automaticSaveFolder() const
{
    if (!m_config)
        return AFilePath();
    const AFilePath configured = m_config->getFileSavePath();
    // The factory default names a Windows folder ("C:\My Documents") that no drive here holds:
    // it stands for the user's documents folder, made when it is missing.
    auto trimmed = [](AString path) {
        while (path.GetLength() > 0 && (path.Right(1) == "\\" || path.Right(1) == "/"))
            path = path.Left(path.GetLength() - 1);
        return path;
    };
    if (trimmed(configured).CompareNoCase(trimmed(m_config->getDefaultFileSavePath())) != 0)
        return configured;
    const std::string documents = vxUserDocumentsPath();
    if (documents.empty())
        return configured;
    std::error_code error;
    if (!std::filesystem::is_directory(documents, error)) {
        std::filesystem::create_directories(documents, error);
        if (error) {
            std::fprintf(stderr, "automatic save: the documents folder %s could not be made: %s\n",
                         documents.c_str(), error.message().c_str());
            return AFilePath();
        }
        std::fprintf(stderr, "automatic save: made the documents folder %s for the backups\n",
                     documents.c_str());
    }
    return AFilePath(vxWinPath(documents).c_str());
}

void AApplication::doSaveDocuments(int automatic)
{
    // The save dialog runs a modal loop that dispatches timers: a tick meanwhile does nothing.
    if (m_savingDocuments)
        return;
    // While a tool's change is open or a drag runs (the pointer captured), the drawing holds what
    // the change has not yet recorded (a preview drag's copies): the automatic save waits for the
    // next tick.
    if (automatic && (AToolServices::get().getPreChangeLevel() != 0 || ::GetCapture() != nullptr))
        return;
    m_savingDocuments = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_savingDocuments};

    const AFilePath saveFolder = automatic  ? automaticSaveFolder()
                                 : m_config ? m_config->getFileSavePath()
                                            : AFilePath();
    if (automatic && (saveFolder.IsEmpty() || !saveFolder.exists()))
        return;
    if (!m_pDocManager)
        return;
    std::vector<CDocument*> documents;
    for (const auto& docTemplate : m_pDocManager->templates())
        for (CDocument* document : docTemplate->documents())
            documents.push_back(document);
    for (CDocument* document : documents) {
        if (!document->IsModified())
            continue;
        AString path = document->GetPathName();
        if (!automatic) {
            AString question = AStringTable::getString(2067);
            question += document->GetTitle();
            question += " ?";
            const int answer = AfxMessageBox(question.c_str(), MB_YESNO | MB_ICONEXCLAMATION);
            if (answer == IDNO) {
                document->SetModifiedFlag(FALSE);
                continue;
            }
            if (answer != IDYES)
                continue;
        }
        if (path.IsEmpty()) {
            AString folder;
            if (automatic) {
                folder = saveFolder;
            } else {
                folder = VXGetApplDir(); // the folder above the program's folder
            }
            if (!promptSavePath(document, folder, path))
                continue; // cancelled: stays modified, asked again next time
            document->SetPathName(path.c_str(), TRUE);
        }
        // A failed save shows its own error and leaves the document modified.
        if (document->OnSaveDocument(path.c_str()))
            document->SetModifiedFlag(FALSE);
    }
}

void AApplication::doEmergencySave()
{
    const AString suffix = [] {
        AString s = AConfig::getDocSuffix();
        s.MakeUpper();
        return s;
    }();
    // "<product> (<SUFFIX>)" and two zeros: a filter of one description.
    std::string filter = std::string(m_productName.c_str()) + " (" + suffix.c_str() + ")";
    filter.push_back('\0');
    filter.push_back('\0');
    const AFilePath saveFolder = m_config ? m_config->getFileSavePath() : AFilePath();

    std::vector<CDocument*> failed;
    int untitled = 0;
    for (int index = 0; ADocument* design = getDocument(index); ++index) {
        auto* document = dynamic_cast<CDocument*>(design);
        if (!document || !document->IsModified())
            continue;
        const AFilePath path(document->GetPathName());
        AString folder;
        AString name;
        if (path.IsEmpty()) {
            folder = saveFolder;
            name.Format("Untitled%d", ++untitled);
        } else {
            folder = path.GetDirectory();
            name = path.GetFileName();
        }
        CFileDialog dialog(FALSE, nullptr, name.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr);
        dialog.m_ofn.lpstrFilter = filter.c_str();
        dialog.m_ofn.lpstrInitialDir = folder.IsEmpty() ? nullptr : folder.c_str();
        if (dialog.DoModal() != IDOK) {
            // Declined: closing does not ask about it again.
            document->SetModifiedFlag(FALSE);
            continue;
        }
        if (!document->OnSaveDocument(dialog.GetPathName().c_str()))
            failed.push_back(document); // its failure was shown; it stays open with its changes
    }
    // Close every document but those whose save failed.
    if (m_pDocManager) {
        std::vector<CDocument*> closing;
        for (const auto& docTemplate : m_pDocManager->templates())
            for (CDocument* document : docTemplate->documents())
                if (std::find(failed.begin(), failed.end(), document) == failed.end())
                    closing.push_back(document);
        for (CDocument* document : closing)
            document->OnCloseDocument();
    }
    if (m_pMainWnd && m_pMainWnd->IsWindow())
        m_pMainWnd->PostMessage(WM_CLOSE, 0, 0);
}
