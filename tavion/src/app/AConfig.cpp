/*
 * Holds the application's settings and its registry of plug-in classes, and answers lookups in
 * that registry by class name and type. The constructor works out the factory defaults and then
 * lets the stored preferences replace them; the registry stays empty until onInitInstance loads it
 * or addClassTable adds to it. Both ways lead through registerLibrary, which sorts a library's
 * entries into owning tables, a name index and flag lists. The index and the lists hold bare
 * pointers into those tables, so clearConfig empties them together. The destructor writes the
 * settings back before it takes the registry down.
 */
#include "tavion/app/AConfig.h"

#include "framework/CWinApp.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/APreferenceManager.h"
#include "tavion/app/APrintOptions.h"
#include "tavion/figures/ARulerInfo.h"
#include "vxutil/AArchive.h"
#include "vxutil/AMapPtrToPtr.h"
#include "vxutil/AObArray.h"
#include "vxutil/AStringTable.h"
#include "win/WinFile.h"
#include "win/WinPath.h"
#include "win/WinProfile.h"
#include "win/WinRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <type_traits>
#include <unistd.h>

VX_IMPLEMENT_CLASSNAME(AConfig)

namespace
{
// An unset and an empty HOMEDRIVE both fall back to "C:", so the result is never empty.
AString homeDrive()
{
    const char* drive = std::getenv("HOMEDRIVE");
    return AString(drive && *drive ? drive : "C:");
}

// Each text has one %s that a Format call here fills with a string, so a changed text must keep
// exactly that one placeholder.
const AStringTable s_configStrings("Tavion.config",
                                   {{2003, "Plugin directory not found %s"}, {11202, "Loading Plugin %s"}});

// A REG_SZ value read into a bounded buffer; empty when missing, of another type or unreadable.
// The value need not end with a zero: only the bytes read, up to the first zero, are taken.
AString readStringValue(HKEY root, const char* keyName, const char* valueName, DWORD bufferBytes)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return AString();
    std::vector<char> buffer(bufferBytes, '\0');
    // Goes in as the room in the buffer and comes back as the length of the value.
    DWORD size = bufferBytes;
    DWORD type = 0;
    AString value;
    if (RegQueryValueEx(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        // The length reported back is capped at the buffer, so strnlen cannot look past its end
        // even when the value has no closing zero.
        size = std::min(size, bufferBytes);
        value = AString(buffer.data(), static_cast<int>(strnlen(buffer.data(), size)));
    }
    RegCloseKey(key);
    return value;
}

// A tool's caption for sorting: its display name string without the "&" markers.
AString toolCaption(const ARoot* tool)
{
    AString caption = AStringTable::getString(tool->getDisplayNameID());
    std::string text = caption.str();
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    return AString(text);
}

// The backup timer as stored: 0, or minutes whose milliseconds do not fit 32 bits, fall back to
// the default (a 0 ms timer would fire without pause; more would wrap around).
bool backupTimerValid(unsigned minutes)
{
    // The product is taken in 64 bits, so it cannot wrap before it is compared. The largest value
    // accepted is 71582 (4294920000 ms); 71583 would need 4294980000 ms, more than 4294967295.
    return minutes > 0 && static_cast<uint64_t>(minutes) * 60000u <= UINT32_MAX;
}

AFilePath defaultTempPath()
{
    const char* tmp = std::getenv("TMPDIR");
    AString path(tmp && *tmp ? tmp : "/tmp");
    // All trailing slashes go, but a lone "/" stays: "/var/tmp//" becomes "/var/tmp", while "/" is
    // left as the root.
    while (path.GetLength() > 1 && path.Right(1) == "/")
        path = path.Left(path.GetLength() - 1);
    return AFilePath(path);
}
} // namespace

