// The line reader of the PostScript comment scanner. It reads the PostScript section of an open file
// in 4096-byte blocks and hands out the comment lines ("%" at the start of a line) in place, joining a
// line that runs over a block boundary in a small overflow buffer. It never interprets PostScript.
//
// Positions are byte offsets relative to the start of the section and are kept in 64 bits; the reader
// only ever skips forward over embedded data, so every input ends in a bounded number of reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class DSCReader
{
  public:
    static constexpr size_t kBlockSize = 4096;
    static constexpr size_t kLineLimit = 512;

    // Reads the section [base, base + length) of file; the file stays owned by the caller.
    DSCReader(FILE* file, uint64_t base, uint64_t length);
    DSCReader(const DSCReader&) = delete;
    DSCReader& operator=(const DSCReader&) = delete;

    // Moves to position (relative to the section) and empties the overflow; the next line search
    // starts there. Returns false when the position lies past the section or the file cannot be
    // read there; the reader then has no more lines.
    bool seek(uint64_t position);

    // The next line that begins with "%" at the start of a line, without its line end. A line that
    // crosses a block boundary is joined and cut to kLineLimit bytes. Null when the data ran out.
    // The text stays valid until the next call.
    const char* nextCommentLine(size_t* length);

    // As nextCommentLine, but the data announced by "%%BeginData:" (unless hex) and
    // "%%BeginBinary:" is skipped by its byte count. A negative count ends the reading.
    const char* nextCommentSkipData(size_t* length);

    // As nextCommentSkipData, but embedded documents, files, fonts, procedure sets, resources and
    // "%MSEPS Preamble" blocks are passed over.
    const char* nextSignificantComment(size_t* length);

    // Reads lines with nextCommentSkipData until one begins with marker; false when none is left.
    bool skipToComment(const char* marker);

    // Position of the line returned last.
    uint64_t linePosition() const { return m_lineStart; }
    // Length of the section.
    uint64_t length() const { return m_length; }
    // True once the reader has stopped for good (end of data, failed read, invalid count).
    bool finished() const { return m_done; }

  private:
    bool loadNextBlock();
    bool loadBlock(uint64_t index);
    size_t findLineEnd(size_t from) const;
    bool skipData(const char* rest, size_t restLength, size_t lineLength);
    uint64_t blockStart() const { return m_block == 0 ? 0 : (m_block - 1) * kBlockSize; }

    FILE* m_file;
    uint64_t m_base;
    uint64_t m_length;
    char m_buffer[kBlockSize + 16];
    size_t m_cursor = 0;
    size_t m_end = 0;
    char m_overflow[kLineLimit + 16];
    size_t m_overflowFill = 0;
    char m_before = '\n'; // the byte that preceded the buffer
    uint64_t m_block = 0; // number of the loaded block, counted from 1; 0 for none
    uint64_t m_lineStart = 0;
    uint64_t m_filePosition = UINT64_MAX; // where the file stands after our last read
    bool m_done = false;
};
