/*
 * Gives the old screening records their defaults, comparison and archive form. AScreenOpt stores
 * its flags and then its slots through the AColorOpt operators, so a change to the slot format
 * changes the block too.
 */
#include "quellix/records/AColorOpt.h"

#include "quellix/records/RecordArchive.h"

AColorOpt::AColorOpt()
{
    vxBlockSet(spotFunction, "Diamond");
}

bool AColorOpt::operator!=(const AColorOpt& other) const
{
    return !vxBlockTextEqual(spotFunction, other.spotFunction) || angle != other.angle ||
           frequency != other.frequency || colorantIndex != other.colorantIndex;
}

AArchive& operator<<(AArchive& ar, const AColorOpt& opt)
{
    recio::writeBlock(ar, opt.spotFunction);
    ar << opt.frequency << opt.angle << opt.colorantIndex;
    return ar;
}

AArchive& operator>>(AArchive& ar, AColorOpt& opt)
{
    recio::readBlock(ar, opt.spotFunction);
    ar >> opt.frequency >> opt.angle >> opt.colorantIndex;
    return ar;
}

AScreenOpt::AScreenOpt()
{
    static constexpr float kAngles[8] = {105, 75, 90, 45, 105, 75, 45, 45};
    // Slots 6 and 7 are crossed: slot 6 gets colorant 7 and slot 7 gets colorant 6. Slots 8 to 11
    // keep 45 degrees and index 0.
    static constexpr int32_t kIndexes[8] = {0, 1, 2, 3, 4, 5, 7, 6};
    for (int i = 0; i < 8; ++i) {
        colorOpts[i].angle = kAngles[i];
        colorOpts[i].colorantIndex = kIndexes[i];
    }
}

bool AScreenOpt::operator!=(const AScreenOpt& other) const
{
    if (screenFlags != other.screenFlags)
        return true;
    for (int i = 0; i < kSlots; ++i)
        if (colorOpts[i] != other.colorOpts[i])
            return true;
    return false;
}

void AScreenOpt::readFrom(AArchive& ar, int printRecordVersion)
{
    ar >> screenFlags;
    // A version 1 block is 2 + 4 * 140 = 562 bytes, others 1682; reading 12 slots from it would
    // eat the data that follows.
    const int slots = printRecordVersion == 1 ? 4 : kSlots;
    for (int i = 0; i < slots; ++i)
        ar >> colorOpts[i];
}

AArchive& operator<<(AArchive& ar, const AScreenOpt& opt)
{
    ar << opt.screenFlags;
    for (const AColorOpt& slot : opt.colorOpts)
        ar << slot;
    return ar;
}

AArchive& operator>>(AArchive& ar, AScreenOpt& opt)
{
    opt.readFrom(ar, 4);
    return ar;
}
