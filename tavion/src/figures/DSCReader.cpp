#include "tavion/figures/DSCReader.h"

#include "vxutil/DSCText.h"

#include <sys/types.h>

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VX_DSC_WIDE_SCAN 1
#endif

namespace
{

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// The first '%' from `from` on (before `end`) that starts a line: the byte before it ends a line
// (`before` stands for the byte before the buffer). `end` when there is none.
size_t findCommentStart(const char* buffer, size_t from, size_t end, char before)
{
    while (from < end) {
        const void* hit = std::memchr(buffer + from, '%', end - from);
        if (!hit)
            return end;
        const auto at = static_cast<size_t>(static_cast<const char*>(hit) - buffer);
        if (isLineEnd(at == 0 ? before : buffer[at - 1]))
            return at;
        from = at + 1;
    }
    return end;
}

#ifdef VX_DSC_WIDE_SCAN
// The same search 64 bytes at a time on processors with 32-byte vectors: a '%' turns up about
// every 256 bytes of binary data, and testing each one found by memchr for a line end before it
// costs more than testing the line ends of every byte beside the '%'s.
__attribute__((target("avx2"))) size_t findCommentStartWide(const char* buffer, size_t from, size_t end,
                                                            char before)
{
    if (from == 0 && end > 0) {
        if (buffer[0] == '%' && isLineEnd(before))
            return 0;
        from = 1;
    }
    const __m256i percent = _mm256_set1_epi8('%');
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    for (; from + 64 <= end; from += 64) {
        // A byte starts a comment when it is a '%' and the byte before it ends a line.
        __m256i found[2];
        for (int half = 0; half < 2; ++half) {
            const char* at = buffer + from + 32 * half;
            const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
            const __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
            const __m256i lineEnd = _mm256_or_si256(_mm256_cmpeq_epi8(prev, cr), _mm256_cmpeq_epi8(prev, lf));
            found[half] = _mm256_and_si256(_mm256_cmpeq_epi8(here, percent), lineEnd);
        }
        const __m256i any = _mm256_or_si256(found[0], found[1]);
        if (_mm256_testz_si256(any, any))
            continue;
        const auto low = static_cast<uint32_t>(_mm256_movemask_epi8(found[0]));
        if (low)
            return from + static_cast<size_t>(__builtin_ctz(low));
        const auto high = static_cast<uint32_t>(_mm256_movemask_epi8(found[1]));
        return from + 32 + static_cast<size_t>(__builtin_ctz(high));
    }
    return findCommentStart(buffer, from, end, before);
}

// Asked while the library's statics are made, before anything scans.
const bool kWideScan = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
#endif

size_t findComment(const char* buffer, size_t from, size_t end, char before)
{
#ifdef VX_DSC_WIDE_SCAN
    if (kWideScan)
        return findCommentStartWide(buffer, from, end, before);
#endif
    return findCommentStart(buffer, from, end, before);
}

} // namespace

DSCReader::DSCReader(FILE* file, uint64_t base, uint64_t length)
    : m_file(file), m_base(base), m_length(length)
{
    std::memset(m_buffer, 0, sizeof m_buffer);
    std::memset(m_overflow, 0, sizeof m_overflow);
}

bool DSCReader::loadBlock(uint64_t index)
{
    uint64_t start = index * kBlockSize;
    m_block = index + 1;
    m_cursor = 0;
    m_end = 0;
    if (start >= m_length)
        return start == m_length; // the end of the section: no data, but a valid place to stand
    size_t want = static_cast<size_t>(m_length - start < kBlockSize ? m_length - start : kBlockSize);
    // The byte before the block decides whether the block's first byte starts a line.
    uint64_t from = start == 0 ? m_base : m_base + start - 1;
    if (m_filePosition != from) {
        if (from > static_cast<uint64_t>(INT64_MAX) ||
            fseeko(m_file, static_cast<off_t>(from), SEEK_SET) != 0) {
            m_filePosition = UINT64_MAX;
            return false;
        }
        m_filePosition = from;
    }
    m_before = '\n';
    if (start > 0) {
        char c = 0;
        if (std::fread(&c, 1, 1, m_file) != 1) {
            m_filePosition = UINT64_MAX;
            return false;
        }
        m_before = c;
        ++m_filePosition;
    }
    size_t got = std::fread(m_buffer, 1, want, m_file);
    m_filePosition = got == want ? m_filePosition + got : UINT64_MAX;
    m_end = got;
    std::memset(m_buffer + got, 0, sizeof m_buffer - got);
    return got > 0;
}

bool DSCReader::loadNextBlock()
{
    if (m_done || m_block == 0 || m_end < kBlockSize)
        return false; // nothing loaded yet, or the loaded block was the last one
    uint64_t start = m_block * kBlockSize;
    if (start >= m_length)
        return false;
    size_t want = static_cast<size_t>(m_length - start < kBlockSize ? m_length - start : kBlockSize);
    uint64_t from = m_base + start;
    if (m_filePosition != from) {
        if (from > static_cast<uint64_t>(INT64_MAX) ||
            fseeko(m_file, static_cast<off_t>(from), SEEK_SET) != 0) {
            m_filePosition = UINT64_MAX;
            return false;
        }
    }
    char last = m_buffer[m_end - 1];
    size_t got = std::fread(m_buffer, 1, want, m_file);
    m_filePosition = got == want ? from + got : UINT64_MAX;
    if (got == 0) {
        m_end = 0;
        m_cursor = 0;
        ++m_block;
        return false;
    }
    m_before = last;
    ++m_block;
    m_cursor = 0;
    m_end = got;
    if (got < kBlockSize)
        std::memset(m_buffer + got, 0, sizeof m_buffer - got);
    return true;
}

