/*
 * Copies, compares and streams a colorant's screening settings and the driver entry nested in
 * them. Copy assignment treats the entry's names as bounded text, while moves carry the whole
 * buffers. On loading, the leading version number decides whether the nested entry follows;
 * without one, the target's entry stays as it was.
 */
#include "quellix/records/ANewColorOpt.h"

#include "quellix/records/RecordArchive.h"

#include <utility>

AColorModeEntry::AColorModeEntry()
{
    std::memset(colorantName, 0, sizeof colorantName);
    std::memset(keyName, 0, sizeof keyName);
}

// The default constructor zeroes both name buffers first, so the bounded copies go into defined
// bytes.
AColorModeEntry::AColorModeEntry(const AColorModeEntry& other) : AColorModeEntry()
{
    *this = other;
}

AColorModeEntry& AColorModeEntry::operator=(const AColorModeEntry& other)
{
    if (this != &other) {
        vxBlockCopy(colorantName, other.colorantName);
        vxBlockCopy(keyName, other.keyName);
        isSpotColor = other.isSpotColor;
        enabled = other.enabled;
        bitsPerColor = other.bitsPerColor;
        entryValue = other.entryValue;
    }
    return *this;
}

// The assignment fills both arrays completely, so nothing is zeroed first. Being noexcept matters:
// std::vector moves its elements on growth only if that cannot throw, and otherwise copies them.
AColorModeEntry::AColorModeEntry(AColorModeEntry&& other) noexcept
{
    *this = std::move(other);
}

AColorModeEntry& AColorModeEntry::operator=(AColorModeEntry&& other) noexcept
{
    if (this != &other) {
        // Whole arrays are copied and the source keeps its values.
        std::memcpy(colorantName, other.colorantName, sizeof colorantName);
        std::memcpy(keyName, other.keyName, sizeof keyName);
        isSpotColor = other.isSpotColor;
        enabled = other.enabled;
        bitsPerColor = other.bitsPerColor;
        entryValue = other.entryValue;
    }
    return *this;
}

// operator== is the negation of this, so a new field counts in either only once it is compared
// here.
bool AColorModeEntry::operator!=(const AColorModeEntry& other) const
{
    return !vxBlockTextEqual(colorantName, other.colorantName) || !vxBlockTextEqual(keyName, other.keyName) ||
           bitsPerColor != other.bitsPerColor || isSpotColor != other.isSpotColor ||
           enabled != other.enabled || entryValue != other.entryValue;
}

AArchive& operator<<(AArchive& ar, const AColorModeEntry& entry)
{
    recio::writeBlock(ar, entry.colorantName);
    recio::writeBlock(ar, entry.keyName);
    // The stream order is not the declaration order: bitsPerColor goes before the two flags.
    ar << entry.bitsPerColor << entry.isSpotColor << entry.enabled << entry.entryValue;
    return ar;
}

AArchive& operator>>(AArchive& ar, AColorModeEntry& entry)
{
    recio::readBlock(ar, entry.colorantName);
    recio::readBlock(ar, entry.keyName);
    ar >> entry.bitsPerColor >> entry.isSpotColor >> entry.enabled >> entry.entryValue;
    return ar;
}

ANewColorOpt::ANewColorOpt()
{
    vxBlockSet(spotFunction, "Diamond");
    std::memset(optionText, 0, sizeof optionText);
}

// Reading sets version to kVersion, so an option loaded from an old record does not differ from a
// new one on that account.
bool ANewColorOpt::operator!=(const ANewColorOpt& other) const
{
    return !vxBlockTextEqual(spotFunction, other.spotFunction) || angle != other.angle ||
           frequency != other.frequency || colorantIndex != other.colorantIndex ||
           colorAdjust != other.colorAdjust || optionValue != other.optionValue || version != other.version ||
           colorModeEntry != other.colorModeEntry;
}

AArchive& operator<<(AArchive& ar, const ANewColorOpt& opt)
{
    // The layout below is always the version-2 one, so that is the version written.
    ar << ANewColorOpt::kVersion;
    recio::writeBlock(ar, opt.spotFunction);
    ar << opt.frequency << opt.angle << opt.colorantIndex << opt.colorAdjust << opt.optionValue;
    // Up to the end of this block the record takes 4 + 128 + 24 + 128 = 284 bytes, which is
    // kSizeV1; the entry's 144 bytes bring it to kSizeV2, 428.
    recio::writeBlock(ar, opt.optionText);
    ar << opt.colorModeEntry;
    return ar;
}

AArchive& operator>>(AArchive& ar, ANewColorOpt& opt)
{
    int32_t stored = 0;
    ar >> stored;
    recio::readBlock(ar, opt.spotFunction);
    ar >> opt.frequency >> opt.angle >> opt.colorantIndex >> opt.colorAdjust >> opt.optionValue;
    recio::readBlock(ar, opt.optionText);
    // With 1 stored, the next bytes already belong to whatever follows this option, so reading an
    // entry here would shift all later fields.
    if (stored >= 2)
        ar >> opt.colorModeEntry;
    opt.version = ANewColorOpt::kVersion;
    return ar;
}
