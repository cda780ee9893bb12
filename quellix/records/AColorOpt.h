// Old per-colorant screening (AColorOpt) and the old screening block (AScreenOpt). Both are still
// read from print records stored before the current screening form (ANewColorOpt) existed.
#pragma once

#include <cstdint>

class AArchive;

class AColorOpt
{
  public:
    AColorOpt();

    char spotFunction[128];
    float frequency = 55.0f;
    float angle = 45.0f;
    int32_t colorantIndex = 0;

    // Compares the spot function text, angle, frequency and colorant index.
    bool operator!=(const AColorOpt& other) const;
    bool operator==(const AColorOpt& other) const { return !(*this != other); }
};

// 140 bytes: raw(128) spotFunction, f32 frequency, f32 angle, i32 colorantIndex.
AArchive& operator<<(AArchive& ar, const AColorOpt& opt);
AArchive& operator>>(AArchive& ar, AColorOpt& opt);

class AScreenOpt
{
  public:
    static constexpr int kSlots = 12;

    AScreenOpt();

    int16_t screenFlags = 0;
    AColorOpt colorOpts[kSlots];

    bool operator!=(const AScreenOpt& other) const;
    bool operator==(const AScreenOpt& other) const { return !(*this != other); }

    // Reads the block as stored in a print record of the given version: version 1 holds only
    // slots 0 to 3 (the others keep their values), every other version all 12.
    void readFrom(AArchive& ar, int printRecordVersion);
};

// Writes i16 screenFlags and all 12 slots.
AArchive& operator<<(AArchive& ar, const AScreenOpt& opt);
// A standalone read takes the current layout (12 slots).
AArchive& operator>>(AArchive& ar, AScreenOpt& opt);