// Works in three steps: the start folder comes from the registered icon's path, the first matching
// ini file is looked up below it, and the first section with a non-empty PlugInDirectory gives the
// result. A step that finds nothing leaves the fallback of the step before in force.
AFilePath vxFindAdobePluginPath()
{
    AString start("c:\\adobe\\photoshop");
    const AString icon = readStringValue(HKEY_CLASSES_ROOT, "Photoshop.PlugIn\\DefaultIcon", nullptr, 1024);
    // The icon value names a file, so the part before its last backslash is the program's folder:
    // "C:\PS\App.exe,1" gives "C:\PS". Without a backslash the built-in start folder stays.
    const int cut = icon.ReverseFind('\\');
    if (cut > 0)
        start = icon.Left(cut);
    AString found;
    const AString pattern = start + "\\Prefs\\Photo*.ini";
    WIN32_FIND_DATA data{};
    HANDLE find = FindFirstFile(pattern.c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        const AString ini = start + "\\Prefs\\" + data.cFileName;
        // Only the first match is used, and its name is already part of the ini path, so the
        // search can end here.
        FindClose(find);
        std::vector<char> names(32768, '\0');
        GetPrivateProfileSectionNames(names.data(), static_cast<DWORD>(names.size()), ini.c_str());
        // The names lie one after another, each closed by a zero, with an empty name after the
        // last: "A", "B", "" gives two rounds. The buffer starts out zeroed, so a missing list
        // ends the loop at once.
        for (const char* section = names.data(); *section; section += std::strlen(section) + 1) {
            char value[261] = {};
            if (GetPrivateProfileString(section, "PlugInDirectory", "", value, sizeof value, ini.c_str()) >
                0) {
                found = value;
                break;
            }
        }
    }
    if (!found.IsEmpty()) {
        // One closing backslash is dropped, so "D:\Filters\" and "D:\Filters" give the same path.
        if (found.Right(1) == "\\")
            found = found.Left(found.GetLength() - 1);
        return AFilePath(found);
    }
    return AFilePath(start + "\\Plugins");
}

// atan(1) is a quarter of pi, so the constrain angle starts at 45 degrees, held in radians.
AConfig::AConfig() : m_constrainAngle(std::atan(1.0))
{
    m_defaultFileSavePath = AFilePath(homeDrive() + "\\My Documents");
    m_defaultAdobePluginPath = vxFindAdobePluginPath();
    m_defaultTempPath = defaultTempPath();
    m_fileSavePath = m_defaultFileSavePath;
    m_adobePluginPath = m_defaultAdobePluginPath;
    m_tempPath = m_defaultTempPath;
    // The settings must hold their defaults before this read, because a numeric field whose tag is
    // absent from the stored data keeps the value it has.
    APreferenceManager::readPrefs(this);
    // Reading the preferences sets only the member; this call also puts the folder that was read
    // into the environment.
    setTempPath(m_tempPath);
    m_cmsManager = std::make_unique<ACMSManager>();
    APreferenceManager::readPrefs(m_cmsManager.get());
    m_printOptions = std::make_unique<APrintOptions>();
}

AConfig::~AConfig()
{
    APreferenceManager::writePrefs(this);
    // Clearing here, rather than leaving it to the members' destructors, keeps the last-first
    // order of unloading that clearConfig sets.
    clearConfig();
    // Only the application's own colour settings are stored, and only here.
    APreferenceManager::writePrefs(m_cmsManager.get());
    m_cmsManager.reset();
    m_printOptions.reset(); // writes its preferences
}

double AConfig::getDefaultConstrainAngle() const
{
    return std::atan(1.0);
}

void AConfig::setTempPath(const AFilePath& path)
{
    m_tempPath = path;
    // The 1 replaces a TMP that is already set, for the whole process. The default folder is taken
    // from TMPDIR, so this change does not feed back into it.
    setenv("TMP", m_tempPath.c_str(), 1);
}

int AConfig::onInitInstance()
{
    return loadConfig();
}

// ---------------------------------------------------------------- loading the registry

void AConfig::clearConfig()
{
    // These lists and the name index point at items that m_classTables owns. Emptying the tables
    // without them would leave dangling pointers for the next lookup.
    m_referenceClasses.clear();
    m_fontClasses.clear();
    m_brushClasses.clear();
    m_colorItemClasses.clear();
    for (auto& table : m_classTables)
        table.clear();
    for (auto& index : m_classByName)
        index.clear();
    m_editToolOverrides.clear();
    m_dragHandlers.clear();
    m_defaultTool = AString();
    // Last first, so a library is unloaded after those loaded after it.
    while (!m_libraries.empty())
        m_libraries.pop_back();
}

