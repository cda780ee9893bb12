/*
 * Scans the section in one forward pass: readSection locates it through the optional binary
 * header, then a single DSCReader is handed from readHeader to readSetup, readPages and
 * readTrailer, each starting where the one before stopped. ScanState carries what the header
 * postponed with "atend" and holds trailer values back until the scan is over. Results go straight
 * into the caller's DSCInfo, so a scan that stops early leaves what was found so far. finishPages
 * has to run last, because page lengths depend on the full page list and the final trailer
 * position.
 */
#include "tavion/figures/DSCInfo.h"

#include "tavion/figures/DSCReader.h"
#include "vxutil/DSCText.h"

#include <sys/types.h>

#include <cstdlib>
#include <cstring>

namespace
{

// The file bytes C5 D0 D3 C6 read as a little-endian word.
constexpr uint32_t kDosEpsMagic = 0xC6D3D0C5;
// readSection reads this many bytes at once and gives up on a shorter file, although the fields it
// uses end at byte 28.
constexpr size_t kHeaderSize = 128;
// For EPS files only this many bytes at the end of the section are searched for the trailer.
constexpr uint64_t kTrailerWindow = 10000;

// Assembles the value byte by byte, so neither host byte order nor alignment matters. Each byte is
// widened before its shift, because a byte of 0x80 or more shifted by 24 would not fit a signed
// int.
uint32_t readLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Saturates where a plain cast would wrap: a position of 4 GiB + 10 becomes UINT32_MAX and not 10.
uint32_t clampTo32(uint64_t v)
{
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

// Keeps a header's (offset, length) inside a file of fileSize bytes; the sum is formed in 64 bits.
void clampToFile(uint32_t& offset, uint32_t& length, uint64_t fileSize)
{
    // With a fileSize of 1000, offset 1200 becomes 1000 with length 0, and offset 900 with length
    // 500 keeps its offset but gets length 100. Testing the offset first keeps the subtraction
    // below from going negative.
    if (offset > fileSize) {
        offset = clampTo32(fileSize);
        length = 0;
    } else if (length > fileSize - offset) {
        length = clampTo32(fileSize - offset);
    }
}

// "%%" keyword match on the text after the two percent signs; *rest receives what follows it.
bool keyword(const char* text, size_t length, const char* name, const char** rest, size_t* restLength)
{
    // On a mismatch the outputs stay untouched. On a match *rest points into the reader's buffer,
    // so it must be used or copied before the next line is read.
    if (!DSCStartsWith(text, length, name))
        return false;
    size_t n = std::strlen(name);
    *rest = text + n;
    *restLength = length - n;
    return true;
}

bool containsAtend(const char* rest, size_t restLength)
{
    return DSCFindBytes(rest, restLength, "atend", 5);
}

// A "%%Trailer" line: the keyword followed by a byte below 33 (space, line end, end of data).
bool isTrailer(const char* line, size_t length)
{
    // The length test comes first so that line[9] is read only when it belongs to the line. The
    // unsigned cast keeps bytes from 0x80 up from counting as negative and so as below 33;
    // "%%TrailerX" is no match.
    return DSCStartsWith(line, length, "%%Trailer") &&
           (length == 9 || static_cast<unsigned char>(line[9]) < 33);
}

// "%d" as the pages comment reads it: a saturated 32-bit value, or nothing.
bool readInt(const char* rest, size_t restLength, int32_t* value)
{
    return DSCParseInt(rest, rest + restLength, value) != nullptr;
}

void addCustomColor(DSCInfo* info, const char* text, size_t length)
{
    // The name is copied before the entry is allocated, and the list changes only once both exist,
    // so a failed allocation drops this colour and leaves the earlier ones intact.
    char* name = DSCCopyText(text, length);
    if (!name)
        return;
    auto* entry = static_cast<DSCCustomColor*>(std::malloc(sizeof(DSCCustomColor)));
    if (!entry) {
        std::free(name);
        return;
    }
    entry->name = name;
    entry->next = info->customColors;
    info->customColors = entry;
}

// The colours of a custom-colours comment: the keyword line's rest, then every following comment
// line that begins "%%+ ". The first other line is left for the caller to read again.
void readCustomColors(DSCInfo* info, DSCReader& reader, const char* rest, size_t restLength)
{
    // The keyword line's text has to be stored before the loop reads on, since reading overwrites
    // the buffer it points into. Each line becomes one entry; it is not split into separate names
    // here.
    addCustomColor(info, rest, restLength);
    size_t n = 0;
    // The plain line reader is used on purpose: a "%%BeginFont:" that ends the list must be handed
    // back whole, so that the caller's next read can skip the font.
    while (const char* line = reader.nextCommentLine(&n)) {
        if (!DSCStartsWith(line, n, "%%+ ")) {
            reader.seek(reader.linePosition());
            return;
        }
        addCustomColor(info, line + 4, n - 4);
    }
}

// The EPSI preview: "%%BeginPreview: width height depth lines", then that many comment lines.
void readPreview(DSCInfo* info, DSCReader& reader, const char* line, size_t length)
{
    static const size_t keywordLength = std::strlen("%%BeginPreview:");
    // Callers match only "BeginPreview" without the colon, so the line can be one byte shorter
    // than the keyword; p would then start beyond end.
    if (length < keywordLength)
        return;
    const char* p = line + keywordLength;
    const char* end = line + length;
    int32_t values[4] = {};
    // Each number is parsed from where the last one stopped. All four must be present, or the
    // record keeps having no preview.
    for (int32_t& v : values) {
        p = DSCParseInt(p, end, &v);
        if (!p)
            return;
    }
    // Taken before the loop, which moves the reader's line position on.
    uint64_t start = reader.linePosition();
    uint64_t last = start + length;
    info->previewKind = DSC_PREVIEW_EPSI;
    info->previewOffset = clampTo32(start);
    // Only the fourth number, the line count, steers the loop; zero or less leaves just the
    // keyword line as the preview. If that line starts at 200 and the last counted line starts at
    // 400 with 66 bytes, the length is 266. The closing comment is not counted and stays unread.
    for (int32_t i = 0; i < values[3]; ++i) {
        size_t n = 0;
        if (!reader.nextSignificantComment(&n))
            break;
        last = reader.linePosition() + n;
    }
    info->previewLength = clampTo32(last - start);
}

// A plate file: "(name) word first rest", where a first value "#offset" gives the plate's place in
// this file with the rest as its length, and any other first value names a file in the rest.
void addPlateFile(DSCInfo* info, const char* rest, size_t restLength)
{
    const char* open = static_cast<const char*>(std::memchr(rest, '(', restLength));
    if (!open)
        return; // no plate name
    size_t consumed = 0;
    // consumed tells where the text after the name goes on; the decoded name is a temporary
    // allocation, copied into the entry and freed below.
    char* name = DSCDecodeString(open, restLength - static_cast<size_t>(open - rest), &consumed);
    if (!name)
        return;
    const char* p = open + consumed;
    const char* end = rest + restLength;
    // The white space that scanf skips in the C locale. Comparing characters directly avoids
    // handing negative char values to std::isspace.
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    // "%*s%80s %80[^\r\n]"
    const char* first = nullptr;
    size_t firstLength = 0;
    const char* second = nullptr;
    size_t secondLength = 0;
    while (p < end && isSpace(*p))
        ++p;
    if (p < end) {
        while (p < end && !isSpace(*p))
            ++p; // the skipped word
        while (p < end && isSpace(*p))
            ++p;
        if (p < end) {
            first = p;
            // A first value longer than 80 bytes is cut, and what remains of it starts the second
            // value: a word of 100 bytes gives 80 and 20, just as the scanf format would.
            while (p < end && !isSpace(*p) && firstLength < 80) {
                ++p;
                ++firstLength;
            }
            while (p < end && isSpace(*p))
                ++p;
            if (p < end) {
                second = p;
                while (p < end && *p != '\r' && *p != '\n' && secondLength < 80) {
                    ++p;
                    ++secondLength;
                }
            }
        }
    }
    int32_t offset = 0;
    int32_t length = -1;
    // "(Cyan) EPS #1024 2048" gives offset 1024 and length 2048 without a file name. "(Cyan) EPS
    // Local cyan.eps" gives the file name "cyan.eps" with offset 0 and length -1. A "#" value with
    // nothing behind it has length 0.
    bool inThisFile = first && *first == '#';
    if (inThisFile) {
        length = 0;
        DSCParseInt(first + 1, first + firstLength, &offset);
        if (second)
            DSCParseInt(second, second + secondLength, &length);
    }
    size_t nameLength = std::strlen(name);
    size_t fileLength = !inThisFile && second ? secondLength : 0;
    // Entry, plate name and optional file name share one block, each text with its terminating
    // zero, so DSCFreeInfo releases a plate file with a single free.
    size_t size = sizeof(DSCPlateFile) + nameLength + 1 + (fileLength ? fileLength + 1 : 0);
    auto* entry = static_cast<DSCPlateFile*>(std::malloc(size));
    if (!entry) {
        std::free(name);
        return;
    }
    char* texts = reinterpret_cast<char*>(entry + 1);
    std::memcpy(texts, name, nameLength + 1);
    std::free(name);
    entry->next = nullptr;
    entry->plateName = texts;
    entry->offset = offset;
    entry->length = length;
    entry->fileName = nullptr;
    if (fileLength) {
        entry->fileName = texts + nameLength + 1;
        std::memcpy(entry->fileName, second, fileLength);
        entry->fileName[fileLength] = 0;
    }
    // Walks to the end to keep file order, unlike the other lists here, which grow at the front.
    DSCPlateFile** tail = &info->plateFiles;
    while (*tail)
        tail = &(*tail)->next;
    *tail = entry;
}

void addDriverParam(DSCInfo* info, const char* text, size_t length)
{
    while (length && (*text == ' ' || *text == '\t')) {
        ++text;
        --length;
    }
    while (length && (text[length - 1] == ' ' || text[length - 1] == '\t'))
        --length;
    // Text of only blanks adds no entry. readSetup notices the unchanged list head and then
    // ignores the continuation lines that follow.
    if (!length)
        return;
    auto* entry = static_cast<DSCDriverParam*>(std::malloc(sizeof(DSCDriverParam) + length + 1));
    if (!entry)
        return;
    entry->text = reinterpret_cast<char*>(entry + 1);
    std::memcpy(entry->text, text, length);
    entry->text[length] = 0;
    // The newest entry goes to the front, which is where appendDriverParam looks for the one to
    // extend.
    entry->next = info->driverParams;
    info->driverParams = entry;
}

// Appends a continuation to the most recent driver parameter; the entry's block grows in place.
void appendDriverParam(DSCInfo* info, const char* text, size_t length)
{
    DSCDriverParam* head = info->driverParams;
    if (!head || !length)
        return;
    size_t old = std::strlen(head->text);
    // Only the head is resized, so no other entry's next pointer refers to the block and it may
    // move. On failure realloc keeps the old block, and the parameter stays listed without this
    // continuation.
    auto* grown = static_cast<DSCDriverParam*>(std::realloc(head, sizeof(DSCDriverParam) + old + length + 1));
    if (!grown)
        return;
    // The text lies inside the block, so its pointer is stale once the block has moved and must be
    // set anew. The continuation is joined without trimming or a separator: "abc" and "def" give
    // "abcdef".
    grown->text = reinterpret_cast<char*>(grown + 1);
    std::memcpy(grown->text + old, text, length);
    grown->text[old + length] = 0;
    info->driverParams = grown;
}

void addPage(DSCInfo* info, uint64_t position, const char* rest, size_t restLength)
{
    auto* page = static_cast<DSCPage*>(std::malloc(sizeof(DSCPage)));
    if (!page)
        return;
    page->plateColor = nullptr;
    // The length stays 0 until finishPages, since it depends on a later page or the trailer.
    // Adding at the front makes the list head the current page, which setPlateColor relies on.
    page->offset = clampTo32(position);
    page->length = 0;
    page->label = DSCCopyText(rest, restLength);
    page->next = info->pageList;
    info->pageList = page;
}

void setPlateColor(DSCInfo* info, const char* rest, size_t restLength)
{
    DSCPage* page = info->pageList;
    if (!page)
        return; // before the first page
    // A repeated plate colour for the same page replaces the earlier one.
    std::free(page->plateColor);
    page->plateColor = DSCCopyText(rest, restLength);
}

// Reverses the page list into file order and gives each page its length.
void finishPages(DSCInfo* info)
{
    DSCPage* reversed = nullptr;
    while (DSCPage* page = info->pageList) {
        info->pageList = page->next;
        page->next = reversed;
        reversed = page;
    }
    info->pageList = reversed;
    // Starts false for an empty list, so a document without pages does not count as separated.
    bool allPlates = reversed != nullptr;
    for (DSCPage* page = reversed; page; page = page->next) {
        // Pages at 500 and 900 with a trailer at 1500 get lengths 400 and 600. Without a trailer,
        // in a section of 2000 bytes, the second gets 1100.
        uint32_t end;
        if (page->next)
            end = page->next->offset;
        else if (info->trailerOffset > page->offset)
            end = info->trailerOffset;
        else
            end = info->psLength; // no trailer after the last page: it runs to the section's end
        // The comparison keeps the unsigned subtraction from wrapping when the end is not behind
        // the page's start.
        page->length = end > page->offset ? end - page->offset : 0;
        if (!page->plateColor)
            allPlates = false;
    }
    info->separated = allPlates ? 1 : 0;
}

// What the scan's steps tell each other. A defer flag means the value is still wanted from the
// trailer. Trailer values are kept here and not in the record, because a later trailer can cancel
// them.
struct ScanState {
    // Set once a high-resolution box has been read; from then on the header's other box comments
    // are ignored.
    bool hiResBox = false;
    bool deferBox = false;
    bool deferPages = false;
    bool deferColors = false;
    bool titleSeen = false;
    // Set when readPages went straight to the end of a long EPS file. It is not cleared again, so
    // readTrailer reads to the end of the data even when nothing is deferred.
    bool jumped = false;
    bool trailerBoxFound = false;
    double trailerBox[4] = {};
    bool trailerPagesFound = false;
    int32_t trailerPages = 0;
};

// Finds the PostScript section and the binary header's preview. False when the file is too short.
bool readSection(DSCInfo* info, FILE* file)
{
    // The size is measured by seeking to the end, so the stream must be seekable, and it has to be
    // rewound before the header is read.
    if (fseeko(file, 0, SEEK_END) != 0)
        return false;
    off_t end = ftello(file);
    if (end < 0 || fseeko(file, 0, SEEK_SET) != 0)
        return false;
    uint64_t fileSize = static_cast<uint64_t>(end);
    unsigned char header[kHeaderSize];
    if (std::fread(header, 1, kHeaderSize, file) != kHeaderSize)
        return false;
    if (readLE32(header) == kDosEpsMagic) {
        info->psOffset = readLE32(header + 4);
        info->psLength = readLE32(header + 8);
        // The header's numbers come from the file and may point beyond its end, so they are
        // clamped before anything uses them.
        clampToFile(info->psOffset, info->psLength, fileSize);
        uint32_t wmfOffset = readLE32(header + 12);
        uint32_t wmfLength = readLE32(header + 16);
        uint32_t tiffOffset = readLE32(header + 20);
        uint32_t tiffLength = readLE32(header + 24);
        // A nonzero WMF offset wins over a TIFF one. If both are zero the kind stays
        // DSC_PREVIEW_NONE, which lets the later steps look for a comment preview.
        if (wmfOffset != 0) {
            clampToFile(wmfOffset, wmfLength, fileSize);
            info->previewKind = DSC_PREVIEW_WMF;
            info->previewOffset = wmfOffset;
            info->previewLength = wmfLength;
        } else {
            clampToFile(tiffOffset, tiffLength, fileSize);
            info->previewOffset = tiffOffset;
            info->previewLength = tiffLength;
            if (tiffOffset != 0)
                info->previewKind = DSC_PREVIEW_TIFF;
        }
    } else if (header[0] == 4) {
        // A control-D that some drivers put in front of the job.
        info->psOffset = 1;
        // Cannot wrap, because at least kHeaderSize bytes have been read by now.
        info->psLength = clampTo32(fileSize - 1);
    } else {
        info->psOffset = 0;
        info->psLength = clampTo32(fileSize);
    }
    return true;
}

// The header comments, up to "%%EndComments" or the first line that belongs to the body.
void readHeader(DSCInfo* info, DSCReader& reader, ScanState& state)
{
    size_t n = 0;
    while (const char* line = reader.nextSignificantComment(&n)) {
        if (!DSCStartsWith(line, n, "%%")) {
            // The four numbers are turned into a box from the origin: "10 20 300 400" gives 0 0
            // 310 420. A later bounding box comment in the header still replaces it.
            if (!state.hiResBox && DSCStartsWith(line, n, "%ADO_ImageableArea:")) {
                double area[4];
                if (DSCParseNumbers(line + 19, n - 19, area, 4)) {
                    info->boundingBox[0] = 0;
                    info->boundingBox[1] = 0;
                    info->boundingBox[2] = area[0] + area[2];
                    info->boundingBox[3] = area[1] + area[3];
                }
            }
            continue;
        }
        const char* text = line + 2;
        size_t length = n - 2;
        const char* rest = nullptr;
        size_t restLength = 0;
        // Must be tested before the general "End" prefix below, which would put the line back
        // instead of consuming it. "BeginPreview" precedes "Begin" for the same kind of reason.
        if (keyword(text, length, "EndComments", &rest, &restLength))
            return;
        if (keyword(text, length, "BoundingBox:", &rest, &restLength)) {
            if (state.hiResBox)
                continue;
            if (containsAtend(rest, restLength))
                state.deferBox = true;
            else
                DSCParseNumbers(rest, restLength, info->boundingBox, 4);
        } else if (keyword(text, length, "HiResBoundingBox:", &rest, &restLength)) {
            // A high-resolution box given as "atend" is passed over, leaving the plain box in
            // charge. An accepted one also cancels a deferred plain box, so the trailer cannot
            // overwrite the finer values.
            if (!containsAtend(rest, restLength) && DSCParseNumbers(rest, restLength, info->boundingBox, 4)) {
                state.hiResBox = true;
                state.deferBox = false;
            }
        } else if (keyword(text, length, "Pages:", &rest, &restLength)) {
            if (containsAtend(rest, restLength))
                state.deferPages = true;
            else
                readInt(rest, restLength, &info->pages);
        } else if (keyword(text, length, "Creator:", &rest, &restLength)) {
            // The last creator wins, so the earlier copy is released first.
            std::free(info->creator);
            info->creator = DSCCopyText(rest, restLength);
        } else if (keyword(text, length, "Title:", &rest, &restLength)) {
            // A flag is used and not a test of info->title, so the first title comment still
            // counts when its copy came back null.
            if (!state.titleSeen) {
                state.titleSeen = true;
                info->title = DSCCopyText(rest, restLength);
            }
        } else if (keyword(text, length, "PlateFile:", &rest, &restLength)) {
            addPlateFile(info, rest, restLength);
        } else if (keyword(text, length, "DocumentCustomColors:", &rest, &restLength)) {
            if (containsAtend(rest, restLength))
                state.deferColors = true;
            else
                readCustomColors(info, reader, rest, restLength);
        } else if (DSCStartsWith(text, length, "BeginPreview")) {
            // A preview from the binary header, or an earlier comment preview, takes precedence.
            if (info->previewKind == DSC_PREVIEW_NONE)
                readPreview(info, reader, line, n);
        } else if (DSCStartsWith(text, length, "Begin") || DSCStartsWith(text, length, "End") ||
                   DSCStartsWith(text, length, "Page:") || DSCStartsWith(text, length, "Trailer") ||
                   DSCStartsWith(text, length, "EOF")) {
            reader.seek(reader.linePosition()); // the body starts here: read this line again
            return;
        }
    }
}

// The setup section's driver parameters and their continuations, up to "%%EndSetup". Returns the
// position after the last line read.
uint64_t readSetup(DSCInfo* info, DSCReader& reader)
{
    bool continuing = false;
    size_t n = 0;
    while (const char* line = reader.nextSignificantComment(&n)) {
        // The result is the end of this line's text, from which readPages measures how much of the
        // section remains.
        if (DSCStartsWith(line, n, "%%EndSetup"))
            return reader.linePosition() + n;
        if (DSCStartsWith(line, n, "%%CRVL_DriverParam:")) {
            DSCDriverParam* before = info->driverParams;
            addDriverParam(info, line + 19, n - 19);
            // Compares list heads to learn whether an entry was really added. Otherwise, after a
            // blank parameter or a failed allocation, a continuation would be glued to an older
            // parameter.
            continuing = info->driverParams != before;
        } else if (continuing && DSCStartsWith(line, n, "%%+ ")) {
            appendDriverParam(info, line + 4, n - 4);
        } else {
            // Any other comment ends the run, so a "%%+ " line that continues something else is
            // not taken for driver data.
            continuing = false;
        }
    }
    // Without an "%%EndSetup" the reader has run out; returning the full length leaves nothing
    // behind the setup, so readPages does not jump.
    return reader.length();
}

// The pages up to the trailer. For a long EPS file only its end is searched for the trailer. Without
// listPages only the trailer is looked for.
void readPages(DSCInfo* info, DSCReader& reader, ScanState& state, uint64_t afterSetup, bool listPages)
{
    // The first comparison keeps the subtraction from wrapping. With a section of 50000 bytes and
    // the setup ending at 3000, 47000 bytes remain, so the search starts at 40000. No pages are
    // listed on this path.
    if (info->isEPSF && reader.length() > afterSetup && reader.length() - afterSetup > kTrailerWindow) {
        state.jumped = true;
        // The position may fall in the middle of a line; the reader accepts a "%" only directly
        // after a line end, so the partial line is passed over.
        if (!reader.seek(reader.length() - kTrailerWindow))
            return;
        size_t n = 0;
        while (const char* line = reader.nextSignificantComment(&n)) {
            if (isTrailer(line, n)) {
                info->trailerOffset = clampTo32(reader.linePosition());
                return;
            }
        }
        return;
    }
    size_t n = 0;
    while (const char* line = reader.nextSignificantComment(&n)) {
        // Stops at the first trailer with the reader just behind it, where readTrailer takes over.
        if (isTrailer(line, n)) {
            info->trailerOffset = clampTo32(reader.linePosition());
            return;
        }
        if (!listPages)
            continue;
        // The colon matters: it keeps "%%Pages:" from being taken for a page.
        if (DSCStartsWith(line, n, "%%Page:"))
            addPage(info, reader.linePosition(), line + 7, n - 7);
        else if (DSCStartsWith(line, n, "%%PlateColor:"))
            setPlateColor(info, line + 13, n - 13);
    }
}

// The trailer comments that complete what the header left for the end.
void readTrailer(DSCInfo* info, DSCReader& reader, ScanState& state)
{
    size_t n = 0;
    // Ends as soon as nothing is wanted any more, so a short document may stop at its first
    // trailer. After a jump it runs to the end of the data, and the last trailer counts.
    while (state.deferBox || state.deferPages || state.deferColors || state.jumped) {
        const char* line = reader.nextSignificantComment(&n);
        if (!line)
            return;
        if (isTrailer(line, n)) {
            // A later trailer is the document's own; what followed an earlier one belonged to
            // embedded material and is read again from here.
            info->trailerOffset = clampTo32(reader.linePosition());
            // Marks the value as wanted again. If this trailer does not give one either, the
            // earlier trailer's value is dropped and the record keeps what it had from the header.
            if (state.trailerBoxFound) {
                state.trailerBoxFound = false;
                state.deferBox = true;
            }
            if (state.trailerPagesFound) {
                state.trailerPagesFound = false;
                state.deferPages = true;
            }
            continue;
        }
        if (state.deferBox && DSCStartsWith(line, n, "%%BoundingBox:")) {
            // The flags change only when the numbers could be read, so after a malformed comment
            // the search goes on.
            if (DSCParseNumbers(line + 14, n - 14, state.trailerBox, 4)) {
                state.trailerBoxFound = true;
                state.deferBox = false;
            }
        } else if (state.deferPages && DSCStartsWith(line, n, "%%Pages:")) {
            if (readInt(line + 8, n - 8, &state.trailerPages)) {
                state.trailerPagesFound = true;
                state.deferPages = false;
            }
        } else if (state.deferColors && DSCStartsWith(line, n, "%%DocumentCustomColors:")) {
            // Colours go directly into the record's list, so unlike the box and the page count
            // they are not withdrawn when another trailer follows.
            state.deferColors = false;
            readCustomColors(info, reader, line + 23, n - 23);
        }
    }
}

} // namespace

DSCInfo* DSCScanFile(const char* path)
{
    // The zero fill matters: it makes the lists empty, the texts null and the preview kind
    // DSC_PREVIEW_NONE, which the scan takes as its starting state.
    auto* info = static_cast<DSCInfo*>(std::calloc(1, sizeof(DSCInfo)));
    if (!info || !path)
        return info;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return info;
    DSCScanStream(info, file);
    std::fclose(file);
    return info;
}

void DSCScanStream(DSCInfo* info, FILE* file)
{
    if (!info || !file)
        return;
    // Must precede the reader, which is built from the offset and length found here and counts its
    // positions from psOffset.
    if (!readSection(info, file))
        return;
    DSCReader reader(file, info->psOffset, info->psLength);
    if (!reader.seek(0))
        return;

    size_t n = 0;
    const char* first = reader.nextSignificantComment(&n);
    // The length test keeps memcmp inside the line. Section and preview data from the binary
    // header stay in the record even when this line is not a PostScript header.
    if (!first || n < 10 || std::memcmp(first, "%!PS-Adobe", 10) != 0)
        return;
    if (DSCFindBytes(first, n, "EPSF-", 5))
        info->isEPSF = 1;

    ScanState state;
    readHeader(info, reader, state);

    bool inSetup = false;
    if (info->previewKind == DSC_PREVIEW_NONE) {
        // A comment preview usually follows "%%EndComments", where readHeader has already stopped.
        // Just one line is examined for it; if that line opens the setup instead, this has to be
        // remembered, because the loop below would not see it again.
        const char* line = reader.nextSignificantComment(&n);
        if (line && DSCStartsWith(line, n, "%%BeginSetup"))
            inSetup = true;
        else if (line && DSCStartsWith(line, n, "%%BeginPreview"))
            readPreview(info, reader, line, n);
    }
    if (!inSetup) {
        while (const char* line = reader.nextSignificantComment(&n)) {
            if (DSCStartsWith(line, n, "%%BeginSetup")) {
                inSetup = true;
                break;
            }
        }
    }
    if (inSetup) {
        uint64_t afterSetup = readSetup(info, reader);
        readPages(info, reader, state, afterSetup, true);
        readTrailer(info, reader, state);
    } else if (state.deferBox || state.deferPages || state.deferColors) {
        // Without a setup section no pages are listed, but the trailer still completes what the
        // header left for the end. The first reader has run out, so the section is read again.
        DSCReader again(file, info->psOffset, info->psLength);
        if (again.seek(0)) {
            // Passing 0 as the end of the setup measures the whole section against the trailer
            // window.
            readPages(info, again, state, 0, false);
            readTrailer(info, again, state);
        }
    }

    // Applied only after the last trailer has been read, so the surviving trailer value replaces
    // the header's.
    if (state.trailerBoxFound)
        std::memcpy(info->boundingBox, state.trailerBox, sizeof state.trailerBox);
    if (state.trailerPagesFound)
        info->pages = state.trailerPages;
    finishPages(info);
}

void DSCFreeInfo(DSCInfo* info)
{
    if (!info)
        return;
    // Each list head is moved on before its entry is freed, because the next pointer lies in the
    // freed block. The text goes with the entry here, while colours and pages have separate texts
    // to free.
    while (DSCDriverParam* p = info->driverParams) {
        info->driverParams = p->next;
        std::free(p);
    }
    while (DSCCustomColor* c = info->customColors) {
        info->customColors = c->next;
        std::free(c->name);
        std::free(c);
    }
    while (DSCPlateFile* f = info->plateFiles) {
        info->plateFiles = f->next;
        std::free(f);
    }
    while (DSCPage* page = info->pageList) {
        info->pageList = page->next;
        std::free(page->label);
        std::free(page->plateColor);
        std::free(page);
    }
    std::free(info->title);
    std::free(info->creator);
    std::free(info);
}
