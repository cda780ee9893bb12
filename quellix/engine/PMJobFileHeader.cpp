/*
 * Reads, writes and converts the fixed headers at the front of cut and print job files, picking
 * each field by its byte offset in an old or a current layout. The two readers look at the version
 * first; one below 5 sends the file through its conversion, which rewrites it on disk, and the
 * header is then read again in full before the job records are filled. Every change to a file goes
 * through replaceHead, so a caller prepares the complete new head in memory first. The PM
 * functions return 1 for success and 0 otherwise.
 */
#include "quellix/engine/PMJobFileHeader.h"

#include "quellix/records/AJobCommonInfo.h"
#include "quellix/records/AJobCutInfo.h"
#include "quellix/records/AJobPrintInfo.h"
#include "vxutil/ASafeFile.h"
#include "win/WinPath.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// More than any cut file holds: a larger one is not read into memory for its conversion.
constexpr uint64_t kMaxConvertedCutFile = uint64_t(1) << 30;

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr openRead(const AString& path)
{
    return FilePtr(std::fopen(vxHostPath(path.c_str()).c_str(), "rb"));
}

// Little-endian fields of a header buffer.
int16_t i16(const uint8_t* b, int at)
{
    // The bytes are joined as an int and then cut to 16 bits, which brings the sign back: FF FF
    // gives -1, not 65535. Callers that want the unsigned value cast the result to uint16_t.
    return static_cast<int16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t u32(const uint8_t* b, int at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
           (uint32_t(b[at + 3]) << 24);
}
float f32(const uint8_t* b, int at)
{
    const uint32_t bits = u32(b, at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
double f64(const uint8_t* b, int at)
{
    const uint64_t bits = uint64_t(u32(b, at)) | (uint64_t(u32(b, at + 4)) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
void put16(uint8_t* b, int at, int32_t value)
{
    // Only the low 16 bits are kept, with no range check: 70000 is stored as 4464.
    b[at] = uint8_t(value & 0xFF);
    b[at + 1] = uint8_t((uint32_t(value) >> 8) & 0xFF);
}
void put32(uint8_t* b, int at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t((value >> (8 * i)) & 0xFF);
}
void putF64(uint8_t* b, int at, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put32(b, at, uint32_t(bits & 0xFFFFFFFFu));
    put32(b, at + 4, uint32_t(bits >> 32));
}
// A fixed text field: up to its first zero, never past its width.
AString text(const uint8_t* b, int at, int width)
{
    // A text that fills its whole field has no ending zero, so the search is bounded by the width
    // and the full width is then the length.
    const void* end = std::memchr(b + at, 0, std::size_t(width));
    const std::size_t length =
        end ? std::size_t(static_cast<const uint8_t*>(end) - (b + at)) : std::size_t(width);
    return AString(std::string(reinterpret_cast<const char*>(b + at), length).c_str());
}
// Writes a text into a fixed field, cut to leave room for the ending zero; the rest is zeros.
void putText(uint8_t* b, int at, int width, const char* value)
{
    std::memset(b + at, 0, std::size_t(width));
    const std::size_t length = std::min(std::strlen(value), std::size_t(width - 1));
    std::memcpy(b + at, value, length);
}

// Reads up to `size` bytes from the start of the file; the count read.
std::size_t readHead(const AString& path, uint8_t* buffer, std::size_t size)
{
    FilePtr f = openRead(path);
    // A missing file and an empty one both give 0; callers compare the count with the size they
    // asked for, which catches short files too.
    return f ? std::fread(buffer, 1, size, f.get()) : 0;
}

// Replaces the file by `head` followed by its bytes from `keepFrom` on (none for a negative
// `keepFrom`), built beside it and renamed over it.
bool replaceHead(const AString& path, const uint8_t* head, std::size_t headSize, long keepFrom)
{
    try {
        const std::string host = vxHostPath(path.c_str());
        FilePtr in(std::fopen(host.c_str(), "rb"));
        ASafeFile out(host);
        out.write(head, headSize);
        // A file that cannot be opened for reading is no failure here: the head alone becomes the
        // new file.
        if (in && keepFrom >= 0 && std::fseek(in.get(), keepFrom, SEEK_SET) == 0) {
            char block[65536];
            std::size_t got;
            while ((got = std::fread(block, 1, sizeof block, in.get())) > 0)
                out.write(block, got);
            // fread returns 0 both at the end and on an error. Leaving before commit() keeps a
            // half-copied tail from replacing the file.
            if (std::ferror(in.get()))
                return false;
        }
        out.commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Old layouts: the places of the fields the conversions move (docs/job-file-headers.md).
namespace old
{
// The distance to the next offset is the field's width: the text runs from 392 to 520, so 128
// bytes. The places and sizes from 520 on are 32-bit reals, 4 bytes apart.
constexpr int kName = 8, kManufacturer = 264, kModel = 328, kText = 392;
constexpr int kPlace1 = 520, kPlace2 = 524, kScaled = 528, kMedia = 536, kCopyGap = 544, kTime = 548;
constexpr int kResH = 552, kResV = 554, kCopies = 556, kShort2 = 558;
// cut files
constexpr int kCutString1 = 560, kCutString2 = 656, kColour = 752, kCutFlags = 816, kCutShort3 = 820;
constexpr int kCutValue1 = 824, kCutValue2 = 828;
// print files
constexpr int kValue6 = 560, kValue7 = 564, kWord4 = 568, kPrint = 572;
} // namespace old

// Current layout.
namespace cur
{
// The 256-byte source field after the name moves what follows: the manufacturer goes from 264 to
// 520, the first place from 520 to 776. From there the reals take 8 bytes instead of 4, so the
// shift grows with each one.
constexpr int kSignature = 0, kVersion = 4, kSize = 6, kName = 8, kSource = 264, kManufacturer = 520;
constexpr int kModel = 584, kText = 648, kPlace1 = 776, kPlace2 = 784, kScaled = 792, kMedia = 808;
constexpr int kCopyGap = 824, kValue6 = 832, kValue7 = 840, kTime = 848, kWritten = 852, kResH = 856;
constexpr int kResV = 858, kCopies = 860, kWord4 = 862, kShort2 = 864;
constexpr int kCutString1 = 876, kCutString2 = 1132, kColour = 1388, kCutFlags = 1448, kCutShort3 = 1452;
constexpr int kCutValue1 = 1460, kCutValue2 = 1464;
// The print values of a 'CRPT' header.
constexpr int kDriverOptions = 1468, kPrintText = 1724, kPrintValue1 = 1788, kPrintValue2 = 1796;
constexpr int kPrintValue3 = 1804, kPrintValue4 = 1808, kPrintWord1 = 1812, kPrintWord2 = 1814;
constexpr int kSeparationMask = 1816, kPrintShort1 = 1818;
} // namespace cur

// The common fields both old layouts share, moved to their current places.
void convertCommon(const uint8_t* o, uint8_t* n, const AString& path)
{
    putText(n, cur::kName, 256, text(o, old::kName, 256).c_str());
    // The old layout has no source field, so the converted header names the file itself.
    putText(n, cur::kSource, 256, path.c_str());
    putText(n, cur::kManufacturer, 64, text(o, old::kManufacturer, 64).c_str());
    putText(n, cur::kModel, 64, text(o, old::kModel, 64).c_str());
    putText(n, cur::kText, 128, text(o, old::kText, 128).c_str());
    putF64(n, cur::kPlace1, f32(o, old::kPlace1));
    putF64(n, cur::kPlace2, f32(o, old::kPlace2));
    for (int i = 0; i < 2; ++i) {
        // Both fields are pairs, 4 bytes apart in the old layout and 8 in the current one: the
        // second scaled value moves from 532 to 800.
        putF64(n, cur::kScaled + 8 * i, f32(o, old::kScaled + 4 * i));
        putF64(n, cur::kMedia + 8 * i, f32(o, old::kMedia + 4 * i));
    }
    putF64(n, cur::kCopyGap, f32(o, old::kCopyGap));
    put32(n, cur::kTime, u32(o, old::kTime));
    put16(n, cur::kResH, i16(o, old::kResH));
    put16(n, cur::kResV, i16(o, old::kResV));
    put16(n, cur::kCopies, i16(o, old::kCopies));
    put16(n, cur::kShort2, i16(o, old::kShort2));
}

// Appends `count` 32-bit reals widened to 64-bit; false when they run past the end.
bool widen(const std::vector<uint8_t>& in, std::size_t& at, std::size_t count, std::vector<uint8_t>& out)
{
    // Dividing what is left, rather than multiplying the count, cannot overflow. It needs `at` to
    // be within the input. With 10 bytes left, 2 reals fit and a count of 3 is refused before
    // anything is appended.
    if (count > (in.size() - at) / 4)
        return false;
    for (std::size_t i = 0; i < count; ++i, at += 4) {
        uint8_t wide[8];
        putF64(wide, 0, f32(in.data(), int(at)));
        out.insert(out.end(), wide, wide + 8);
    }
    return true;
}

bool copyBytes(const std::vector<uint8_t>& in, std::size_t& at, std::size_t count, std::vector<uint8_t>& out)
{
    // Compared by subtraction because `at + count` could wrap around; as in widen, `at` must not
    // lie past the end.
    if (count > in.size() - at)
        return false;
    out.insert(out.end(), in.begin() + long(at), in.begin() + long(at + count));
    at += count;
    return true;
}

void append32(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t b[4];
    put32(b, 0, value);
    out.insert(out.end(), b, b + 4);
}

// Converts the records after the old header; false on a negative count or a record past the end.
bool convertRecords(const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    // The caller has checked that the file is at least as long as the old header, so the
    // subtractions from in.size() below start from a valid position.
    std::size_t at = kOldCutHeaderSize;
    // Set by a record of kind 21 and used by kind 7, which has no length of its own. A kind 7
    // before the first kind 21 copies nothing.
    std::size_t lastLength = 0;
    while (at < in.size()) {
        if (in.size() - at < 2)
            return false;
        const uint8_t kind = in[at];
        // The count is a signed byte: 0xFF is -1. Kinds that use it as a size fail on a negative
        // value, while the others pass it through unread. Both lead bytes go to the output
        // unchanged.
        const int count = static_cast<int8_t>(in[at + 1]);
        out.push_back(in[at]);
        out.push_back(in[at + 1]);
        at += 2;
        // The number of reals is `per` for each counted item plus a fixed `extra`. Kind 34 with a
        // count of 3 has 6 * 3 + 2 = 20 reals, so 80 bytes are read and 160 written.
        const auto counted = [&](std::size_t per, std::size_t extra) {
            return count >= 0 && widen(in, at, per * std::size_t(count) + extra, out);
        };
        bool ok = true;
        switch (kind) {
        case 1:
        case 2:
        case 19:
            ok = counted(2, 0);
            break;
        case 3:
            ok = counted(8, 0);
            break;
        case 4:
            ok = counted(5, 0);
            break;
        case 5:
            ok = widen(in, at, 3, out);
            break;
        case 34:
            ok = counted(6, 2);
            break;
        // Two shorts around eight 32-bit values, 2 + 32 + 2 = 36 bytes, become ten 32-bit values,
        // 40 bytes. The shorts keep their sign; the eight values are moved bit for bit and not
        // widened to 64 bits.
        case 9: {
            if (in.size() - at < 36)
                return false;
            append32(out, uint32_t(int32_t(i16(in.data(), int(at)))));
            for (int i = 0; i < 8; ++i)
                append32(out, u32(in.data(), int(at) + 2 + 4 * i));
            append32(out, uint32_t(int32_t(i16(in.data(), int(at) + 34))));
            at += 36;
            break;
        }
        // 2 + 4 + 32 = 38 bytes grow into a fixed record of 776: the short widened at 0, the
        // 32-bit value at 4, the 32 bytes at 8 to 39, and zeros in the rest.
        case 13: {
            if (in.size() - at < 38)
                return false;
            std::vector<uint8_t> record(776, 0);
            put32(record.data(), 0, uint32_t(int32_t(i16(in.data(), int(at)))));
            put32(record.data(), 4, u32(in.data(), int(at) + 2));
            std::memcpy(record.data() + 8, in.data() + at + 6, 32);
            out.insert(out.end(), record.begin(), record.end());
            at += 38;
            break;
        }
        case 21: {
            if (in.size() - at < 2)
                return false;
            // Read as unsigned, so a length of FF FF is 65535 and not negative. The length field
            // grows from 2 bytes to 4; the bytes it counts are copied as they are.
            lastLength = uint16_t(i16(in.data(), int(at)));
            at += 2;
            append32(out, uint32_t(lastLength));
            ok = copyBytes(in, at, lastLength, out);
            break;
        }
        case 7:
            ok = copyBytes(in, at, lastLength, out);
            break;
        case 29:
            ok = count >= 0 && copyBytes(in, at, std::size_t(count), out);
            break;
        case 33:
            ok = copyBytes(in, at, 5, out);
            break;
        // Kind 12 ends the conversion: its two lead bytes are already in the output, and whatever
        // follows them in the input is not carried over.
        case 12:
            return true;
        default:
            break; // 18, 32 and the other kinds carry nothing more
        }
        if (!ok)
            return false;
    }
    // Running out of input exactly between two records is also a success; a closing kind 12 is not
    // required.
    return true;
}

} // namespace

// Holds the whole file in memory, because the records change their length along with the header.
// Nothing is written until all records have been converted, so a malformed record leaves the file
// as it was. The result 0 also covers a file of version 5 or later, which needs no conversion;
// callers therefore test the version themselves before calling.
int PMConvertOldCutFile(const AString& path)
{
    FilePtr f = openRead(path);
    if (!f || std::fseek(f.get(), 0, SEEK_END) != 0)
        return 0;
    const long size = std::ftell(f.get());
    // A failed ftell gives -1, which is refused here as well: as an unsigned number it lies far
    // above the limit.
    if (size < kOldCutHeaderSize || uint64_t(size) > kMaxConvertedCutFile ||
        std::fseek(f.get(), 0, SEEK_SET) != 0)
        return 0;
    std::vector<uint8_t> in(static_cast<std::size_t>(size));
    if (std::fread(in.data(), 1, in.size(), f.get()) != in.size())
        return 0;
    f.reset();
    const uint8_t* o = in.data();
    // The version sits at byte 4 in both layouts, so the current offset serves for an old header
    // too.
    if (i16(o, cur::kVersion) >= 5)
        return 0;

    std::vector<uint8_t> out(kCutHeaderSize, 0);
    uint8_t* n = out.data();
    // The signature is taken over from the file, while the print conversion writes a fixed one.
    std::memcpy(n, o, 4);
    put16(n, cur::kVersion, 6);
    put16(n, cur::kSize, 868);
    convertCommon(o, n, path);
    putText(n, cur::kCutString1, 256, text(o, old::kCutString1, 96).c_str());
    putText(n, cur::kCutString2, 256, text(o, old::kCutString2, 96).c_str());
    // This field shrinks from 64 bytes to 60, so with the ending zero at most 59 characters of the
    // text survive.
    putText(n, cur::kColour, 60, text(o, old::kColour, 64).c_str());
    put32(n, cur::kCutFlags, u32(o, old::kCutFlags));
    put16(n, cur::kCutShort3, i16(o, old::kCutShort3));
    // These two stay 32-bit reals in the current layout (the reader takes them with f32), so their
    // bytes are copied without widening.
    std::memcpy(n + cur::kCutValue1, o + old::kCutValue1, 4);
    std::memcpy(n + cur::kCutValue2, o + old::kCutValue2, 4);
    if (!convertRecords(in, out))
        return 0;
    // Copying starts at the old end of the file: the converted records are already in `out`, and
    // an earlier start would add the old ones after them.
    return replaceHead(path, out.data(), out.size(), size) ? 1 : 0;
}

// Only the header changes here. The data behind it is never interpreted; replaceHead copies it
// block by block from the end of the old header, so the file's size does not matter for memory.
int PMConvertOldPrintFile(const AString& path)
{
    uint8_t o[kOldPrintHeaderSize];
    if (readHead(path, o, sizeof o) != sizeof o || i16(o, cur::kVersion) >= 5)
        return 0;
    std::vector<uint8_t> out(kPrintHeaderSize, 0);
    uint8_t* n = out.data();
    const uint8_t signature[4] = {4, 8, 5, 5};
    std::memcpy(n, signature, 4);
    put16(n, cur::kVersion, 6);
    put16(n, cur::kSize, kPrintHeaderSize);
    convertCommon(o, n, path);
    putF64(n, cur::kValue6, f32(o, old::kValue6));
    putF64(n, cur::kValue7, f32(o, old::kValue7));
    put16(n, cur::kWord4, i16(o, old::kWord4));
    // The print values: options and text as they are, the two reals widened, the rest moved.
    std::memcpy(n + cur::kDriverOptions, o + old::kPrint, 256 + 64);
    // The two reals follow the 256 bytes of options and 64 of text, hence 320 and 324 from the
    // start of the print block.
    putF64(n, cur::kPrintValue1, f32(o, old::kPrint + 320));
    putF64(n, cur::kPrintValue2, f32(o, old::kPrint + 324));
    // The last 20 bytes have the same order and widths in both layouts: two 32-bit values, two
    // words, the separation mask and three shorts, 4 + 4 + 2 + 2 + 2 + 6.
    std::memcpy(n + cur::kPrintValue3, o + old::kPrint + 328, 20);
    return replaceHead(path, out.data(), out.size(), kOldPrintHeaderSize) ? 1 : 0;
}

// Fills both records from the header, with the job as one page of one tile. The caller must have
// set the manufacturer and model names in `common` beforehand: they are compared with the header's
// and not replaced by them. A nonzero `fromClient` says that the two places are stored in the
// other order, and the file is then corrected on disk.
int PMReadCutFileHeader(AJobCommonInfo& common, AJobCutInfo& cut, const AString& path, int fromClient)
{
    uint8_t h[kCutHeaderSize];
    // Six bytes cover the signature and the version, enough to choose the layout before a full
    // header is asked for; an old file may be shorter than a current header.
    if (readHead(path, h, 6) < 6)
        return 0;
    if (i16(h, cur::kVersion) < 5 && !PMConvertOldCutFile(path))
        return 0;
    if (readHead(path, h, sizeof h) != sizeof h)
        return 0;

    common.version = 1;
    common.jobType = 1;
    // The two strings are taken only when the header names the same device as the job, ignoring
    // case; otherwise `cut` keeps the ones it came with.
    if (text(h, cur::kManufacturer, 64).CompareNoCase(common.manufacturerName) == 0 &&
        text(h, cur::kModel, 64).CompareNoCase(common.modelName) == 0) {
        cut.cutString1 = text(h, cur::kCutString1, 256);
        cut.cutString2 = text(h, cur::kCutString2, 256);
    }
    common.resolutionH = i16(h, cur::kResH);
    common.resolutionV = i16(h, cur::kResV);
    common.jobWord4 = 0;
    common.jobFile = path;
    common.scaledHeight = f64(h, cur::kScaled);
    common.scaledWidth = f64(h, cur::kScaled + 8);
    common.jobString6 = text(h, cur::kText, 128);
    common.submitTime = static_cast<int32_t>(u32(h, cur::kTime));
    common.jobString4 = text(h, cur::kName, 256);
    // A header without a media size (0, as written by programs that leave it to the cutter) keeps
    // the media the setup gave the job: copies are laid out and the media advanced across it.
    if (const double width = f64(h, cur::kMedia); width > 0)
        common.mediaWidth = width;
    if (const double height = f64(h, cur::kMedia + 8); height > 0)
        common.mediaHeight = height;
    // The stored count is signed; it widens as a signed value, as the header's writers read it.
    common.jobCount = static_cast<uint32_t>(static_cast<int32_t>(i16(h, cur::kCopies)));
    common.copyGap = f64(h, cur::kCopyGap);
    const double first = f64(h, cur::kPlace1);
    const double second = f64(h, cur::kPlace2);
    bool swapped = false;
    // The header is brought into the order that a read without `fromClient` expects. With 1.0 and
    // 2.0 stored, V becomes 2.0 and H 1.0, and the file then holds 2.0, 1.0, which a later plain
    // read turns into the same V and H. A second read with `fromClient` would swap them again.
    if (fromClient) {
        common.centerOffsetV = second;
        common.centerOffsetH = first;
        // Compared byte by byte, so the file is rewritten only when the swap really alters its
        // contents.
        swapped = std::memcmp(h + cur::kPlace1, h + cur::kPlace2, 8) != 0;
        putF64(h, cur::kPlace1, second);
        putF64(h, cur::kPlace2, first);
    } else {
        common.centerOffsetV = first;
        common.centerOffsetH = second;
    }
    std::memset(common.jobText1, 0, sizeof common.jobText1);

    APageInfo page;
    ATileInfo tile;
    // Read from the buffer after the possible swap, so tileBox[0] equals centerOffsetV and
    // tileBox[1] equals centerOffsetH in both cases.
    tile.tileBox[0] = f64(h, cur::kPlace1);
    tile.tileBox[1] = f64(h, cur::kPlace2);
    tile.tileBox[2] = f64(h, cur::kScaled);
    tile.tileBox[3] = f64(h, cur::kScaled + 8);
    page.height = tile.tileBox[2];
    page.width = tile.tileBox[3];
    page.tiles.assign(1, tile);
    common.pages.assign(1, page);

    cut.version = 1;
    cut.cutShort3 = i16(h, cur::kCutShort3);
    cut.cutValue1 = f32(h, cur::kCutValue1);
    cut.cutValue2 = f32(h, cur::kCutValue2);
    const uint32_t flags = u32(h, cur::kCutFlags);
    // Bits 1 and 2 of the header become 4 and 2 in the record, three higher bits keep their
    // places, and the rest are dropped: 0x103 gives 0x106.
    int16_t word = 0;
    if (flags & 1)
        word |= 4;
    if (flags & 2)
        word |= 2;
    word |= static_cast<int16_t>(flags & (0x100 | 0x400 | 0x200));
    cut.cutShort2 = word;
    AJobColorEntry colour;
    colour.colorText1 = text(h, cur::kColour, 60);
    cut.colorEntries.assign(1, colour);

    // The header goes back only when the swap changed it.
    if (swapped && !replaceHead(path, h, sizeof h, kCutHeaderSize))
        return 0;
    return 1;
}

// Unlike the cut reader, this one takes the manufacturer and model names from the header, and also
// the media size even when it is 0. Apart from the conversion of an old header it does not write
// to the file.
int PMReadPrintFileHeader(AJobCommonInfo& common, AJobPrintInfo& print, const AString& path)
{
    std::vector<uint8_t> buffer(kPrintHeaderSize);
    uint8_t* h = buffer.data();
    if (readHead(path, h, 6) < 6)
        return 0;
    if (i16(h, cur::kVersion) < 5 && !PMConvertOldPrintFile(path))
        return 0;
    if (readHead(path, h, buffer.size()) != buffer.size())
        return 0;

    common.version = 1;
    common.jobType = 2;
    common.fileKind = 0x40;
    common.sendingMode = 8;
    common.manufacturerName = text(h, cur::kManufacturer, 64);
    common.modelName = text(h, cur::kModel, 64);
    common.resolutionH = i16(h, cur::kResH);
    common.resolutionV = i16(h, cur::kResV);
    // The cast to uint16_t keeps a value above 32767 positive when it is widened.
    common.jobWord4 = static_cast<uint16_t>(i16(h, cur::kWord4));
    common.jobFile = path;
    common.scaledHeight = f64(h, cur::kScaled);
    common.scaledWidth = f64(h, cur::kScaled + 8);
    common.mediaWidth = f64(h, cur::kMedia);
    common.mediaHeight = f64(h, cur::kMedia + 8);
    common.copyGap = f64(h, cur::kCopyGap);
    common.jobValue6 = f64(h, cur::kValue6);
    common.jobValue7 = f64(h, cur::kValue7);
    common.submitTime = static_cast<int32_t>(u32(h, cur::kTime));
    common.jobShort2 = i16(h, cur::kShort2);
    // The first place is H and the second V here, the reverse of a cut header read without
    // `fromClient`.
    common.centerOffsetV = f64(h, cur::kPlace2);
    common.centerOffsetH = f64(h, cur::kPlace1);
    // The stored count is signed; it widens as a signed value, as the header's writers read it.
    common.jobCount = static_cast<uint32_t>(static_cast<int32_t>(i16(h, cur::kCopies)));
    APageInfo page;
    ATileInfo tile;
    tile.tileBox[2] = common.scaledHeight;
    tile.tileBox[3] = common.scaledWidth;
    tile.tileFile = path;
    page.height = common.scaledHeight;
    page.width = common.scaledWidth;
    page.tiles.assign(1, tile);
    common.pages.assign(1, page);

    print.version = 4;
    std::memcpy(print.driverOptions, h + cur::kDriverOptions, sizeof print.driverOptions);
    std::memcpy(print.printText, h + cur::kPrintText, sizeof print.printText);
    // The field may be filled to its last byte, so the ending zero is forced; a text of full width
    // loses its last character.
    print.printText[sizeof print.printText - 1] = 0;
    print.printValue1 = f64(h, cur::kPrintValue1);
    print.printValue2 = f64(h, cur::kPrintValue2);
    print.printValue3 = static_cast<int32_t>(u32(h, cur::kPrintValue3));
    print.printValue4 = static_cast<int32_t>(u32(h, cur::kPrintValue4));
    print.printWord1 = static_cast<uint16_t>(i16(h, cur::kPrintWord1));
    print.printWord2 = static_cast<uint16_t>(i16(h, cur::kPrintWord2));
    print.separationMask = i16(h, cur::kSeparationMask);
    print.printShort1 = i16(h, cur::kPrintShort1);
    // The second and third shorts have no offsets of their own; they follow the first at 1820 and
    // 1822.
    print.printShort2 = i16(h, cur::kPrintShort1 + 2);
    print.printShort3 = i16(h, cur::kPrintShort1 + 4);
    return 1;
}

// Builds the header from zeros instead of patching an existing one, so fields not set here, such
// as the cut strings, the colour and the cut flags, end up zero even if the file had values in
// them. Records behind an existing header are kept.
int PMWriteContourCutHeader(const AString& path, const AJobCommonInfo& common, const APrinterRec*)
{
    uint8_t h[kCutHeaderSize] = {};
    const uint8_t signature[4] = {1, 8, 5, 4};
    std::memcpy(h, signature, 4);
    put16(h, cur::kVersion, 6);
    put16(h, cur::kSize, 868);
    putText(h, cur::kName, 256, common.jobString4.c_str());
    putText(h, cur::kSource, 256, common.jobFile.c_str());
    putText(h, cur::kManufacturer, 64, common.manufacturerName.c_str());
    putText(h, cur::kModel, 64, common.modelName.c_str());
    putText(h, cur::kText, 128, common.jobString6.c_str());
    put32(h, cur::kWritten, 1);
    // V goes first, the order that PMReadCutFileHeader takes without `fromClient`, so such a read
    // gives both offsets back unchanged.
    putF64(h, cur::kPlace1, common.centerOffsetV);
    putF64(h, cur::kPlace2, common.centerOffsetH);
    putF64(h, cur::kScaled, common.scaledHeight);
    putF64(h, cur::kScaled + 8, common.scaledWidth);
    putF64(h, cur::kMedia, common.mediaWidth);
    putF64(h, cur::kMedia + 8, common.mediaHeight);
    putF64(h, cur::kCopyGap, common.copyGap);
    putF64(h, cur::kValue6, common.jobValue6);
    putF64(h, cur::kValue7, common.jobValue7);
    put32(h, cur::kTime, static_cast<uint32_t>(common.submitTime));
    put16(h, cur::kResH, static_cast<int32_t>(common.resolutionH));
    put16(h, cur::kResV, static_cast<int32_t>(common.resolutionV));
    // Stored as 16 bits and read back signed, so counts up to 32767 survive the round trip.
    put16(h, cur::kCopies, static_cast<int32_t>(common.jobCount));
    put16(h, cur::kWord4, common.jobWord4);
    put16(h, cur::kShort2, common.jobShort2);
    // The records after an existing header stay; a new file is the header alone.
    uint8_t probe[kCutHeaderSize];
    // Length alone decides: a file shorter than a header counts as having none, and its bytes are
    // not carried over.
    const bool hasHeader = readHead(path, probe, sizeof probe) == sizeof probe;
    return replaceHead(path, h, sizeof h, hasHeader ? kCutHeaderSize : -1) ? 1 : 0;
}

// Patches six reals in the header and leaves its other bytes and the records as they are. It
// neither checks the version nor converts, so the file must already have the current layout, as it
// does after a successful PMReadCutFileHeader. A file too short for the header is left alone and
// gives 0.
int PMUpdateCutFilePlacement(const AString& path, const AJobCommonInfo& values)
{
    uint8_t h[kCutHeaderSize];
    if (readHead(path, h, sizeof h) != sizeof h)
        return 0;
    putF64(h, cur::kPlace1, values.centerOffsetV);
    putF64(h, cur::kPlace2, values.centerOffsetH);
    putF64(h, cur::kScaled, values.scaledHeight);
    putF64(h, cur::kScaled + 8, values.scaledWidth);
    putF64(h, cur::kMedia, values.mediaWidth);
    putF64(h, cur::kMedia + 8, values.mediaHeight);
    return replaceHead(path, h, sizeof h, kCutHeaderSize) ? 1 : 0;
}