int AConfig::loadConfig()
{
    // A load starts from nothing, so classes registered earlier through addClassTable go too and
    // have to be added again after it.
    clearConfig();
    m_scannedFolders.clear();
    // The null path stands for the built-in table. It comes first so that its classes win when a
    // plug-in brings one of the same name, since the name index keeps the first.
    addLibrary(nullptr);
    AFilePath folder = AFilePath::GetExecutableDir();
    folder.Append("Plugins");
    m_pluginFolderFound = loadEntireDir(folder.c_str());
    m_scannedFolders.clear();
    if (!m_pluginFolderFound)
        return 0;
    // Overrides wait until every library is in, because one may name a class that a later library
    // registers. They are applied in load order, so the last one for a class wins, and one for an
    // unknown class has no effect.
    for (const auto& item : m_editToolOverrides)
        if (AClassItem* target = findClassItem(item->m_className.c_str(), kClassEntryObject))
            target->m_editToolName = item->m_editToolName;
    m_editToolOverrides.clear();
    return 1;
}

int AConfig::loadEntireDir(const char* folder)
{
    namespace fs = std::filesystem;
    const fs::path root(AFilePath(folder).hostPath());
    std::error_code ec;
    // The entries are gathered before any library is loaded, so that they can be sorted first.
    std::vector<fs::directory_entry> entries;
    if (fs::is_directory(root, ec)) {
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(*it);
    }
    if (!fs::is_directory(root, ec) || ec) {
        AString text;
        text.Format(AStringTable::getString(2003).c_str(), folder);
        AfxMessageBox(text.c_str(), MB_ICONERROR);
        return 0;
    }
    // The canonical path resolves links, so two routes to one folder give the same string and the
    // second insert fails. That ends the recursion when a link leads back to a parent folder,
    // which would otherwise never stop.
    const fs::path real = fs::canonical(root, ec);
    if (ec || !m_scannedFolders.insert(real.string()).second)
        return 1; // scanned already (a link to a folder on the way)
    // A directory is listed in no fixed order, yet load order decides which of two classes with
    // one name is found and which default tool wins. Sorting by the bytes of the name makes it
    // repeatable; "B.so" comes before "a.so".
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
        return a.path().filename().string() < b.path().filename().string();
    });
    for (const fs::directory_entry& entry : entries) {
        const std::string full = entry.path().string();
        if (entry.is_directory(ec)) {
            // The result is not used: trouble in a sub-folder does not stop its neighbours from
            // loading.
            loadEntireDir(full.c_str());
            continue;
        }
        const std::string name = entry.path().filename().string();
        // The ending is compared without regard to case, so "Pen.SO" is loaded but "pen.so.1" is
        // not. The length test leaves out a file named just ".so".
        if (name.size() > 3 && strcasecmp(name.c_str() + name.size() - 3, ".so") == 0 &&
            entry.is_regular_file(ec))
            addLibrary(full.c_str());
    }
    return 1;
}

// Gives 1 as soon as the library has loaded, even if registerLibrary then drops it for having no
// classes.
int AConfig::addLibrary(const char* path)
{
    auto lib = std::make_unique<APlugInLib>(path);
    if (!lib->load())
        return 0;
    if (path) {
        if (AApplication* app = AApplication::getApp()) {
            AString line;
            // The temporary file name lives until the end of this whole statement, so the pointer
            // stays good while Format reads it.
            line.Format(AStringTable::getString(11202).c_str(),
                        std::filesystem::path(path).filename().string().c_str());
            app->statusLine(line);
        }
    }
    registerLibrary(std::move(lib));
    return 1;
}

// Unlike addLibrary, this passes on registerLibrary's result, so a table without a usable class
// entry gives 0.
int AConfig::addClassTable(APlugInClassEntry* table)
{
    if (!table)
        return 0;
    auto lib = std::make_unique<APlugInLib>(table);
    if (!lib->load())
        return 0;
    return registerLibrary(std::move(lib));
}

