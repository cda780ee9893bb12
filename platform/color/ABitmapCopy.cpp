/*
 * Copies pixels into 8-bit RGB, either byte for byte or by conversion. The conversion goes through
 * a transform of the colour engine when the record's flags ask for it, and otherwise uses plain
 * arithmetic on each pixel.
 */
#include "color/ABitmapCopy.h"

#include "color/AColorEngine.h"
#include "color/Orbecka.h"

#include <algorithm>
#include <cstring>

long BI_CopyBmp(const uint8_t* rgbIn, uint8_t* rgbOut, size_t count)
{
    std::memcpy(rgbOut, rgbIn, count * 3);
    return 10;
}

long BI_CopyBmpToRGBTrueColor(const uint8_t* in, int channels, uint8_t* out, size_t count,
                              const ICCProfile* record)
{
    if (channels != 1 && channels != 3 && channels != 4)
        return -1;
    if (record && (record->flags & (kQ27ColorManage | kQ27SimulatePrinter))) {
        AColorTransformSpec spec;
        if (record->inputProfile)
            spec.source = *record->inputProfile;
        if (record->monitorProfile)
            spec.destination = *record->monitorProfile;
        spec.inFormat = channels == 4 ? kQ27FormatCMYK : channels == 1 ? kQ27FormatGray : kQ27FormatRGB;
        spec.outFormat = kQ27FormatRGB;
        spec.intent = record->intent;
        // CMYK without an input profile drops to the plain rule below, because the engine has no
        // built-in CMYK profile and would return null.
        if (channels != 4 || !spec.source.IsEmpty()) {
            auto transform = AColorEngine::getTransform(spec);
            if (!transform)
                return -1;
            transform->convert(in, out, count);
            return 10;
        }
    }
    for (size_t i = 0; i < count; ++i, in += channels, out += 3) {
        if (channels == 3) {
            std::memcpy(out, in, 3);
        } else if (channels == 1) {
            out[0] = out[1] = out[2] = in[0];
        } else {
            // Ink 200 with black 100 gives 255 - 300 = -45, held at 0; without the clamp the cast
            // would wrap it to 211.
            out[0] = uint8_t(std::max(0, 255 - in[0] - in[3]));
            out[1] = uint8_t(std::max(0, 255 - in[1] - in[3]));
            out[2] = uint8_t(std::max(0, 255 - in[2] - in[3]));
        }
    }
    return 10;
}
