/*
 * Builds, compares and streams RIP options, whose layout depends on a version the enclosing record
 * hands in. One reader covers the old and new forms: below 3 it converts a separate screening
 * block into the slots, from 3 it reads the slots themselves, and from 4 a colour list follows.
 * The writer produces only the newest form, so it must stay in step with the path readFrom takes
 * for version 4.
 */
#include "quellix/records/ARipOpt.h"

#include "quellix/records/AColorOpt.h"
#include "quellix/records/ARecordDefaults.h"
#include "quellix/records/RecordArchive.h"

ARipOpt::ARipOpt() : cmykProfile("High end Swop.icm"), rgbProfile("ITU-R_BT.709D65Gamma2.2sRGB.icm")
{
    // Only this one bit is taken from the preferences; their other flags are ignored. It affects
    // new options, since reading replaces ripFlags as a whole.
    if (auto defaults = vxRecordDefaults(); defaults && (defaults->ripFlags & kRipFlagPassToRip))
        ripFlags |= kRipFlagPassToRip;

    // Slots 0 to 7 as the old screening block; 8 to 11 plain; 12 and 13 screen their own index.
    const AScreenOpt screen;
    // Only angle and index come from the old block; frequency and spot function keep the
    // ANewColorOpt defaults.
    for (int i = 0; i < AScreenOpt::kSlots; ++i) {
        colorOpts[i].angle = screen.colorOpts[i].angle;
        colorOpts[i].colorantIndex = screen.colorOpts[i].colorantIndex;
    }
    // A default ANewColorOpt has index 0, so without these two lines both slots would refer to
    // colorant 0.
    colorOpts[12].colorantIndex = 12;
    colorOpts[13].colorantIndex = 13;
}

// Slots and list entries are compared by ANewColorOpt, which leaves out optionText, so options
// that differ only there count as equal.
bool ARipOpt::operator!=(const ARipOpt& other) const
{
    if (extraOption != other.extraOption || ditherType != other.ditherType ||
        renderingIntent != other.renderingIntent || ripFlags != other.ripFlags)
        return true;
    if (cmykProfile != other.cmykProfile || rgbProfile != other.rgbProfile ||
        grayProfile != other.grayProfile || outputProfile != other.outputProfile ||
        densityCurve != other.densityCurve)
        return true;
    if (colorCalibration != other.colorCalibration || colorMode != other.colorMode ||
        vectorIntent != other.vectorIntent || screenFlags != other.screenFlags)
        return true;
    for (int i = 0; i < kSlots; ++i)
        if (colorOpts[i] != other.colorOpts[i])
            return true;
    // The sizes must match before the loop below may use one index for both lists.
    if (listColorMode != other.listColorMode || colorList.size() != other.colorList.size())
        return true;
    for (std::size_t i = 0; i < colorList.size(); ++i)
        if (colorList[i] != other.colorList[i])
            return true;
    return adjustValue1 != other.adjustValue1 || adjustValue2 != other.adjustValue2 ||
           cmykPageOnly != other.cmykPageOnly;
}

// Clears the two overall values and the adjustments in the list; colorAdjust in the fixed slots
// stays as it is.
void ARipOpt::resetColorAdjustInfo()
{
    adjustValue1 = 0.0;
    adjustValue2 = 0.0;
    for (ANewColorOpt& entry : colorList)
        entry.colorAdjust = 0.0;
}

// Fields that version v lacks keep what the object held, so reading into a new object leaves
// defaults there. For v = 2 the order is the three leading values, the old screening, profiles and
// calibration, colorMode, then one adjustment per old slot.
void ARipOpt::readFrom(AArchive& ar, int v)
{
    ar >> ditherType >> renderingIntent >> ripFlags;
    if (v < 3) {
        // Old screening: taken over slot by slot into the current form.
        AScreenOpt screen;
        screen.readFrom(ar, v);
        screenFlags = screen.screenFlags;
        for (int i = 0; i < AScreenOpt::kSlots; ++i) {
            // Copies the full buffer, bytes after the NUL included; the source array must be at
            // least as large as the slot's.
            std::memcpy(colorOpts[i].spotFunction, screen.colorOpts[i].spotFunction,
                        sizeof colorOpts[i].spotFunction);
            colorOpts[i].angle = screen.colorOpts[i].angle;
            colorOpts[i].frequency = screen.colorOpts[i].frequency;
            colorOpts[i].colorantIndex = screen.colorOpts[i].colorantIndex;
        }
    }
    ar >> cmykProfile >> rgbProfile >> grayProfile >> outputProfile >> densityCurve >> colorCalibration;
    if (v > 1)
        ar >> colorMode;
    // Only version 2 stores the adjustments as a separate run; from 3 on each slot brings its own.
    if (v == 2)
        for (int i = 0; i < AScreenOpt::kSlots; ++i)
            ar >> colorOpts[i].colorAdjust;
    if (v > 2) {
        ar >> extraOption >> vectorIntent >> screenFlags;
        // Each slot starts with its own version number, so its length does not depend on v.
        for (ANewColorOpt& slot : colorOpts)
            ar >> slot;
    }
    if (v >= 4) {
        int32_t count = 0;
        ar >> listColorMode >> count;
        // Emptied before the count is looked at, so a stored empty list also removes the old
        // entries.
        colorList.clear();
        if (count > 0) {
            // A count of 0 or less means an empty list; a positive one must fit in the stream.
            recio::checkCount(ar, count, ANewColorOpt::kSizeV1);
            // Sized first and read in place: no entry is copied once it holds what the stream gave,
            // so every raw block keeps all its bytes, those after the NUL included.
            std::vector<ANewColorOpt> list(static_cast<std::size_t>(count));
            for (ANewColorOpt& entry : list)
                ar >> entry;
            colorList = std::move(list);
        }
        // Outside the count test, because these three follow an empty list as well.
        ar >> adjustValue1 >> adjustValue2 >> cmykPageOnly;
    }
}

AArchive& operator<<(AArchive& ar, const ARipOpt& opt)
{
    ar << opt.ditherType << opt.renderingIntent << opt.ripFlags;
    ar << opt.cmykProfile << opt.rgbProfile << opt.grayProfile << opt.outputProfile << opt.densityCurve;
    ar << opt.colorCalibration << opt.colorMode << opt.extraOption << opt.vectorIntent << opt.screenFlags;
    for (const ANewColorOpt& slot : opt.colorOpts)
        ar << slot;
    ar << opt.listColorMode << static_cast<uint32_t>(opt.colorList.size());
    for (const ANewColorOpt& entry : opt.colorList)
        ar << entry;
    ar << opt.adjustValue1 << opt.adjustValue2 << opt.cmykPageOnly;
    return ar;
}

AArchive& operator>>(AArchive& ar, ARipOpt& opt)
{
    // Nothing in the stream tells the version, so the current one is assumed. Options inside an
    // older record have to be read through readFrom with that record's version.
    opt.readFrom(ar, ARipOpt::kCurrentVersion);
    return ar;
}
