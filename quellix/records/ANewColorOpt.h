// Per-colorant screening and adjustment (ANewColorOpt) with the printer driver's description of
// the colorant (AColorModeEntry).
#pragma once

#include <cstdint>

class AArchive;

class AColorModeEntry
{
  public:
    AColorModeEntry();

    char colorantName[64];
    char keyName[64];
    int32_t isSpotColor = 0;
    int32_t enabled = 1;
    int32_t bitsPerColor = 1;
    uint32_t entryValue = 0;

    // Copies every field; the two names with a bounded 64-character copy.
    AColorModeEntry& operator=(const AColorModeEntry& other);
    AColorModeEntry(const AColorModeEntry& other);
    // A move keeps every byte of both names, those after the NUL included: containers move
    // entries when they grow or shift, and such a move must not change what is later stored.
    AColorModeEntry(AColorModeEntry&& other) noexcept;
    AColorModeEntry& operator=(AColorModeEntry&& other) noexcept;

    // Compares both names, bitsPerColor, isSpotColor, enabled and entryValue.
    bool operator!=(const AColorModeEntry& other) const;
    bool operator==(const AColorModeEntry& other) const { return !(*this != other); }
};

// 144 bytes: raw(64) colorantName, raw(64) keyName, i32 bitsPerColor, i32 isSpotColor,
// i32 enabled, u32 entryValue.
AArchive& operator<<(AArchive& ar, const AColorModeEntry& entry);
AArchive& operator>>(AArchive& ar, AColorModeEntry& entry);

class ANewColorOpt
{
  public:
    static constexpr int32_t kVersion = 2;
    static constexpr int kSizeV1 = 284; // a version-1 record ends after optionText
    static constexpr int kSizeV2 = 428;

    ANewColorOpt();

    char spotFunction[128];
    float frequency = 55.0f;
    float angle = 45.0f;
    int32_t colorantIndex = 0;
    double colorAdjust = 0.0;
    int32_t optionValue = 0;
    int32_t version = kVersion;
    char optionText[128];
    AColorModeEntry colorModeEntry;

    // Compares everything except optionText.
    bool operator!=(const ANewColorOpt& other) const;
    bool operator==(const ANewColorOpt& other) const { return !(*this != other); }
};

// Writes the version-2 layout (428 bytes). Reading takes the colour-mode entry only from a
// record stored with version 2 or later; afterwards version is 2. Any stored version reads: below
// 2 the shorter layout, from 2 on the full one.
AArchive& operator<<(AArchive& ar, const ANewColorOpt& opt);
AArchive& operator>>(AArchive& ar, ANewColorOpt& opt);