int AConfig::registerLibrary(std::unique_ptr<APlugInLib> lib)
{
    const APlugInClassEntry* table = lib->getTable();
    // The place the library will take in m_libraries once it is appended below. The items store it
    // beforehand, so nothing else may be appended to that list in between.
    const int libIndex = static_cast<int>(m_libraries.size());
    bool registered = false;
    // The end entry is the only stop, so every table must close with one.
    for (int index = 0; table[index].type != kClassEntryEnd; ++index) {
        const APlugInClassEntry& entry = table[index];
        switch (entry.type) {
        case kClassEntryLibFlags:
            lib->addFlags(entry.flags);
            break;
        case kClassEntryDrag:
            // Inserting in front keeps the newest first. When two handlers share an identifier,
            // getDragHandlerTable therefore sets the one loaded earliest last.
            m_dragHandlers.insert(m_dragHandlers.begin(),
                                  {entry.flags, AString(entry.className ? entry.className : "")});
            break;
        case kClassEntryEditTool:
            // Kept aside rather than applied, because the class it names may not be registered
            // yet; loadConfig applies it after the scan.
            m_editToolOverrides.push_back(
                std::make_unique<AClassItem>(entry.type, entry.className, entry.editToolName, entry.flags));
            break;
        default: {
            // 8 is the length of m_classTables and m_classByName, so this test also guards the
            // indexing below.
            if (entry.type >= 8 || !entry.className)
                break; // not a type the registry knows
            auto item = std::make_unique<AClassItem>(entry.type, entry.className, entry.editToolName,
                                                     entry.flags, libIndex, index);
            // Taken before the item moves into the table. The item itself stays where it is on the
            // heap when the vector grows, so this pointer can be shared with the index and the
            // lists.
            AClassItem* raw = item.get();
            m_classTables[entry.type].push_back(std::move(item));
            // emplace leaves an existing name alone. If two libraries both bring "AStar", lookups
            // by name find the first, while the table still lists and counts both.
            m_classByName[entry.type].emplace(raw->m_className.str(), raw);
            // The flags are tested independently, so one class can stand in several lists.
            if (entry.flags & kClassReference)
                m_referenceClasses.push_back(raw);
            if (entry.flags & kClassFont)
                m_fontClasses.push_back(raw);
            if (entry.flags & kClassBrushItem)
                m_brushClasses.push_back(raw);
            if (entry.flags & kClassColorItem)
                m_colorItemClasses.push_back(raw);
            if (entry.flags & kClassDefaultTool)
                m_defaultTool = entry.className;
            // Only class entries count; a table with nothing but flags, drag or edit tool entries
            // leaves this false.
            registered = true;
        }
        }
    }
    if (!registered)
        return 0; // the library goes (unloaded)
    // Must come after the loop, and lands exactly at libIndex, the number the items carry.
    m_libraries.push_back(std::move(lib));
    m_libraries.back()->release(); // a library flagged 0x1 is unloaded until needed
    return 1;
}

// ---------------------------------------------------------------- class registry

APlugInLib* AConfig::getPlugInLib(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_libraries.size()))
        return nullptr;
    return m_libraries[static_cast<size_t>(index)].get();
}

AClassItem* AConfig::findClassItem(const char* name, unsigned type) const
{
    if (!name || type >= 8)
        return nullptr;
    const auto& index = m_classByName[type];
    // The index has a transparent hash and comparison, so the name is looked up as a view without
    // building a string for each call.
    auto it = index.find(std::string_view(name));
    return it != index.end() ? it->second : nullptr;
}

int AConfig::tableSize(unsigned type) const
{
    return type < 8 ? static_cast<int>(m_classTables[type].size()) : 0;
}

const char* AConfig::nameAt(unsigned type, int index) const
{
    if (type >= 8 || index < 0 || index >= static_cast<int>(m_classTables[type].size()))
        return nullptr;
    // The pointer belongs to the registered item and is good only until the registry is cleared.
    return m_classTables[type][static_cast<size_t>(index)]->m_className.c_str();
}

