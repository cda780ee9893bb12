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
    std::string target;         // a host path, or "tcp:<host>:<port>"
    unsigned baud = 9600;       // serial ports
    unsigned timeoutMs = 30000; // longest wait of one read or write for the device
};

// Every binding of the map, in file order (empty when there is no map).
std::vector<APortBinding> vxReadPortMap();
// The binding of a port name, if the map has one.
std::optional<APortBinding> vxFindPortBinding(const std::string& name);
// "COM1:" and "com1" are the same port.
bool vxSamePortName(const std::string& a, const std::string& b);