bool DSCReader::seek(uint64_t position)
{
    m_overflowFill = 0;
    if (m_done)
        return false;
    if (position > m_length) {
        m_done = true;
        return false;
    }
    uint64_t index = position / kBlockSize;
    if (m_block != index + 1) {
        if (!loadBlock(index) && position != m_length) {
            m_done = true;
            return false;
        }
    }
    uint64_t offset = position - blockStart();
    m_cursor = offset < m_end ? static_cast<size_t>(offset) : m_end;
    m_lineStart = position;
    return true;
}

size_t DSCReader::findLineEnd(size_t from) const
{
    for (size_t i = from; i < m_end; ++i)
        if (isLineEnd(m_buffer[i]))
            return i;
    return m_end;
}

const char* DSCReader::nextCommentLine(size_t* length)
{
    m_overflowFill = 0;
    if (m_done)
        return nullptr;
    for (;;) {
        if (m_cursor >= m_end) {
            if (!loadNextBlock()) {
                m_done = true;
                return nullptr;
            }
            continue;
        }
        const size_t start = findComment(m_buffer, m_cursor, m_end, m_before);
        if (start >= m_end) {
            m_cursor = m_end;
            continue;
        }
        m_lineStart = blockStart() + start;
        size_t end = findLineEnd(start);
        size_t part = end - start;
        if (end < m_end || part >= kLineLimit || m_end < kBlockSize) {
            // The line lies in the buffer, is long enough already, or the data ends with it.
            m_cursor = end;
            *length = part;
            return m_buffer + start;
        }
        // The line runs past the buffer: keep its first part and complete it from the next block.
        std::memcpy(m_overflow, m_buffer + start, part);
        m_overflowFill = part;
        m_cursor = m_end;
        if (loadNextBlock()) {
            size_t rest = findLineEnd(0);
            size_t take = rest < kLineLimit - m_overflowFill ? rest : kLineLimit - m_overflowFill;
            std::memcpy(m_overflow + m_overflowFill, m_buffer, take);
            m_overflowFill += take;
            m_cursor = rest;
        }
        m_overflow[m_overflowFill] = 0;
        *length = m_overflowFill;
        return m_overflow;
    }
}

bool DSCReader::skipData(const char* rest, size_t restLength, size_t lineLength)
{
    int64_t count = DSCParseCount(rest, restLength);
    if (count < 0) {
        // A negative count would send the reader back onto this line again and again.
        m_done = true;
        return false;
    }
    // 64-bit arithmetic: the line position and length are small next to the count's limit.
    uint64_t target = m_lineStart + lineLength + 1 + static_cast<uint64_t>(count);
    return seek(target);
}

const char* DSCReader::nextCommentSkipData(size_t* length)
{
    for (;;) {
        size_t n = 0;
        const char* line = nextCommentLine(&n);
        if (!line)
            return nullptr;
        if (n < 4 || std::memcmp(line, "%%Be", 4) != 0) {
            *length = n;
            return line;
        }
        if (DSCStartsWith(line, n, "%%BeginData:")) {
            const char* rest = line + 12;
            size_t restLength = n - 12;
            if (DSCFindBytes(rest, restLength, "Hex", 3))
                continue; // hex data is text: its lines do not start with "%", read on
            if (!skipData(rest, restLength, n))
                return nullptr;
            continue;
        }
        if (DSCStartsWith(line, n, "%%BeginBinary:")) {
            if (!skipData(line + 14, n - 14, n))
                return nullptr;
            continue;
        }
        *length = n;
        return line;
    }
}

bool DSCReader::skipToComment(const char* marker)
{
    size_t n = 0;
    while (const char* line = nextCommentSkipData(&n))
        if (DSCStartsWith(line, n, marker))
            return true;
    return false;
}

const char* DSCReader::nextSignificantComment(size_t* length)
{
    for (;;) {
        size_t n = 0;
        const char* line = nextCommentSkipData(&n);
        if (!line)
            return nullptr;
        if (DSCStartsWith(line, n, "%MSEPS Preamble")) {
            if (!skipToComment("%MSEPS Trailer"))
                return nullptr;
            continue;
        }
        if (DSCStartsWith(line, n, "%%Begin")) {
            const char* rest = line + 7;
            size_t restLength = n - 7;
            if (DSCStartsWith(rest, restLength, "Document:")) {
                int depth = 1;
                while (depth > 0) {
                    size_t m = 0;
                    const char* inner = nextCommentSkipData(&m);
                    if (!inner)
                        return nullptr;
                    if (DSCStartsWith(inner, m, "%%BeginDocument"))
                        ++depth;
                    else if (DSCStartsWith(inner, m, "%%EndDocument"))
                        --depth;
                }
                continue;
            }
            const char* marker = nullptr;
            if (DSCStartsWith(rest, restLength, "File:"))
                marker = "%%EndFile";
            else if (DSCStartsWith(rest, restLength, "Font:"))
                marker = "%%EndFont";
            else if (DSCStartsWith(rest, restLength, "ProcSet:"))
                marker = "%%EndProcSet";
            else if (DSCStartsWith(rest, restLength, "Resource:"))
                marker = "%%EndResource";
            if (marker) {
                if (!skipToComment(marker))
                    return nullptr;
                continue;
            }
        }
        *length = n;
        return line;
    }
}
