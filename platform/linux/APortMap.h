#pragma once

// The per-user port map: binds port names ("COM1:", "USB001", ...) to device files or network
// addresses. File "<per-user folder>/ports.map" (AUserFolders.h; docs/ports.md), one binding a line:
//
//     COM1: = /dev/ttyUSB0 baud=19200
//     LPT1: = /dev/usb/lp0
//     SHOP  = tcp:192.168.1.20:9100 timeout=5000
//
// Names compare without case and without a trailing ':'. Blank lines and lines starting with '#'
// are skipped; a line without '=' or without a target is skipped too.

#include <optional>
#include <string>
#include <vector>

struct APortBinding {
    std::string name;
    std::string target;         // a host path, "tcp:<host>:<port>" or "cups:<queue>"
    unsigned baud = 9600;       // serial ports
    unsigned timeoutMs = 30000; // longest wait of one read or write for the device
};

// The map is read as any file a user may replace: opened without following a link and without
// blocking, read only when it is a regular file of at most kPortMapLimit bytes. A line longer than
// kPortMapLineLimit bytes, or one with a control character or bytes that are no UTF-8, is not a
// binding: it is skipped and named in the problems ("ports.map line 3: ...").
constexpr size_t kPortMapLimit = 64 * 1024;
constexpr size_t kPortMapLineLimit = 1024;

// Every binding of the map, in file order (empty when there is no map). What was not read, one
// text each, goes to `problems` when given; without it each new set of problems is written once to
// standard error.
std::vector<APortBinding> vxReadPortMap(std::vector<std::string>* problems = nullptr);
// The same from the text of a map.
std::vector<APortBinding> vxParsePortMap(const std::string& text, std::vector<std::string>* problems);
// The binding of a port name, if the map has one.
std::optional<APortBinding> vxFindPortBinding(const std::string& name);
// "COM1:" and "com1" are the same port.
bool vxSamePortName(const std::string& a, const std::string& b);
// Adds `name` to a list of port names (a string array: GetSize, GetAt, Add of a C string) unless
// the list holds the same port already.
template <class Names> void vxAddPortNameOnce(Names& names, const std::string& name)
{
    for (int i = 0; i < names.GetSize(); ++i)
        if (vxSamePortName(names.GetAt(i).c_str(), name))
            return;
    names.Add(name.c_str());
}
