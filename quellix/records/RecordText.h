// Fixed character blocks of the production records: texts that fill a block of N bytes, usually
// ending with a NUL but not always (a stream may hold a block full to the brim). Every use of such
// a text goes through these helpers so that nothing reads past the block.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// The text of a fixed character block: up to the first NUL, never past the block.
template <std::size_t N> inline std::string_view vxBlockText(const char (&block)[N])
{
    const void* nul = std::memchr(block, 0, N);
    return std::string_view(block, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - block) : N);
}

// Bounded string copy into a fixed block: copies up to N characters, stopping at the source's
// first NUL, and zero-fills the rest of the block.
template <std::size_t N> inline void vxBlockCopy(char (&dst)[N], const char (&src)[N])
{
    std::string_view text = vxBlockText(src);
    std::memcpy(dst, text.data(), text.size());
    std::memset(dst + text.size(), 0, N - text.size());
}

// Sets a fixed block from a text, truncated to the block, zero-filled after it.
template <std::size_t N> inline void vxBlockSet(char (&dst)[N], std::string_view text)
{
    std::size_t n = text.size() < N ? text.size() : N;
    std::memcpy(dst, text.data(), n);
    std::memset(dst + n, 0, N - n);
}

// Compares the texts of two blocks (bounded).
template <std::size_t N> inline bool vxBlockTextEqual(const char (&a)[N], const char (&b)[N])
{
    return vxBlockText(a) == vxBlockText(b);
}
