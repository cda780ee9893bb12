// A colour value in the platform's COLORREF form: 0x00BBGGRR.
#pragma once

#include <cstdint>

// Packs three 8-bit channels into one word with red lowest: AColor(1, 2, 3) holds 0x00030201. A
// raw value keeps its top byte, which the channel getters ignore but == compares, so equal
// channels alone do not make equal colours.
class AColor
{
  public:
    constexpr AColor() = default;
    constexpr explicit AColor(uint32_t colorRef) : m_ref(colorRef) {}
    constexpr AColor(uint8_t r, uint8_t g, uint8_t b)
        : m_ref(uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16))
    {
    }

    constexpr uint32_t getColorRef() const { return m_ref; }
    constexpr void setColorRef(uint32_t ref) { m_ref = ref; }
    constexpr uint8_t getRed() const { return uint8_t(m_ref & 0xFF); }
    constexpr uint8_t getGreen() const { return uint8_t((m_ref >> 8) & 0xFF); }
    constexpr uint8_t getBlue() const { return uint8_t((m_ref >> 16) & 0xFF); }

    friend constexpr bool operator==(const AColor&, const AColor&) = default;

  private:
    uint32_t m_ref = 0;
};
