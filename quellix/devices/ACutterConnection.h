#pragma once

// What a cutter setup holds while it talks to its cutter: the port, the cutter-driver library, the
// driver object (or the library's flat entries) and whether the connection is kept between calls
// (an interactive connection). It is one object and is released as a whole: the driver object is
// deleted, the library unloaded, the port closed and deleted, and nothing of it stays behind, so a
// later call never reaches a freed object.
//
// Also here: the port I/O callback the setups hand to the drivers, and where the drivers live
// ("OutputDrivers" in the installation folder, the parent of the program's folder).

#include "quellix/devices/CutterDriver.h"
#include "vxutil/AString.h"
#include "win/WinLibrary.h"

class APort;
class ASetupCommonRec;

class ACutterConnection
{
  public:
    ACutterConnection() = default;
    ~ACutterConnection();
    ACutterConnection(const ACutterConnection&) = delete;
    ACutterConnection& operator=(const ACutterConnection&) = delete;

    // Makes the port the record names through the port manager and opens it; false (no port
    // kept) when either fails.
    bool OpenPort(ASetupCommonRec& setup);
    APort* Port() const { return m_port; }
    unsigned PortIndex() const;

    // Loads the driver library `fileName` from the drivers' folder unless one is loaded; false
    // when the name is not a plain file name or the library does not load.
    bool LoadLibrary(const AString& fileName);
    // The driver object of the object form, made when first asked; null for a library without
    // "createNewCutterDriver" or whose creator gives none.
    ACutterDriver* Driver();
    // Whether the loaded library has the object form.
    bool HasObjectForm();
    // An entry of the flat form (null when missing).
    FARPROC Entry(const char* name) const;

    // Set while an interactive connection is open.
    bool keep = false;

    // The installation folder: the parent of the program's folder (Windows form, no trailing
    // backslash; empty when the program's folder has no parent).
    static AString InstallationFolder();
    // "<installation folder>\OutputDrivers" (Windows form), where the printer and cutter driver
    // libraries are.
    static AString DriversFolder();
    // The Windows path of the driver library `fileName` in that folder; empty for a name that
    // is not a plain file name (folder parts, "..", control characters).
    static AString DriverPath(const AString& fileName);

  private:
    HMODULE m_library = nullptr;
    ACutterDriver* m_driver = nullptr;
    bool m_driverTried = false;
    APort* m_port = nullptr;
};

// The port I/O callback of the device operations: writes (flag 0x1), reads (0x2) or asks the
// port's receive status (0x4) until its second value is 0, for at most kCutterStatusWaitMs and
// not past an abort of the port (then -302).
inline constexpr int kCutterStatusWaitMs = 5000;
int32_t vxCutterPortIO(const char* buffer, int32_t count, uint32_t jobId, APort* port, int32_t readSize,
                       uint32_t flags, int32_t* result);