const char* AConfig::nameIn(const std::vector<AClassItem*>& list, int index)
{
    if (index < 0 || index >= static_cast<int>(list.size()))
        return nullptr;
    return list[static_cast<size_t>(index)]->m_className.c_str();
}

ARoot* AConfig::getDBClassInstance(const char* name) const
{
    if (!name)
        return nullptr;
    // The names are swapped before the lookup, so a table entry under either of them is not used
    // here.
    if (std::strcmp(name, "AColorItem") == 0 || std::strcmp(name, "AVinylColorItem") == 0)
        name = "ARGBColorItem";
    // A listed class gives whatever its item returns, null included; the class registry below is
    // asked only for names that no table lists.
    if (const AClassItem* item = findClassItem(name, kClassEntryObject))
        return item->createInstance(*this);
    return AClassRegistry::create(name);
}

const char* AConfig::getDBClassEditToolName(const char* name) const
{
    const AClassItem* item = findClassItem(name, kClassEntryObject);
    if (!item || item->m_editToolName.IsEmpty())
        return nullptr;
    return item->m_editToolName.c_str();
}

int AConfig::isDBClassSupported(const char* name) const
{
    return findClassItem(name, kClassEntryObject) ? 1 : 0;
}

int AConfig::isToolClassSupported(const char* name) const
{
    return findClassItem(name, kClassEntryTool) ? 1 : 0;
}

unsigned AConfig::getClassFlags(const char* name, unsigned type) const
{
    const AClassItem* item = findClassItem(name, type);
    return item ? item->getFlags(*this) : 0;
}

unsigned AConfig::getClassNameID(const char* name, unsigned type) const
{
    const AClassItem* item = findClassItem(name, type);
    return item ? item->getDisplayNameID(*this) : 0;
}

unsigned AConfig::getClassIconID(const char* name, unsigned type) const
{
    const AClassItem* item = findClassItem(name, type);
    return item ? item->getIconID(*this) : 0;
}

int AConfig::getClassInfo(const char* name, unsigned type, unsigned* flags, unsigned* nameId,
                          unsigned* iconId) const
{
    const AClassItem* item = findClassItem(name, type);
    // An unknown class leaves the outputs as they were, so a caller must look at the result before
    // using them.
    if (!item)
        return 0;
    if (flags)
        *flags = item->getFlags(*this);
    if (nameId)
        *nameId = item->getDisplayNameID(*this);
    if (iconId)
        *iconId = item->getIconID(*this);
    return 1;
}

int AConfig::getClassDisplayStructure(const char* name, AString& out, unsigned type) const
{
    const unsigned id = getClassNameID(name, type);
    if (!id)
        return 0;
    out = AStringTable::getString(id);
    return 1;
}

int AConfig::getClassDisplayName(const char* name, AString& out, unsigned type) const
{
    AString whole;
    if (!getClassDisplayStructure(name, whole, type))
        return 0;
    // The last slash counts: "Tools/Draw/Pen" has it at 10, and the text from 11 on is "Pen". A
    // name without a slash is taken whole.
    const int slash = whole.ReverseFind('/');
    out = slash >= 0 ? whole.Mid(slash + 1) : whole;
    return 1;
}

std::vector<ARoot*> AConfig::createClassInstances(unsigned type) const
{
    std::vector<ARoot*> instances;
    if (type >= 8)
        return instances;
    // A class that cannot be made is skipped, so a position in this list need not match the index
    // nameAt takes.
    for (const auto& item : m_classTables[type])
        if (ARoot* instance = item->createInstance(*this))
            instances.push_back(instance);
    return instances;
}

std::vector<ARoot*> AConfig::createToolInstances() const
{
    std::vector<ARoot*> tools = createClassInstances(kClassEntryTool);
    // Each caption is fetched once before sorting, as building it means a string lookup and a
    // copy.
    std::vector<AString> captions;
    for (const ARoot* tool : tools)
        captions.push_back(toolCaption(tool));
    // A simple exchange sort, byte-wise on the captions (equal captions keep registry order).
    for (size_t i = 0; i + 1 < tools.size(); ++i)
        for (size_t j = i + 1; j < tools.size(); ++j)
            if (std::strcmp(captions[j].c_str(), captions[i].c_str()) < 0) {
                // Both lists are swapped in step, so captions[i] goes on describing tools[i] in
                // later comparisons.
                std::swap(captions[i], captions[j]);
                std::swap(tools[i], tools[j]);
            }
    return tools;
}

