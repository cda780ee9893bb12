// The kerning file: the user's kern pairs of every font, kept outside documents. All integers
// little-endian; positions absolute:
//   header (128 bytes): zeros, u32 0 at 56, u32 position of the first directory block at 60;
//   directory block (446): i16 count (0..10), 10 family entries of 44 bytes (32-byte name,
//       u32 position of the family's first style block, two reserved u32), u32 next block;
//   style block (206): i16 count (0..5), 5 style entries of 40 bytes (32-byte name, u32 position
//       of the resource table, reserved u32), u32 next block of the family;
//   resource table (86): i16 count (0..5), 5 entries of 16 bytes (8-byte type "Kern", u32 data
//       position, u32 data size), unused u32; the data: i16 n, then n x (u16 first, u16 second,
//       i16 thousandths of the em).
//
// Only pairs that differ from the font's own are written (at most 32767 per font), so a load
// and save cycle keeps the file as it is. A font that is not installed keeps its table under
// its names and is written back. The reader checks every count, position and size against the
// file, follows no chain into a block it has seen, and keeps the tables read before any damage.
#pragma once

#include "vxutil/AString.h"

#include <cstdint>
#include <memory>
#include <vector>

class AFontKerning;
class AFontMgr;

class AKerningFile
{
  public:
    using Tables = std::vector<std::unique_ptr<AFontKerning>>;

    explicit AKerningFile(const AString& path) : m_path(path) {}

    // Appends the file's tables to tables (a font's pairs join a table it already has); fonts
    // are looked up in mgr. 1 when the whole file was read, 0 otherwise.
    int readKerningFile(const AFontMgr& mgr, Tables& tables) const;
    // Writes the tables to a new file that replaces the old one whole. 0 when it cannot.
    int writeKerningFile(const Tables& tables) const;

    // The same on bytes in memory.
    static int readKerning(const std::vector<uint8_t>& bytes, const AFontMgr& mgr, Tables& tables);
    static std::vector<uint8_t> writeKerning(const Tables& tables);

    // The file's size limit: a larger file is not read.
    static constexpr size_t kMaxFileSize = 64u << 20;

  private:
    AString m_path;
};
