// The colour value exchanged with the colour engine: a format code, a number of colours and the
// channel bytes of every colour, one colour after the other.
//
// Format codes: 1 RGB (red, green, blue bytes), 2 CMYK (cyan, magenta, yellow, black bytes,
// 255 = full ink), 3 grey (one byte), 4 Lab (L scaled 0..100 -> 0..255, a and b offset by 128),
// 11 a one-byte gamut flag, 43 XYZ (three little-endian 16-bit values, 0x8000 = 1.0).
// The buffer belongs to whoever allocated it (new[]); freeData releases it.
#pragma once

#include <cstdint>

struct ACMSColorValue {
    uint16_t format = 0;
    uint32_t count = 0;
    uint8_t* data = nullptr;

    void freeData()
    {
        delete[] data;
        data = nullptr;
    }
};
