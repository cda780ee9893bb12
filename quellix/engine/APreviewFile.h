#pragma once

// A job's preview file as the RIP writes it for multi-page jobs: a Windows bitmap file per page,
// then one 48-byte directory entry per page in page order, then the i32 page count as the last
// four bytes. Clients send such files too, so nothing in them is trusted: the count is at least 1
// and the directory fits the file; every entry's bitmap lies inside the file before the
// directory and is at least 54 bytes (file and information headers) long.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t kPreviewEntrySize = 48;
inline constexpr int32_t kMaxPreviewPages = 100000;
inline constexpr int32_t kMinPreviewBitmap = 54;

struct APreviewEntry {
    int32_t offset = 0;
    int32_t size = 0;
    double left = 0, bottom = 0, right = 0, top = 0;
    int32_t repeat = 0;
};

// Reads the directory from the file's last bytes (`tail` holds the last `tailSize` bytes of a file
// of `fileSize` bytes; all of the directory and count must be inside it). False with `error` set
// on malformed input.
bool vxReadPreviewDirectory(const unsigned char* tail, std::size_t tailSize, uint64_t fileSize,
                            std::vector<APreviewEntry>& entries, std::string& error);
// Reads the directory of the file at `path` (a regular file; links not followed).
bool vxReadPreviewFile(const std::string& path, std::vector<APreviewEntry>& entries, std::string& error);

// The progress text of a tile: "<percent>%" (one RIP run for the whole job or a single tile),
// else "<page>:<tile> <percent>%"; the percent is kept within 0..100, and 100 shows as 100.
std::string vxTilePercentText(long percent, bool single, long page, long tile);
