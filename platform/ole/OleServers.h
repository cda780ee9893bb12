// The servers this process knows by class id, and the application lock.
//
// Linux has no other programs' OLE servers: a registry of servers stands in. A server is written
// into the registry hive under the classes root's "CLSID\{...}" keys (its user type names, program
// id, verbs, misc status and, for a server in a shared object, the module's path under
// "InprocServer32"), and one made in this process also keeps its factory here. The design
// application registers its document class; tests register small servers of their own. Servers are
// looked up by class id (to run an embedded item) or by document class (to know which class id a
// document writes into its root storage).
//
// Every OLE document holds one application lock from construction to destruction; the application
// may end only when the count is zero. All functions are safe from any thread.
#pragma once

#include "ole/COleServerObject.h"
#include "vxutil/IStorage.h"

#include <string>
#include <vector>

struct CRuntimeClass;

using AOleServerFactory = COleServerObject* (*)(const CLSID& clsid);

struct AOleServerInfo {
    CLSID clsid{};
    std::string progId;
    const CRuntimeClass* documentClass = nullptr;
    std::string userType;  // full name ("Vextomark Drawing")
    std::string shortType; // short name ("Drawing")
    DWORD miscStatus = 0;
    std::vector<std::string> verbs; // menu names of verbs 0, 1, ...
    // Made in this process (factory) or in a shared object loaded with dlopen (module).
    AOleServerFactory factory = nullptr;
    std::string module;
    // Listed by the insert-object dialog.
    bool insertable = true;
};

// Registers (or replaces) the server of a class id. A document class serves one class id: an
// earlier entry of the same document class goes.
void AfxOleRegisterServer(const CLSID& clsid, const char* progId, const CRuntimeClass* documentClass);
// The same with names, verbs and a factory; the hive keys are written too.
void AfxOleRegisterServer(const AOleServerInfo& info);
// Takes the server out (with its hive keys); false when none was registered.
bool AfxOleUnregisterServer(const CLSID& clsid);
// The server whose document class is exactly the given class; false when there is none.
bool AfxOleFindServerOfClass(const CRuntimeClass* documentClass, AOleServerInfo* info);
// The server of a class id: this process's entry, else what the hive holds for it.
bool AfxOleFindServer(const CLSID& clsid, AOleServerInfo* info);
// The insertable servers (this process's and the hive's), sorted by user type.
std::vector<AOleServerInfo> AfxOleListServers();
// A new running object of the class id; null when the server is absent (not registered, or its
// module cannot be loaded or does not serve the class).
COleServerObject* AfxOleCreateServerObject(const CLSID& clsid);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and back (false for anything else).
std::string AfxOleClsidToString(const CLSID& clsid);
bool AfxOleClsidFromString(const std::string& text, CLSID* clsid);

void AfxOleLockApp();
void AfxOleUnlockApp();
long AfxOleGetLockCount();
