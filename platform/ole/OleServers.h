// The servers this process knows by class id, and the application lock.
//
// Linux has no other programs' OLE servers: an in-process registry stands in. A server registers
// its class id, its program id and the framework document class that serves it; the design
// application registers itself at start-up, tests register small servers of their own. Registered
// servers are looked up by class id (to make an embedded item's document) or by document class (to
// know which class id a document writes into its root storage).
//
// Every OLE document holds one application lock from construction to destruction; the application
// may end only when the count is zero. All functions are safe from any thread.
#pragma once

#include "vxutil/IStorage.h"

#include <string>

struct CRuntimeClass;

struct AOleServerInfo {
    CLSID clsid{};
    std::string progId;
    const CRuntimeClass* documentClass = nullptr;
};

// Registers (or replaces) the server of a class id. A document class serves one class id: an
// earlier entry of the same document class goes.
void AfxOleRegisterServer(const CLSID& clsid, const char* progId, const CRuntimeClass* documentClass);
// Takes the server out; false when none was registered.
bool AfxOleUnregisterServer(const CLSID& clsid);
// The server whose document class is exactly the given class; false when there is none.
bool AfxOleFindServerOfClass(const CRuntimeClass* documentClass, AOleServerInfo* info);

void AfxOleLockApp();
void AfxOleUnlockApp();
long AfxOleGetLockCount();
