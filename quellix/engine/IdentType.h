#pragma once

// The identification object: it loads the RIP libraries once, keeps their identifiers in a list
// ordered by name (byte-wise, equal names in arrival order) and asks them in that order to
// identify a file. The job database owns one.
//
// Loading: the program's path (GetModuleFileName) with its file name replaced by "rip*.dll";
// every library that matches (through the library-name mapping of win/WinLibrary.h) is loaded
// and, when it exports "Construct", that entry's chain is inserted. Libraries that fail to load
// or lack the entry are skipped; loaded libraries stay loaded for the life of the process.
//
// Not re-entrant: Identify reuses the object's 4096-byte buffer. Use it on one thread.

#include "production/RipLibrary.h"

#include <cstdint>
#include <string>

// Which file, in which state, identification read (from the descriptor it read): a file with the
// same identity later is the same file, unchanged.
struct AIdentifiedFile {
    bool present = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    bool operator==(const AIdentifiedFile&) const = default;
};
// The identity of the file at a path (Windows or host) now; not present when there is none.
AIdentifiedFile vxIdentityOf(const char* path);

class IdentType
{
  public:
    static constexpr int kBufferSize = 4096;

    // Loads every RIP library beside the program.
    IdentType(int firstExtra, int secondExtra);
    // Loads every RIP library matching "rip*.dll" in `windowsFolder` (a Windows or host path);
    // the program's folder is what the two-argument form uses.
    IdentType(int firstExtra, int secondExtra, const std::string& windowsFolder);
    ~IdentType();
    IdentType(const IdentType&) = delete;
    IdentType& operator=(const IdentType&) = delete;

    // Inserts a chain of identifiers (linked by `next`); the identifiers are not owned.
    void Insert(RipIdentifier* first);
    // A new filter for the file (the caller owns it), or null when the file cannot be read, is
    // empty, or no identifier knows it. With `missing`, also whether the file was not there (no
    // such file or folder), so that a caller needs no look of its own to tell.
    // With `seen`, the identity of the file read (not present when it could not be opened).
    RipBase* Identify(const char* path, bool* missing = nullptr, AIdentifiedFile* seen = nullptr);

    // The identifiers' names in the order they are asked (for tests and logs).
    std::string Names() const;
    int Count() const;

  private:
    struct Node {
        Node* next;
        RipIdentifier* identifier;
    };

    void Load(const std::string& searchPattern);

    char* buffer;
    int firstExtra;
    int secondExtra;
    Node* identifiers;
};
