#pragma once

// The port manager: one per process. It loads the port libraries of the "Ports" folder beside the
// program, keeps the port names they report with their port index, the user ports (index 8), the
// ports in use and the network printers the core created, and makes ports by index or by name.
//
// Port libraries are shared libraries ("*.so" in "<program folder>/Ports") exporting, with
// unmangled names:
//     const APortDefinition* st_GetPortDefinitionList();               (required)
//     APort* st_CreateNewPortInstance(unsigned index, const char* name); (required)
//     APortPage* st_CreateNewPortPageInstance(unsigned index, ASetup*);  (optional)
//
// Worker threads create, use and delete ports while the host's thread changes the lists, so every
// list is guarded by one lock (recursive: deleting a temporary port inside a manager call updates
// the in-use list).

#include "quellix/devices/APort.h"
#include "vxutil/AString.h"
#include "vxutil/AStringArray.h"

#include <memory>
#include <mutex>
#include <vector>

class APortPage;
class ASetup;
class CDialog;
class CWnd;

struct APortEntry {
    unsigned index = 0;
    AString name;
};

using APortListEntry = const APortDefinition* (*)();
using APortPageCreator = APortPage* (*)(unsigned index, ASetup* setup);

class APortLibrary
{
  public:
    explicit APortLibrary(const AString& path) : m_path(path) {}
    ~APortLibrary();
    APortLibrary(const APortLibrary&) = delete;
    APortLibrary& operator=(const APortLibrary&) = delete;

    // Loads the library and looks up its entries; true when it is usable (loaded, a table and
    // a port creator).
    bool load();
    // The names the library's listed port kinds report, each with the index of its table entry
    // and the index the temporary port itself gives.
    struct Name {
        unsigned entryIndex;
        unsigned portIndex;
        AString name;
    };
    std::vector<Name> portNames() const;
    APort* createPort(unsigned index, const char* name) const;
    // A page of the library's page creator (null without one); its template comes from this
    // library's resources.
    APortPage* createPortPage(unsigned index, ASetup* setup) const;

    const AString& path() const { return m_path; }

  private:
    void* m_module = nullptr;
    AString m_path;
    const APortDefinition* m_table = nullptr;
    APortCreator m_creator = nullptr;
    APortPageCreator m_pageCreator = nullptr;
};

class APortMgr
{
  public:
    static APortMgr* getInstance();
    // The instance when one exists, without making one.
    static APortMgr* existingInstance();
    static void deleteInstance();

    int isLoaded() const;
    int initPorts();
    unsigned getPortIndexFromPortName(const char* name);
    APort* createPort(const char* name);
    int initPortsList(AStringArray& names);
    int getPortsListByIndex(AStringArray& names, unsigned index);
    int removePortFromList(const char* name);
    int setPortUsage(const char* name, int inUse);
    int addUserPort(const char* name);
    int deleteUserPort(const char* name);
    void getUserPortList(AStringArray& names);
    int getUserPortCount();
    int addEthernetPrinter(const char* name);
    // Deletes the listed network printers' print queues that hold no job, then forgets them all; 1.
    int deleteAllEthernetPrinter();
    // Writes the generic PostScript driver's name into `name` (at least kDriverNameSize bytes) and
    // returns 1 when the spooler offers a driver of exactly that name, else 0.
    static constexpr int kDriverNameSize = 256;
    static constexpr unsigned kGenericDriverStringId = 30500;
    int CheckPrinterDriver(char* name);
    int doAddSetupDialog(unsigned index, CDialog* dialog, int flag);
    int finishAddSetupDialog(unsigned index, CDialog* dialog, ASetupCommonRec* record);
    // The first page a library (in load order) makes for (index, setup), or null. The parent is
    // not passed on. The caller owns the page.
    APortPage* createPortPage(unsigned index, CWnd* parent, ASetup* setup);
    int removePortPage(APortPage* page);
    int applyPortPage(APortPage* page, ASetupCommonRec* record);

    // The folder searched for port libraries: "<program folder>\Ports" (Windows form).
    static AString portsFolder();

  protected:
    APortMgr() = default;
    ~APortMgr();
    APortMgr(const APortMgr&) = delete;
    APortMgr& operator=(const APortMgr&) = delete;

    int loadPortDLLs();
    APort* createPort(unsigned index, const char* name);

  private:
    int portNameIndexLocked(const char* name) const;
    static std::vector<AString> setupPortNames();

    static APortMgr* m_pPortMgr;

    mutable std::recursive_mutex m_lock;
    int m_loaded = 0;
    std::vector<std::unique_ptr<APortLibrary>> m_libraries;
    std::vector<APortEntry> m_portNames;
    std::vector<APortEntry> m_inUse;
    std::vector<APortEntry> m_userPorts;
    std::vector<APortEntry> m_networkPrinters;
    CDialog* m_addSetupDialog = nullptr;
    APort* m_addSetupPort = nullptr;
};

// Waits `milliseconds` while running the calling thread's messages as they come (one per pass):
// it sleeps on the thread's queue with a time-out instead of spinning, and measures with an
// unsigned tick difference, so a tick count that wraps around does not end the wait early or
// make it endless. Returns at once for 0, and at once when it meets WM_QUIT, which it leaves on the
// queue for the thread's own message loop.
extern "C" void Delay(unsigned short milliseconds);