void AConfig::getToolInstanceList(AObArray* out) const
{
    // Checked before anything is created, since instances made without a list to hold them would
    // have no owner.
    if (!out)
        return;
    for (ARoot* tool : createToolInstances())
        out->Add(tool);
}

void AConfig::getImportFilterInstanceList(AObArray* out) const
{
    if (!out)
        return;
    for (ARoot* filter : createClassInstances(kClassEntryImport))
        out->Add(filter);
}

void AConfig::getExportFilterInstanceList(AObArray* out) const
{
    if (!out)
        return;
    for (ARoot* filter : createClassInstances(kClassEntryExport))
        out->Add(filter);
}

void AConfig::getDragHandlerTable(const std::function<void*(const char*)>& findTool, AMapPtrToPtr& out)
{
    // An empty findTool counts as finding no tool. The 32-bit identifier is widened to pointer
    // size and used as the key; it is a number, not an address.
    for (const auto& [id, toolName] : m_dragHandlers)
        if (void* tool = findTool ? findTool(toolName.c_str()) : nullptr)
            out.SetAt(reinterpret_cast<void*>(static_cast<uintptr_t>(id)), tool);
    // The handlers are used up here, found or not, so a second call adds nothing until more are
    // registered.
    m_dragHandlers.clear();
}

// ---------------------------------------------------------------- product

AString AConfig::getAppName()
{
    return AString("Tavion");
}

AString AConfig::getAppVersion()
{
    return AString("1.0");
}

AString AConfig::getDocSuffix()
{
    return AString("vx");
}

AString AConfig::getDocSuffixList()
{
    // Pairs of description and pattern parted by bars, closed by a double bar, as file dialogs of
    // the MFC kind expect. The pattern has to agree with getDocSuffix.
    return AString("Tavion Drawing (*.vx)|*.vx||");
}

AString AConfig::getCopyRight()
{
    return AString("Copyright (C) Tavion developers");
}

AString AConfig::getIPName()
{
    return AString("www.tavion.example");
}

AString AConfig::getPatchInfo()
{
    AFilePath file = AFilePath::GetExecutableDir();
    file.Append("Patch Info.txt");
    // Opened as binary so that the bytes arrive unchanged.
    std::ifstream in(file.hostPath(), std::ios::binary);
    if (!in)
        return AString();
    // Room for 2048 characters and the closing zero; a longer line is cut there. It starts out
    // zeroed, so an empty file gives an empty string.
    char line[2049] = {};
    in.getline(line, sizeof line);
    size_t n = std::strlen(line);
    // getline drops the line feed; a carriage return before it is removed here.
    if (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n'))
        line[--n] = '\0';
    return AString(line);
}

AString AConfig::getLicenseUserName()
{
    return readStringValue(HKEY_CURRENT_USER, "Software\\Microsoft\\MS Setup (ACME)\\User Info", "DefName",
                           128);
}

AString AConfig::getLicenceCompanyName()
{
    return readStringValue(HKEY_CURRENT_USER, "Software\\Microsoft\\MS Setup (ACME)\\User Info", "DefCompany",
                           128);
}

AString VXGetApplDir()
{
    std::string folder = vxProgramFolder();
    // Trailing slashes go first, or the cut below would remove only the slash and not the last
    // folder.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const auto cut = folder.find_last_of('/');
    // "/opt/tavion/bin" is cut at 11 and gives "/opt/tavion". "/bin" is cut at 0, which would
    // leave nothing, so the root is given instead.
    return AString(cut == std::string::npos || cut == 0 ? std::string("/") : folder.substr(0, cut));
}

int VXGetActiveUnitType()
{
    ADocView* view = ADocView::GetActiveView();
    ADocument* document = view ? view->getDocument() : nullptr;
    ARulerInfo* ruler = document ? document->getRulerInfo() : nullptr;
    // A missing view, document or ruler each ends in 0, which is also the value for inches, so a
    // caller cannot tell the cases apart.
    return ruler ? static_cast<int>(ruler->getUnitType()) : 0;
}

AString AConfig::getUserName()
{
    // The account database is asked first and the environment only when it has no entry for the
    // user. The record lies in storage that a later getpwuid call may overwrite, so the name is
    // taken at once.
    if (const passwd* pw = getpwuid(getuid()))
        if (pw->pw_name)
            return AString(pw->pw_name);
    const char* user = std::getenv("USER");
    return AString(user ? user : "");
}

int VXGetSystemUnits()
{
    // The measurement system of the user's locale: 1 metric, 2 U.S.
    locale_t loc = newlocale(LC_MEASUREMENT_MASK, "", static_cast<locale_t>(0));
    // A locale that cannot be opened counts as U.S. measurement.
    if (!loc)
        return 0;
    // The answer is a single byte holding the number itself, not a digit as text, so it is
    // compared with 1 and not with '1'.
    const char* value = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, loc);
    const int system = value ? static_cast<unsigned char>(value[0]) : 2;
    // The value points into the locale's data, so it has to be read before the locale is freed.
    freelocale(loc);
    return system == 1 ? 4 : 0;
}

