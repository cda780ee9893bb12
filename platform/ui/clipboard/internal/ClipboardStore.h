// The shared clipboard folder: reading and replacing the whole set of formats under its lock.
#pragma once

#include "win/WinTypes.h"

#include <span>
#include <string>
#include <vector>

namespace clipboard
{

struct Entry {
    std::string name; // the format's name shared between processes
    std::vector<BYTE> bytes;
    // Bytes lent by a block the clipboard holds until it closes (set by this process), in place of
    // a copy of them in `bytes`.
    std::span<const BYTE> lent{};
    std::span<const BYTE> view() const { return lent.data() ? lent : std::span<const BYTE>(bytes); }
};

// The format id of a shared name (standard or registered here); 0 for an empty name.
UINT formatOfName(const std::string& name);
// Keeps the name a format id was registered with.
void rememberName(UINT format, const std::string& name);
// The shared name of a format id; empty for an id that is neither standard nor registered.
std::string nameOfFormat(UINT format);

// Reads the current set (empty when there is none) with the lock held shared. False when the
// folder cannot be used or holds a malformed set.
bool readSet(std::vector<Entry>& out);
// Publishes `set` as the new current set with the lock held exclusively and moves the sequence
// number on. False when it could not be written (the old set stays).
bool writeSet(const std::vector<Entry>& set);
// The sequence number (0 before the first change).
DWORD sequence();

} // namespace clipboard
