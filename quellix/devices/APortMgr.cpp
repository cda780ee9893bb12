/*
 * Loads the port libraries, records the port names they report and hands out ports and pages that
 * they make. initPorts comes first: it loads, lists the names, and turns names that setups use but
 * no library reports into user ports. Later a name is resolved to an index, and the index selects
 * what a library creates. Ports run library code, so they must be deleted before the libraries are
 * unloaded. The lists share the recursive m_lock, while the instance pointer has a plain mutex of
 * its own.
 */
#include "quellix/devices/APortMgr.h"

#include "quellix/devices/APortPage.h"
#include "quellix/devices/ASetupDatabase.h"

#include "production/ASpooler.h"
#include "ui/AMessageBox.h"
#include "vxutil/AStringTable.h"
#include "win/WinFile.h"
#include "win/WinKernel.h"
#include "win/WinLibrary.h"
#include "win/WinMessage.h"
#include "win/WinPath.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Built on first use, so it is ready even for a call during static initialisation. It is not
// recursive: code holding it must not reach getInstance or existingInstance.
std::mutex& instanceLock()
{
    static std::mutex lock;
    return lock;
}

bool equalName(const AString& a, const char* b)
{
    return a.Compare(b ? b : "") == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Libraries

APortLibrary::~APortLibrary()
{
    if (m_module && !m_path.IsEmpty())
        FreeLibrary(static_cast<HMODULE>(m_module));
}

bool APortLibrary::load()
{
    HMODULE module = LoadLibrary(m_path.c_str());
    m_module = module;
    if (!module)
        return false;
    if (auto list = reinterpret_cast<APortListEntry>(GetProcAddress(module, "st_GetPortDefinitionList")))
        m_table = list();
    m_creator = reinterpret_cast<APortCreator>(GetProcAddress(module, "st_CreateNewPortInstance"));
    m_pageCreator =
        reinterpret_cast<APortPageCreator>(GetProcAddress(module, "st_CreateNewPortPageInstance"));
    // When an entry is missing, m_module stays set, so the destructor still unloads the library
    // that load() turned down.
    return m_table && m_creator;
}

std::vector<APortLibrary::Name> APortLibrary::portNames() const
{
    std::vector<Name> names;
    if (!m_table)
        return names;
    for (const APortDefinition* entry = m_table; entry->kind != 0; ++entry) {
        if (entry->kind != 1 || !entry->creator)
            continue;
        // Names come from a live port, made without a name, asked and deleted at the end of the
        // pass. Its destructor calls back into an existing manager's setPortUsage, which takes
        // m_lock again. An entry of index 3 whose port reports two names adds two records with
        // entryIndex 3.
        std::unique_ptr<APort> port(entry->creator(entry->index, nullptr));
        if (!port)
            continue;
        AStringArray list;
        port->GetPortNames(list);
        for (int i = 0; i < list.GetSize(); ++i)
            names.push_back({entry->index, port->getPortIndex(), list.GetAt(i)});
    }
    return names;
}

APort* APortLibrary::createPort(unsigned index, const char* name) const
{
    return m_creator ? m_creator(index, name) : nullptr;
}

APortPage* APortLibrary::createPortPage(unsigned index, ASetup* setup) const
{
    if (!m_pageCreator)
        return nullptr;
    APortPage* page = m_pageCreator(index, setup);
    if (page)
        page->m_psp.hInstance = static_cast<HINSTANCE>(m_module);
    return page;
}

// ---------------------------------------------------------------------------------------------
// The single manager

APortMgr* APortMgr::m_pPortMgr = nullptr;

APortMgr* APortMgr::getInstance()
{
    std::lock_guard guard(instanceLock());
    if (!m_pPortMgr)
        m_pPortMgr = new APortMgr;
    return m_pPortMgr;
}

APortMgr* APortMgr::existingInstance()
{
    std::lock_guard guard(instanceLock());
    return m_pPortMgr;
}

void APortMgr::deleteInstance()
{
    APortMgr* manager = nullptr;
    {
        std::lock_guard guard(instanceLock());
        manager = m_pPortMgr;
        m_pPortMgr = nullptr;
    }
    // Deleted after the mutex is released: the manager may delete a waiting port, whose destructor
    // calls existingInstance and would block on this same mutex. As the pointer is already null,
    // that call leaves the dying manager alone.
    delete manager;
}

APortMgr::~APortMgr()
{
    std::unique_ptr<APort> pending;
    {
        std::lock_guard guard(m_lock);
        pending.reset(m_addSetupPort);
        m_addSetupPort = nullptr;
        m_addSetupDialog = nullptr;
    }
    // The port's destructor may be code inside one of the libraries, so it has to run before
    // m_libraries.clear() unloads them.
    pending.reset();
    std::lock_guard guard(m_lock);
    m_libraries.clear();
    m_portNames.clear();
    m_inUse.clear();
    m_userPorts.clear();
    deleteAllEthernetPrinter();
}

int APortMgr::isLoaded() const
{
    std::lock_guard guard(m_lock);
    return m_loaded;
}

AString APortMgr::portsFolder()
{
    char buffer[1024] = {};
    GetModuleFileName(nullptr, buffer, sizeof buffer);
    AString folder(buffer);
    const int cut = folder.ReverseFind('\\');
    if (cut >= 0)
        folder = folder.Left(cut);
    return folder + "\\Ports";
}

int APortMgr::loadPortDLLs()
{
    // Port libraries are the host's shared objects; LoadLibrary takes their paths as they are.
    const AString folder = portsFolder();
    std::vector<AString> files;
    WIN32_FIND_DATA data{};
    HANDLE find = FindFirstFile((folder + "\\*.so").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                files.push_back(folder + "\\" + data.cFileName);
        } while (FindNextFile(find, &data));
        FindClose(find);
    }
    if (files.empty()) {
        vxMessageBox("Can not find Port Libraries", nullptr, MB_OK);
        return 0;
    }

    std::lock_guard guard(m_lock);
    m_loaded = 0;
    for (const AString& file : files) {
        auto library = std::make_unique<APortLibrary>(AString(vxHostPath(file.c_str()).c_str()));
        if (library->load()) {
            // One usable library is enough for the manager to count as loaded.
            m_loaded = 1;
            m_libraries.push_back(std::move(library));
            continue;
        }
        // Unloads the rejected library before the user is asked. Only the answer No ends the loop;
        // otherwise the next file is tried.
        library.reset();
        const AString text = file + " may be corrupted, do you want to continue?";
        if (vxMessageBox(text.c_str(), nullptr, MB_YESNO | MB_ICONQUESTION) == IDNO)
            return 0;
    }
    return m_loaded;
}

