// Kern pairs of one font: a table of (first, second, amount) in insertion order. Lookups answer the
// first pair in table order that matches; they go through an index (pair -> first position), so a
// lookup costs the same for ten pairs or ten thousand. A table made with useFontPairs starts with
// the font's own pairs and asks the font for a pair it does not hold.
//
// A table whose font is not installed keeps the font's family and style names, so that the
// kerning of that font is written back where it was read from.
#pragma once

#include "vxutil/ARoot.h"
#include "vxutil/AString.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class AFont;

// One kern pair; amount in em (0.001 is one thousandth of the em).
struct KerningPair {
    uint16_t first = 0;
    uint16_t second = 0;
    double amount = 0.0;
};

class AFontKerning : public ARoot
{
    VX_DECLARE_PERSISTENT(AFontKerning)
  public:
    // No font, no pairs, the font's pairs asked on a miss.
    AFontKerning();
    // A table for font; with useFontPairs it starts with the font's own pairs.
    AFontKerning(AFont* font, int useFontPairs);
    AFontKerning(const AFontKerning&) = delete;
    AFontKerning& operator=(const AFontKerning&) = delete;
    ~AFontKerning() override;

    AFont* getFont() const { return m_font; }
    void setFont(AFont* font);
    int getUseFontPairs() const { return m_useFontPairs; }
    // The font's names: those of the font when there is one, else (or when the font only stands
    // in) the names kept from storage.
    AString getFamilyName() const;
    AString getStyleName() const;
    // Names kept for a table whose font is not installed.
    void setNames(const AString& family, const AString& style);
    // An installed font stands in for the table's missing one: lookups by font find the table
    // under it, while the names (and so what is stored) stay those of the missing font.
    void setSubstitute(AFont* font);
    bool isSubstituted() const { return m_substituted; }

    // The first matching pair's amount; on a miss 0, or the font's answer with useFontPairs.
    double GetKerning(uint16_t first, uint16_t second) const;
    // 1 and the amount when the table holds the pair; never asks the font.
    int GetCustomKerning(uint16_t first, uint16_t second, double* amount) const;
    // The first matching pair, or null.
    KerningPair* FindKernPair(uint16_t first, uint16_t second);
    // Changes the first matching pair, else appends the pair.
    void SetKerning(uint16_t first, uint16_t second, double amount);
    // Appends without looking for the pair.
    void AddKerning(uint16_t first, uint16_t second, double amount);
    // Removes the first matching pair (order kept); nothing when absent.
    void DeleteKerning(uint16_t first, uint16_t second);

    // The table becomes the font's own pairs (nothing without a font); the number of pairs.
    int GetDefaultKerningPairs();

    int GetCount() const { return static_cast<int>(m_pairs.size()); }
    const std::vector<KerningPair>& getPairs() const { return m_pairs; }

    int deepCopy(const ARoot& src) override;
    // Tag 1 the font's family and style names, tag 2 the count and the pairs.
    int vextoSerialize(AArchive& ar) override;

  private:
    static uint32_t key(uint16_t first, uint16_t second) { return (uint32_t(first) << 16) | second; }
    void rebuildIndex();

    AFont* m_font = nullptr;
    std::vector<KerningPair> m_pairs;
    int m_useFontPairs = 1;
    AString m_family;
    AString m_style;
    // m_font stands in for the font of the kept names.
    bool m_substituted = false;
    // Pair key -> position of its first pair in m_pairs.
    std::unordered_map<uint32_t, uint32_t> m_index;
};
