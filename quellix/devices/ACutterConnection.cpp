/*
 * Holds the resources for talking to one cutter and gives the drivers their way to the port. A
 * connection gathers a port, a driver library and the driver object made from it, each obtained on
 * request and kept until the destructor releases them in the opposite order of dependence. Library
 * names are first turned into paths within the drivers' folder. vxCutterPortIO is separate from
 * that state: it works on whatever port its caller passes.
 */
#include "quellix/devices/ACutterConnection.h"

#include "quellix/devices/APort.h"
#include "quellix/devices/APortMgr.h"
#include "quellix/records/ASetupCommonRec.h"
#include "win/WinPath.h"

#include <algorithm>
#include <chrono>
#include <thread>

ACutterConnection::~ACutterConnection()
{
    // The object before its library, the library before the port it may still be told about.
    delete m_driver;
    m_driver = nullptr;
    if (m_library)
        FreeLibrary(m_library);
    m_library = nullptr;
    if (m_port) {
        m_port->ClosePort(0);
        delete m_port;
    }
    m_port = nullptr;
    keep = false;
}

// An open port is kept, so a second call returns true without looking at the record it is given.
bool ACutterConnection::OpenPort(ASetupCommonRec& setup)
{
    if (m_port)
        return true;
    APort* port = APortMgr::getInstance()->createPort(setup.portName.c_str());
    if (!port)
        return false;
    // m_port is set after a successful open, so the destructor can close whatever it finds there.
    // A port that did not open is deleted without being closed.
    if (!port->OpenPort(&setup, AString())) {
        delete port;
        return false;
    }
    m_port = port;
    return true;
}

unsigned ACutterConnection::PortIndex() const
{
    return m_port ? m_port->getPortIndex() : 0;
}

// "C:\App\Bin\x.exe" becomes "C:\App\Bin" and then "C:\App". For "C:\x.exe" the first cut leaves
// "C:", the second finds no backslash, and the result is empty.
AString ACutterConnection::InstallationFolder()
{
    char buffer[1024] = {};
    GetModuleFileName(nullptr, buffer, sizeof buffer);
    AString folder(buffer);
    // The program's path, then its folder, then that folder's parent.
    for (int i = 0; i < 2; ++i) {
        const int cut = folder.ReverseFind('\\');
        folder = cut >= 0 ? folder.Left(cut) : AString();
    }
    return folder;
}

AString ACutterConnection::DriversFolder()
{
    return InstallationFolder() + "\\OutputDrivers";
}

AString ACutterConnection::DriverPath(const AString& fileName)
{
    const std::string& name = fileName.str();
    if (name.empty() || name.size() > 255 || name == "." || name == "..")
        return AString();
    // Separators and the colon would let a name point outside the folder. The unsigned type
    // matters: as negative chars, bytes above 0x7F would fall below 0x20 and names with such
    // letters would be refused.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return AString();
    return DriversFolder() + "\\" + fileName;
}

bool ACutterConnection::LoadLibrary(const AString& fileName)
{
    if (m_library)
        return true;
    const AString path = DriverPath(fileName);
    if (path.IsEmpty())
        return false;
    // The scope operator picks the system function; without it the member of the same name would
    // be called. A failed load leaves m_library null, so another attempt is possible.
    m_library = ::LoadLibrary(path.c_str());
    return m_library != nullptr;
}

bool ACutterConnection::HasObjectForm()
{
    return Entry(kCutExportCreate) != nullptr;
}

ACutterDriver* ACutterConnection::Driver()
{
    // The creator runs at most once per connection, and a null result is remembered through
    // m_driverTried. Asking before a library is loaded does not count as the try.
    if (m_driver || m_driverTried || !m_library)
        return m_driver;
    m_driverTried = true;
    if (auto create = reinterpret_cast<ACreateNewCutterDriverFn>(Entry(kCutExportCreate)))
        m_driver = create();
    return m_driver;
}

FARPROC ACutterConnection::Entry(const char* name) const
{
    return m_library ? GetProcAddress(m_library, name) : nullptr;
}

// The flags are tested in the order write, read, status, and the first one set decides. With none
// of them set the call does nothing and returns 0.
int32_t vxCutterPortIO(const char* buffer, int32_t count, uint32_t jobId, APort* port, int32_t readSize,
                       uint32_t flags, int32_t* result)
{
    if (!port)
        return kCutIoErrNoPort;
    if (flags & kCutIoWrite) {
        if (count > 0 && buffer) {
            // A partial write is an error. Nothing to write, by count or by null buffer, is a
            // success.
            const unsigned long wrote = port->WriteToPort(buffer, static_cast<unsigned long>(count), jobId);
            if (wrote != static_cast<unsigned long>(count))
                return kCutIoErrWrite;
        }
        return 0;
    }
    if (flags & kCutIoRead) {
        // The buffer is the driver's, of readSize bytes; a port read takes at most 65535.
        if (!buffer || readSize <= 0)
            return kCutIoErrRead;
        // Limited before the cast: a readSize of 70000 becomes 65535, where a plain cast to 16
        // bits would leave 4464.
        const auto size = static_cast<unsigned short>(std::min<int32_t>(readSize, 0xFFFF));
        const unsigned long got = port->ReadFromPort(const_cast<char*>(buffer), size);
        if (result)
            *result = static_cast<int32_t>(std::min<unsigned long>(got, size));
        return got == 0 ? kCutIoErrRead : 0;
    }
    if (flags & kCutIoStatus) {
        // Asked until the port has nothing more in flight, within a time limit and not past an
        // abort.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kCutterStatusWaitMs);
        for (;;) {
            unsigned long first = 0;
            unsigned long second = 0;
            if (!port->CheckRxBuffer(&first, &second))
                return kCutIoErrRead;
            // Stored on every round, so the latest first value remains with the caller even when
            // the wait ends in an error.
            if (result)
                *result = static_cast<int32_t>(first);
            if (second == 0)
                return 0;
            if (port->isAborted() || std::chrono::steady_clock::now() >= deadline)
                return kCutIoErrRead;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return 0;
}
