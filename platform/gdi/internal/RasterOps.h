// The truth tables of the mix modes and the ternary raster operations, applied bitwise on pixel
// values (24 significant bits).
#pragma once

#include <cstdint>

namespace gdi
{

// Binary mix mode (R2_BLACK .. R2_WHITE) of pen p over destination d.
inline uint32_t rop2(int mode, uint32_t p, uint32_t d)
{
    const unsigned code = unsigned(mode - 1) & 15u;
    uint32_t r = 0;
    for (unsigned i = 0; i < 4; ++i)
        if (code & (1u << i))
            r |= ((i & 2) ? p : ~p) & ((i & 1) ? d : ~d);
    return r & 0xFFFFFFu;
}

// Ternary operation (the byte at bits 16..23 of a raster-operation code) of pattern p, source s
// and destination d.
inline uint32_t rop3(unsigned code, uint32_t p, uint32_t s, uint32_t d)
{
    uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i)
        if (code & (1u << i))
            r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r & 0xFFFFFFu;
}

// Whether a ternary operation reads its source, and its pattern.
inline bool rop3UsesSource(unsigned code)
{
    return (((code >> 2) ^ code) & 0x33u) != 0;
}

} // namespace gdi
