#pragma once

// The base class of every port. Port libraries (the "Ports" folder beside the program) derive
// their port kinds from it and make them through their creator entries; the core makes ports
// only through APortMgr and deletes them after ClosePort.
//
// The abort flag is set by AbortOutput, usually from another thread than the one writing, so it
// is atomic; a port kind that blocks in a read or write wakes up when it is set (see the port
// library). The destructor is virtual: a port is deleted through an APort pointer.

#include "vxutil/AString.h"
#include "vxutil/AStringArray.h"

#include <atomic>
#include <cstdint>

class ASetupCommonRec;
class CDialog;
struct DeviceIDRecord;

class APort
{
  public:
    APort(unsigned index, const char* name);
    APort();
    APort(const APort& other);
    APort& operator=(const APort& other);
    virtual ~APort();

    virtual int OpenPort(ASetupCommonRec* setup, AString target);
    virtual void ClosePort(int mode);
    virtual unsigned long WriteToPort(const char* data, unsigned long length, unsigned int jobId);
    virtual unsigned long ReadFromPort(char* buffer, unsigned short length);
    virtual void AbortOutput(int mode);
    virtual int FlushInBuffer();
    virtual int FlushOutBuffer();
    virtual int doAddSetupDialog(CDialog* dialog, int flag);
    virtual int finishAddSetupDialog(ASetupCommonRec* setup);
    virtual void GetPortNames(AStringArray& names) = 0;
    virtual int GetPortStatus();
    virtual int TestUnitReady(char* buffer, unsigned long length);
    virtual unsigned long CheckEvent(int mode);
    virtual unsigned long CheckRxBuffer(unsigned long* first, unsigned long* second);
    virtual int CheckDeviceID(DeviceIDRecord* record);
    // After an abort: lets the port take the few bytes that end the aborted output (a cutter's
    // tool lifted), each wait now bounded by `timeoutMs` at most. The caller aborts again after.
    virtual void ResumeAfterAbort(unsigned timeoutMs);

    unsigned getPortIndex() const { return m_portIndex; }
    int CanRead() const { return static_cast<int>(m_canRead); }
    const AString& getPortName() const { return m_portName; }
    bool isAborted() const { return m_abort.load() != 0; }
    int getAbortMode() const { return static_cast<int>(m_abortMode.load()); }

    // Inserts `name` into an ascending array before the first greater element (byte-wise
    // comparison); 0 when an equal element is there already, else 1.
    static int AddPortToList(AStringArray& array, const AString& name);

  protected:
    virtual int Inquiry(char* buffer, unsigned long length);
    // The manager's in-use list for this port's name.
    int SetPortUsage(int inUse);
    void clearAbort() { m_abort.store(0); }

    uint32_t m_word0 = 0;
    uint32_t m_word1 = 0;
    std::atomic<uint32_t> m_abort{0};
    uint32_t m_word3 = 0;
    AString m_portName;
    uint32_t m_portStatus = 0;
    uint32_t m_libWords[4] = {0, 0, 0, 0};
    int16_t m_libShort = 0;
    uint32_t m_libWord5 = 0;
    void* m_deviceHandle = nullptr;
    uint32_t m_libWord6 = 0;
    uint32_t m_canRead = 0;
    uint32_t m_portIndex = 0;
    std::atomic<uint32_t> m_abortMode{0};
};

// The record of five words a port library may keep for a port; the core reads none of them.
struct APortConfig {
    uint32_t words[5] = {0, 0, 0, 0, 0};
};

// A port library's creator: (port index, port name or null) -> a new port, or null.
using APortCreator = APort* (*)(unsigned index, const char* name);

// One entry of a port library's definition table. The table ends with an entry of kind 0; kind 1
// is a port kind whose names the core lists, other kinds are skipped when listing.
struct APortDefinition {
    uint32_t kind;
    uint32_t index;
    APortCreator creator;
};

inline constexpr unsigned kPortIndexNone = 65535;
inline constexpr unsigned kPortIndexUser = 8;