// ---------------------------------------------------------------- preference blob

int AConfig::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = ARoot::vextoSerialize(ar.Tag(0));
    uint32_t u = 0;
    // Moves a field through 32 unsigned bits whatever its own type, and casts back to that type on
    // loading, which also serves the int and enum fields. A missing tag leaves the field at its
    // present value.
    auto io32 = [&](uint8_t tag, auto& field) {
        if (ar.IsStoring()) {
            ar.Tag(tag) << static_cast<uint32_t>(field);
        } else if (ar.GetTag(tag)) {
            ar.Tag(tag) >> u;
            field = static_cast<std::remove_reference_t<decltype(field)>>(u);
        }
    };
    auto ioPath = [&](uint8_t tag, AFilePath& path) {
        if (ar.IsStoring())
            ar.Tag(tag) << path;
        else
            ar.Tag(tag) >> path;
    };
    // The tag number is what identifies a field in stored preferences, not its place in this list.
    // Giving a number to another field would load old values into the wrong setting.
    io32(1, m_undoLevels);
    io32(2, m_tolerance);
    io32(3, m_backupOn);
    io32(4, m_backupTimer);
    // Only a load is checked, after the tag has been read: a stored 0 or 71583 becomes 15.
    if (!ar.IsStoring() && !backupTimerValid(m_backupTimer))
        m_backupTimer = kDefaultBackupTimer;
    ioPath(5, m_fileSavePath);
    ioPath(6, m_adobePluginPath);
    ioPath(32, m_fontPath);
    ioPath(9, m_tempPath);
    io32(7, m_autoPlace);
    // The angle is a double, which the 32-bit helper would cut from about 0.785 to 0, and the snap
    // flags are 16 bits wide, so both are stored in their own types.
    if (ar.IsStoring()) {
        ar.Tag(8) << m_constrainAngle;
        ar.Tag(17) << m_snapFlags;
    } else {
        ar.Tag(8) >> m_constrainAngle;
        ar.Tag(17) >> m_snapFlags;
    }
    io32(18, m_showGrid);
    io32(19, m_showGuide);
    io32(20, m_showSubstrate);
    io32(21, m_showRuler);
    io32(22, m_showPathDirection);
    // Two values share one tag, so they must be read in the order they are written, x before y.
    // Without the tag the present offset stays.
    if (ar.IsStoring())
        ar.Tag(31) << m_placeOffset.x << m_placeOffset.y;
    else if (ar.GetTag(31))
        ar.Tag(31) >> m_placeOffset.x >> m_placeOffset.y;
    io32(33, m_showFillColor);
    ar.TagEnd();
    // This is the base class's result alone; the fields above do not change it.
    return ok;
}
