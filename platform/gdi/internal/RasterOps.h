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

// The ternary operation over `count` colour pixels: to[i] = rop3(code, p, from[i], to[i]), made
// opaque (alpha byte 0xFF); `from` may be null for an operation that does not read its source.
// The operations of the feedback and mask paths have loops of their own; the rest go through
// rop3 pixel by pixel.
inline void rop3Row(unsigned code, uint32_t p, const uint32_t* from, uint32_t* to, int count)
{
    constexpr uint32_t kOpaque = 0xFF000000u;
    switch (from ? code : 0x100u) {
    case 0x99: // DSxn
        for (int i = 0; i < count; ++i)
            to[i] = kOpaque | ~(from[i] ^ to[i]);
        return;
    case 0x66: // DSx
        for (int i = 0; i < count; ++i)
            to[i] = kOpaque | (from[i] ^ to[i]);
        return;
    case 0x88: // DSa
        for (int i = 0; i < count; ++i)
            to[i] = kOpaque | (from[i] & to[i]);
        return;
    case 0xEE: // DSo
        for (int i = 0; i < count; ++i)
            to[i] = kOpaque | from[i] | to[i];
        return;
    case 0xCC: // S
        for (int i = 0; i < count; ++i)
            to[i] = kOpaque | from[i];
        return;
    default:
        for (int i = 0; i < count; ++i)
            to[i] = kOpaque | rop3(code, p, from ? from[i] & 0xFFFFFFu : 0u, to[i] & 0xFFFFFFu);
        return;
    }
}

// Whether a ternary operation reads its source, and its pattern.
inline bool rop3UsesSource(unsigned code)
{
    return (((code >> 2) ^ code) & 0x33u) != 0;
}

} // namespace gdi
