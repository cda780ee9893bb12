#pragma once

// The tagged records that follow a tile file's 3940-byte header, ahead of the raster. Each record
// begins with a tag byte and a second byte: tag 7 is followed by as many bytes as its second byte
// gives; tag 21 by a u16 length and that many bytes; tag 26 by 8 bytes; tag 30 (the colour table)
// ends the records, its second byte being the entry count, followed by that many 36-byte entries
// (i32 colorant index, 32-byte colorant name). The raster starts right after the colour table.
// cpsi writes the colour table alone; readers walk the records so that older files with other
// records ahead of it are read as well.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t kCvTileRecordsStart = 3940;
inline constexpr std::size_t kCvCutColorEntrySize = 36;

struct ACutColorEntry {
    int32_t index = 0;
    char name[32] = {};
};

// The colour-table record for the colorant names (at most 255; names cut to 31 bytes).
std::string vxEncodeTileColorTable(const std::vector<std::string>& names);
// Walks the records of the tile file at `path` (a host path; a regular file, links not followed).
// True with the table and the raster's offset (when `rasterOffset` is given) when a colour table
// was found; false for a short file, an unknown tag or records past the end.
bool vxReadTileColorTable(const char* path, std::vector<ACutColorEntry>& table,
                          uint64_t* rasterOffset = nullptr);
// The same on a file already open for reading (a descriptor the caller checked).
bool vxReadTileRecordsFrom(int fd, std::vector<ACutColorEntry>& table, uint64_t* rasterOffset);
// The same on the bytes of a whole file.
bool vxParseTileRecords(const unsigned char* data, std::size_t size, std::vector<ACutColorEntry>& table,
                        uint64_t* rasterOffset);
