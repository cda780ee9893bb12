/*
 * Scans a PostScript file, or the PostScript part of a DOS EPS file, for its bounding box, page
 * count, EPSF mark and driver parameters. PSHeaderScanFile allocates a zeroed record, opens the
 * file and hands both to PSHeaderScanStream, which reads forward through the header comments and
 * the setup section under one byte budget. It seeks to the trailer last, and only for values the
 * header deferred with "atend". Fields that are not found keep their earlier value, so a failed
 * scan shows as zeros rather than as an error. The record and its parameter list are released
 * together by PSHeaderFree.
 */
#include "quellix/engine/PSHeader.h"

#include "vxutil/DSCText.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr uint32_t kDosEpsMagic = 0xC6D3D0C5u;
constexpr int64_t kDosEpsHeaderLength = 30;

// Each byte is widened to unsigned before its shift, as a byte of 0x80 or more shifted by 24 would
// overflow a signed int. The file bytes C5 D0 D3 C6 give the DOS EPS magic.
uint32_t readU32LE(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool startsWith(const char* line, const char* prefix)
{
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// The line begins with the keyword, and the keyword is followed by the line's end or white space.
bool isKeywordLine(const char* line, const char* keyword)
{
    size_t n = std::strlen(keyword);
    if (std::strncmp(line, keyword, n) != 0)
        return false;
    // All n characters matched, so index n is at most the terminator. The check keeps "%%TrailerX"
    // from passing as "%%Trailer".
    char c = line[n];
    return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Parses into a local array first, so a malformed line leaves the box found earlier untouched.
bool readBox(const char* afterColon, double box[4])
{
    double values[4];
    if (!DSCParseNumbers(afterColon, std::strlen(afterColon), values, 4))
        return false;
    std::memcpy(box, values, sizeof values);
    return true;
}

bool readCount(const char* afterColon, int32_t* count)
{
    const char* end = afterColon + std::strlen(afterColon);
    return DSCParseInt(afterColon, end, count) != nullptr;
}

void addDriverParam(PSHeaderInfo* info, const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n'))
        --length;
    if (length == 0)
        return;
    // Node and text share one block, with the text directly behind the struct; one free releases
    // both, and the text must not be freed by itself.
    auto* node = static_cast<PSDriverParam*>(std::malloc(sizeof(PSDriverParam) + length + 1));
    if (!node)
        return; // this parameter is skipped; the scan goes on
    node->text = reinterpret_cast<char*>(node + 1);
    std::memcpy(node->text, text, length);
    node->text[length] = '\0';
    // Prepending reverses the order: parameters A, B, C in the file are listed as C, B, A.
    node->next = info->driverParams;
    info->driverParams = node;
}

// Deferred values of the trailer: read from the last "%%Trailer" of the PostScript part's end.
void scanTrailer(PSHeaderInfo* info, FILE* file, int64_t partOffset, int64_t partLength, bool boxDeferred,
                 bool pagesDeferred)
{
    // Only the tail of the part is read, and the window may begin in the middle of a line. A part
    // shorter than the span is read from its start.
    int64_t span = partLength < kPSHeaderTrailerSpan ? partLength : kPSHeaderTrailerSpan;
    if (fseeko(file, off_t(partOffset + partLength - span), SEEK_SET) != 0)
        return;
    // The scan ends with the PostScript part: what follows a DOS EPS part is its preview.
    int64_t remaining = span;
    char line[kPSHeaderLineSize];
    bool inTrailer = false;
    bool haveBox = false, havePages = false;
    double box[4] = {0, 0, 0, 0};
    int32_t pages = 0;
    while (remaining > 0) {
        int used = PSHeaderReadLine(line, sizeof line, file);
        if (used == 0)
            break;
        // The count includes line-end bytes, so a blank line still reduces the remainder and 0 can
        // only mean that nothing more was read.
        remaining -= used;
        if (!inTrailer) {
            inTrailer = isKeywordLine(line, "%%Trailer");
            continue;
        }
        if (!startsWith(line, "%%"))
            continue;
        if (isKeywordLine(line, "%%Trailer")) {
            // A later trailer belongs to the document; an earlier one was an embedded document's.
            haveBox = havePages = false;
        } else if (boxDeferred && startsWith(line, "%%BoundingBox:")) {
            // A value that does not parse leaves an earlier one from the same trailer in place.
            double values[4];
            if (readBox(line + 14, values)) {
                std::memcpy(box, values, sizeof box);
                haveBox = true;
            }
        } else if (pagesDeferred && startsWith(line, "%%Pages:")) {
            int32_t count = 0;
            if (readCount(line + 8, &count)) {
                pages = count;
                havePages = true;
            }
        }
    }
    // The record is changed only now, when the last trailer is known; if that one lacks the value,
    // the header's result stays.
    if (haveBox)
        std::memcpy(info->box, box, sizeof box);
    if (havePages)
        info->pages = pages;
}
} // namespace

// Stores a line without its end and returns the bytes consumed, which callers subtract from their
// budgets. LF, CR and CR LF all end a line: "ab\r\n" stores "ab" and returns 4. A line longer than
// size - 1 is cut there and its rest comes back from the next call.
int PSHeaderReadLine(char* buffer, int size, FILE* file)
{
    if (!buffer || size <= 0 || !file)
        return 0;
    int stored = 0, consumed = 0;
    while (stored < size - 1) {
        int c = std::getc(file);
        if (c == EOF)
            break;
        ++consumed;
        if (c == '\r') {
            // A lone CR has to be told from CR LF by looking one byte ahead; a byte that is not LF
            // belongs to the next line and is put back uncounted.
            int next = std::getc(file);
            if (next == '\n')
                ++consumed;
            else if (next != EOF)
                std::ungetc(next, file);
            break;
        }
        if (c == '\n')
            break;
        buffer[stored++] = char(c);
    }
    buffer[stored] = '\0';
    return consumed;
}

// Expects a record that is already initialised: it writes just what it finds and adds parameters
// to the front of the existing list. The stream must be seekable, and its position is changed.
void PSHeaderScanStream(PSHeaderInfo* info, FILE* file)
{
    if (!info || !file)
        return;
    if (fseeko(file, 0, SEEK_END) != 0)
        return;
    int64_t fileLength = ftello(file);
    if (fileLength < kPSHeaderMinimumLength)
        return;

    // 1. The PostScript part: a DOS EPS binary header names it; its offset and length are
    //    checked against the file before anything is read from there.
    unsigned char head[128];
    if (fseeko(file, 0, SEEK_SET) != 0)
        return;
    size_t headLength = std::fread(head, 1, sizeof head, file);
    // The magic, offset and length read below occupy the first 12 bytes.
    if (headLength < 12)
        return;
    int64_t partOffset = 0, partLength = fileLength;
    if (readU32LE(head) == kDosEpsMagic) {
        partOffset = readU32LE(head + 4);
        partLength = readU32LE(head + 8);
        // The sums are done in 64 bits, so two large 32-bit values cannot wrap past the check.
        // Offset 30 with length 1000 needs a file of at least 1030 bytes.
        if (partOffset < kDosEpsHeaderLength || partLength <= 0 || partOffset > INT32_MAX ||
            partLength > INT32_MAX || partOffset + partLength > fileLength)
            return; // a damaged binary header: not PostScript
    }
    // A plain file may be larger than the 32-bit length field can hold.
    if (partLength > INT32_MAX)
        partLength = INT32_MAX;
    if (fseeko(file, off_t(partOffset), SEEK_SET) != 0)
        return;
    // Shared by the header and setup loops, so a long header leaves less for the setup. It is
    // tested before each line, and the last line may overrun it.
    int64_t budget = partLength < kPSHeaderScanBudget ? partLength : kPSHeaderScanBudget;

    // 2. The first line names PostScript (a leading 0x04 of a serial-line job is allowed).
    char line[kPSHeaderLineSize];
    int used = PSHeaderReadLine(line, sizeof line, file);
    budget -= used;
    const char* first = line[0] == '\x04' ? line + 1 : line;
    if (used == 0 || !startsWith(first, "%!PS-Adobe"))
        return;
    // Nothing is stored before the signature has matched, so a file that is not PostScript leaves
    // the record as it was.
    info->isEPSF = std::strstr(line, "EPSF-") ? 1 : 0;
    info->psOffset = int32_t(partOffset);
    info->psLength = int32_t(partLength);

    // 3. The header comments, up to the first line that is no comment or "%%EndComments".
    bool hiResTaken = false, boxDeferred = false, pagesDeferred = false;
    while (budget >= 0) {
        used = PSHeaderReadLine(line, sizeof line, file);
        if (used == 0)
            break;
        budget -= used;
        if (line[0] != '%')
            break;
        if (startsWith(line, "%ADO_ImageableArea:")) {
            // Once a high-resolution box line is seen, this box and the plain one are ignored;
            // until then the later of the two wins.
            if (!hiResTaken)
                readBox(line + 19, info->box);
            continue;
        }
        if (!startsWith(line, "%%"))
            continue;
        const char* key = line + 2;
        if (isKeywordLine(key, "EndComments"))
            break;
        if (startsWith(key, "BoundingBox:")) {
            if (hiResTaken)
                continue;
            if (std::strstr(line, "atend"))
                boxDeferred = true;
            else
                readBox(key + 12, info->box);
        } else if (startsWith(key, "HiResBoundingBox:")) {
            // A deferred high-resolution box is not looked up in the trailer, so the plain box
            // remains in use.
            if (std::strstr(line, "atend"))
                continue;
            hiResTaken = true;
            // Cancels the trailer lookup, which would otherwise overwrite this box with the plain
            // one.
            boxDeferred = false;
            readBox(key + 17, info->box);
        } else if (startsWith(key, "Pages:")) {
            if (std::strstr(line, "atend"))
                pagesDeferred = true;
            else
                readCount(key + 6, &info->pages);
        }
    }

    // 4. The driver parameters of the setup section.
    bool inSetup = false;
    // Goes on from where the header loop stopped; lines before "%%BeginSetup" are passed over.
    while (budget >= 0) {
        used = PSHeaderReadLine(line, sizeof line, file);
        if (used == 0)
            break;
        budget -= used;
        if (!inSetup) {
            inSetup = isKeywordLine(line, "%%BeginSetup");
            continue;
        }
        if (isKeywordLine(line, "%%EndSetup"))
            break;
        if (startsWith(line, "%%CRVL_DriverParam:"))
            addDriverParam(info, line + 19);
    }

    // 5. Values deferred to the trailer.
    if (boxDeferred || pagesDeferred)
        scanTrailer(info, file, partOffset, partLength, boxDeferred, pagesDeferred);
}

// Returns null only when the allocation fails. A null path or a file that cannot be opened gives a
// zeroed record, which the caller still has to free.
PSHeaderInfo* PSHeaderScanFile(const char* path)
{
    auto* info = static_cast<PSHeaderInfo*>(std::calloc(1, sizeof(PSHeaderInfo)));
    if (!info || !path)
        return info;
    // O_NONBLOCK keeps the open from hanging on a named pipe, and O_NOFOLLOW refuses a path whose
    // last part is a symbolic link.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return info;
    struct stat st;
    // The open descriptor is examined, not the path, so the check applies to the very file that
    // will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return info;
    }
    // On success the stream owns the descriptor and fclose closes both; on failure it must be
    // closed separately.
    FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return info;
    }
    PSHeaderScanStream(info, file);
    std::fclose(file);
    return info;
}

void PSHeaderFree(PSHeaderInfo* info)
{
    if (!info)
        return;
    PSDriverParam* node = info->driverParams;
    while (node) {
        // The link is read before the node holding it is freed.
        PSDriverParam* next = node->next;
        std::free(node);
        node = next;
    }
    std::free(info);
}
