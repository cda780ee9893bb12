// Identifiers of the strings in the tables the figures library registers; the numbers are shared
// with the translated string tables.
#pragma once

enum EFigureStringId : unsigned {
    IDS_INTENT_DEFAULT = 2091, // "Color Setting Default"
    // The rendering intent names, in intent order.
    IDS_INTENT_PERCEPTUAL = 11617,
    IDS_INTENT_RELATIVE = 11618,
    IDS_INTENT_SATURATION = 11619,
    IDS_INTENT_ABSOLUTE = 11620,
    IDS_INTENT_SPOT = 11621,
};
