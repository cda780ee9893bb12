/*
 * Supplies the defaults that port kinds inherit: opening succeeds, writing reports all bytes as
 * taken and reading gives none, so a derived port must supply only GetPortNames and overrides what
 * its device needs. The abort state is a pair of atomics, set by one thread and polled by another.
 * The port's name ties it to the manager's in-use list, from which the destructor takes it off.
 */
#include "quellix/devices/APort.h"

#include "quellix/devices/APortMgr.h"
#include "win/WinHandle.h"

APort::APort(unsigned index, const char* name) : m_portName(name ? name : ""), m_portIndex(index) {}

APort::APort() = default;

// Written out by hand because std::atomic cannot be copied; the two atomics go through load(). A
// field added to the class must be added here and in operator= as well.
APort::APort(const APort& other)
    : m_word0(other.m_word0), m_word1(other.m_word1), m_abort(other.m_abort.load()), m_word3(other.m_word3),
      m_portName(other.m_portName), m_portStatus(other.m_portStatus), m_libShort(other.m_libShort),
      m_libWord5(other.m_libWord5), m_deviceHandle(other.m_deviceHandle), m_libWord6(other.m_libWord6),
      m_canRead(other.m_canRead), m_portIndex(other.m_portIndex), m_abortMode(other.m_abortMode.load())
{
    for (int i = 0; i < 4; ++i)
        m_libWords[i] = other.m_libWords[i];
}

APort& APort::operator=(const APort& other)
{
    if (this == &other)
        return *this;
    m_word0 = other.m_word0;
    m_word1 = other.m_word1;
    m_abort.store(other.m_abort.load());
    m_word3 = other.m_word3;
    m_portName = other.m_portName;
    m_portStatus = other.m_portStatus;
    for (int i = 0; i < 4; ++i)
        m_libWords[i] = other.m_libWords[i];
    m_libShort = other.m_libShort;
    m_libWord5 = other.m_libWord5;
    m_deviceHandle = other.m_deviceHandle;
    m_libWord6 = other.m_libWord6;
    m_canRead = other.m_canRead;
    m_portIndex = other.m_portIndex;
    m_abortMode.store(other.m_abortMode.load());
    return *this;
}

APort::~APort()
{
    if (m_deviceHandle) {
        // In a destructor this call reaches APort's own empty ClosePort, since the derived part is
        // already gone, so a port kind has to end its output before this point.
        ClosePort(1);
        CloseHandle(m_deviceHandle);
        m_deviceHandle = nullptr;
    }
    SetPortUsage(0);
}

int APort::OpenPort(ASetupCommonRec*, AString)
{
    return 1;
}

void APort::ClosePort(int) {}

unsigned long APort::WriteToPort(const char*, unsigned long length, unsigned int)
{
    return length;
}

unsigned long APort::ReadFromPort(char*, unsigned short)
{
    return 0;
}

void APort::AbortOutput(int mode)
{
    // The mode is stored before the flag, so a thread that sees isAborted() already reads the mode
    // of this abort.
    m_abortMode.store(static_cast<uint32_t>(mode));
    m_abort.store(1);
}

void APort::ResumeAfterAbort(unsigned)
{
    // Only the flag is cleared; the abort mode stays readable.
    m_abort.store(0);
}

int APort::FlushInBuffer()
{
    return 1;
}

int APort::FlushOutBuffer()
{
    // The base keeps no buffers of its own; a port kind with a device flushes it itself.
    return m_deviceHandle ? 1 : 0;
}

int APort::doAddSetupDialog(CDialog*, int flag)
{
    return flag == 0 ? 1 : 0;
}

int APort::finishAddSetupDialog(ASetupCommonRec*)
{
    return 1;
}

int APort::GetPortStatus()
{
    return static_cast<int>(m_portStatus);
}

int APort::TestUnitReady(char*, unsigned long)
{
    return 1;
}

unsigned long APort::CheckEvent(int)
{
    return 2;
}

unsigned long APort::CheckRxBuffer(unsigned long* first, unsigned long* second)
{
    if (first)
        *first = 0;
    if (second)
        *second = 0;
    return 0;
}

int APort::CheckDeviceID(DeviceIDRecord*)
{
    return 1;
}

int APort::Inquiry(char*, unsigned long)
{
    return 1;
}

int APort::SetPortUsage(int inUse)
{
    // Freeing a port after the manager was destroyed must not bring up a new one.
    APortMgr* manager = inUse ? APortMgr::getInstance() : APortMgr::existingInstance();
    return manager ? manager->setPortUsage(m_portName.c_str(), inUse) : 0;
}

int APort::AddPortToList(AStringArray& array, const AString& name)
{
    // Inserting "COM2" into {"COM1", "COM3"} passes index 0, stops at the greater "COM3" and
    // inserts at 1. Without a greater element the name goes at the end.
    int i = 0;
    for (; i < array.GetSize(); ++i) {
        const int order = array.GetAt(i).Compare(name);
        if (order == 0)
            return 0;
        if (order > 0)
            break;
    }
    array.InsertAt(i, name);
    return 1;
}