// The port names of the setup database's setups, in ring order (none without a database).
std::vector<AString> APortMgr::setupPortNames()
{
    std::vector<AString> names;
    if (ASetupDatabase* db = GetSetupDatabase())
        for (ASetup* setup : db->GetSetups())
            names.push_back(setup->GetSetupPortName());
    return names;
}

int APortMgr::initPorts()
{
    if (!loadPortDLLs())
        return 0;
    // The setups' names are read before the lock: the ring has a lock of its own.
    const std::vector<AString> setupPorts = setupPortNames();
    std::lock_guard guard(m_lock);
    // The recorded index is that of the table entry, which createPort later hands to the library's
    // creator. Libraries and names are appended to what is there, so this is meant to run once.
    for (const auto& library : m_libraries)
        for (const auto& name : library->portNames())
            m_portNames.push_back({name.entryIndex, name.name});
    // A setup whose port no library reports has a user port (index 8).
    for (const AString& port : setupPorts)
        if (const unsigned index = getPortIndexFromPortName(port.c_str());
            index == kPortIndexNone || index == kPortIndexUser)
            addUserPort(port.c_str());
    return 1;
}

int APortMgr::portNameIndexLocked(const char* name) const
{
    for (const APortEntry& entry : m_portNames)
        if (equalName(entry.name, name))
            return static_cast<int>(entry.index);
    return -1;
}

// Gives 0 while nothing is loaded, and kPortIndexNone (65535) when the name is unknown. Recorded
// names win; for others the libraries are asked afresh, which also finds ports that appeared after
// initPorts. In that case the index is the one the port itself gives, not the table entry's, and
// the last match within a library counts.
unsigned APortMgr::getPortIndexFromPortName(const char* name)
{
    std::lock_guard guard(m_lock);
    if (!m_loaded)
        return 0;
    if (const int index = portNameIndexLocked(name); index >= 0)
        return static_cast<unsigned>(index);
    for (const auto& library : m_libraries) {
        int found = -1;
        for (const auto& entry : library->portNames())
            if (equalName(entry.name, name))
                found = static_cast<int>(entry.portIndex);
        if (found >= 0)
            return static_cast<unsigned>(found);
    }
    return kPortIndexNone;
}

APort* APortMgr::createPort(unsigned index, const char* name)
{
    std::lock_guard guard(m_lock);
    for (const auto& library : m_libraries)
        if (APort* port = library->createPort(index, name))
            return port;
    return nullptr;
}

APort* APortMgr::createPort(const char* name)
{
    const unsigned index = getPortIndexFromPortName(name);
    if (index == kPortIndexNone)
        return nullptr;
    return createPort(index, name);
}

