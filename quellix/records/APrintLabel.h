// The label printed beside a job: which items it shows, on which side, and a free text.
#pragma once

#include <cstdint>

class AArchive;

class APrintLabel
{
  public:
    // Bits 1 to 11 (every item) and the left side.
    static constexpr uint32_t kDefaultFlags = 0x10FFE;

    APrintLabel();

    uint32_t labelFlags = kDefaultFlags;
    char labelText[256];
};

// 260 bytes: u32 labelFlags, raw(256) labelText.
AArchive& operator<<(AArchive& ar, const APrintLabel& label);
AArchive& operator>>(AArchive& ar, APrintLabel& label);