int APortMgr::initPortsList(AStringArray& names)
{
    const std::vector<AString> setupPorts = setupPortNames();
    std::lock_guard guard(m_lock);
    if (!m_loaded)
        return 0;
    for (const auto& library : m_libraries)
        for (const auto& entry : library->portNames())
            names.Add(entry.name);
    for (const AString& port : setupPorts) {
        const unsigned index = getPortIndexFromPortName(port.c_str());
        if (index == kPortIndexNone || index == kPortIndexUser) {
            APort::AddPortToList(names, port);
            addUserPort(port.c_str());
        }
    }
    return 1;
}

// GetPortNames runs without m_lock, so a slow query does not hold up other threads' manager calls.
// For index 8 the user ports not yet in the array are added. The result is the array's full size,
// including names the caller had put in before.
int APortMgr::getPortsListByIndex(AStringArray& names, unsigned index)
{
    std::unique_ptr<APort> port(createPort(index, nullptr));
    if (port)
        port->GetPortNames(names);
    port.reset();
    if (index == kPortIndexUser) {
        std::lock_guard guard(m_lock);
        for (const APortEntry& entry : m_userPorts)
            if (names.Find(entry.name) < 0)
                names.Add(entry.name);
    }
    return names.GetSize();
}

int APortMgr::removePortFromList(const char* name)
{
    std::lock_guard guard(m_lock);
    auto it = std::find_if(m_portNames.begin(), m_portNames.end(),
                           [&](const APortEntry& entry) { return equalName(entry.name, name); });
    if (it == m_portNames.end())
        return 0;
    // Only the recorded name goes. A port that its library still reports is found again by
    // getPortIndexFromPortName, which falls back to asking the libraries.
    m_portNames.erase(it);
    return 1;
}

// Marking works as a claim on the name: for "COM1", calls with inUse 1, 1, 0, 1 return 1, 0, 1, 1.
// Freeing does not check who made the claim.
int APortMgr::setPortUsage(const char* name, int inUse)
{
    std::lock_guard guard(m_lock);
    auto it = std::find_if(m_inUse.begin(), m_inUse.end(),
                           [&](const APortEntry& entry) { return equalName(entry.name, name); });
    if (inUse) {
        if (it != m_inUse.end())
            return 0;
        m_inUse.push_back({0, AString(name ? name : "")});
        return 1;
    }
    if (it == m_inUse.end())
        return 0;
    m_inUse.erase(it);
    return 1;
}

// The index decides. 65535 is a new name and goes on both lists; 8 is a known user port and is
// added to m_userPorts if missing there; any other index is refused with 0. Before a library is
// loaded the lookup gives 0, so no user port can be added then.
int APortMgr::addUserPort(const char* name)
{
    std::lock_guard guard(m_lock);
    const unsigned index = getPortIndexFromPortName(name);
    if (index == kPortIndexNone)
        m_portNames.push_back({kPortIndexUser, AString(name ? name : "")});
    else if (index != kPortIndexUser)
        return 0;
    for (const APortEntry& entry : m_userPorts)
        if (equalName(entry.name, name))
            return 1;
    m_userPorts.push_back({kPortIndexUser, AString(name ? name : "")});
    return 1;
}

// Setups are compared without regard to case, unlike the exact matching of the other lookups here:
// a setup on "PLOT1" also keeps the user port "Plot1", and the call returns 0.
int APortMgr::deleteUserPort(const char* name)
{
    // The setups' names are read before the lock: the ring has a lock of its own.
    const std::vector<AString> used = setupPortNames();
    std::lock_guard guard(m_lock);
    if (getPortIndexFromPortName(name) != kPortIndexUser)
        return 0;
    // A setup that uses the name keeps it.
    for (const AString& port : used)
        if (port.CompareNoCase(name ? name : "") == 0)
            return 0;
    removePortFromList(name);
    auto it = std::find_if(m_userPorts.begin(), m_userPorts.end(),
                           [&](const APortEntry& entry) { return equalName(entry.name, name); });
    if (it != m_userPorts.end())
        m_userPorts.erase(it);
    return 1;
}

void APortMgr::getUserPortList(AStringArray& names)
{
    std::lock_guard guard(m_lock);
    for (const APortEntry& entry : m_userPorts)
        names.Add(entry.name);
}

int APortMgr::getUserPortCount()
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_userPorts.size());
}

int APortMgr::addEthernetPrinter(const char* name)
{
    std::lock_guard guard(m_lock);
    for (const APortEntry& entry : m_networkPrinters)
        if (equalName(entry.name, name))
            return 1;
    m_networkPrinters.push_back({0, AString(name ? name : "")});
    return 1;
}

int APortMgr::deleteAllEthernetPrinter()
{
    std::vector<APortEntry> printers;
    {
        std::lock_guard guard(m_lock);
        // Taking the whole list in one swap means two threads calling this never handle the same
        // entry. Except when the destructor calls, the spooler is then asked without m_lock held.
        printers.swap(m_networkPrinters);
    }
    // A queue that still holds a job stays; so does one the spooler cannot be asked about.
    for (const APortEntry& entry : printers) {
        const std::string name = entry.name.str().substr(0, 255);
        if (name.empty() || !ASpooler::FindQueue(name))
            continue;
        if (ASpooler::PendingJobs(name, 1) == 0)
            ASpooler::DeleteQueue(name);
    }
    return 1;
}

int APortMgr::CheckPrinterDriver(char* name)
{
    AString generic;
    if (!AStringTable::loadString(kGenericDriverStringId, generic))
        generic = "Generic PostScript Printer";
    if (name) {
        // At most 255 characters fit beside the terminator, but the search below uses the full
        // name: one of 300 characters would be written cut and still be compared whole.
        const size_t n = std::min<size_t>(generic.str().size(), kDriverNameSize - 1);
        std::memcpy(name, generic.c_str(), n);
        name[n] = '\0';
    }
    std::string error;
    const std::vector<std::string> drivers = ASpooler::Drivers(&error);
    return std::find(drivers.begin(), drivers.end(), generic.str()) != drivers.end() ? 1 : 0;
}

// First half of a two-step exchange. The new port is kept for finishAddSetupDialog only when flag
// is 0 and its answer is nonzero; otherwise it is deleted before returning. With APort's own
// version, flag 0 gives 1 and keeps the port, while flag 1 gives 0 and drops it. An index for
// which no library makes a port returns 1, and no port is stored.
int APortMgr::doAddSetupDialog(unsigned index, CDialog* dialog, int flag)
{
    if (index == kPortIndexNone)
        return 0;
    APort* port = createPort(index, nullptr);
    if (!port)
        return 1;
    {
        std::lock_guard guard(m_lock);
        delete m_addSetupPort;
        m_addSetupDialog = dialog;
        m_addSetupPort = port;
    }
    const int result = port->doAddSetupDialog(dialog, flag);
    if (result != 0 && flag == 0)
        return result;
    std::lock_guard guard(m_lock);
    delete m_addSetupPort;
    m_addSetupPort = nullptr;
    m_addSetupDialog = nullptr;
    return result;
}

int APortMgr::finishAddSetupDialog(unsigned, CDialog* dialog, ASetupCommonRec* record)
{
    std::lock_guard guard(m_lock);
    // The dialog pointer identifies the exchange: a call with another dialog returns 0 and the
    // waiting port stays. The port's own result is not passed on, so 1 means just that it was
    // asked.
    if (!m_addSetupPort || !record || dialog != m_addSetupDialog)
        return 0;
    m_addSetupPort->finishAddSetupDialog(record);
    delete m_addSetupPort;
    m_addSetupPort = nullptr;
    m_addSetupDialog = nullptr;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Port pages

APortPage* APortMgr::createPortPage(unsigned index, CWnd*, ASetup* setup)
{
    std::lock_guard guard(m_lock);
    for (const auto& library : m_libraries)
        if (APortPage* page = library->createPortPage(index, setup))
            return page;
    return nullptr;
}

// A null page gives 0. The manager itself deletes nothing here; it passes on the page's answer.
int APortMgr::removePortPage(APortPage* page)
{
    return page ? page->doRemovePortPage() : 0;
}

int APortMgr::applyPortPage(APortPage* page, ASetupCommonRec* record)
{
    return page ? page->doApplyPortPage(record) : 0;
}

// ---------------------------------------------------------------------------------------------
// Delay

extern "C" void Delay(unsigned short milliseconds)
{
    if (milliseconds == 0)
        return;
    const DWORD start = GetTickCount();
    for (;;) {
        // With a start of 4294967290 and a current count of 10, the difference is 16 milliseconds.
        const DWORD passed = GetTickCount() - start; // unsigned: right across the wrap
        if (passed >= milliseconds)
            return;
        // Here passed is below milliseconds, so the remaining time cannot wrap to a huge value.
        if (WaitForThreadMessage(milliseconds - passed)) {
            MSG message;
            // Handling one message and then checking the time again keeps a full queue from
            // stretching the wait by more than one handler. Handlers run inside this call, so the
            // caller must be ready for re-entry.
            if (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    // The thread is asked to end: leave the request for its own message loop.
                    PostQuitMessage(static_cast<int>(message.wParam));
                    return;
                }
                TranslateMessage(&message);
                DispatchMessage(&message);
            }
        }
    }
}
