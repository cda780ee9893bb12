// A font's glyph cache. An item holds one glyph: its outline as drawing objects (or none) and its
// advance width in em. The cache maps 16-bit character codes to the items it owns; it is
// consulted on every measurement and drawing, so a lookup is two array steps (a page of 256
// codes, then the code in the page), pages made when a code of theirs is first stored.
#pragma once

#include "vxutil/ARoot.h"

#include <array>
#include <cstdint>
#include <memory>

class AObject;
class AObList;
class AResult;

class AFontCacheItem : public ARoot
{
    VX_DECLARE_CLASSNAME(AFontCacheItem)
  public:
    AFontCacheItem();
    AFontCacheItem(const AFontCacheItem&) = delete;
    AFontCacheItem& operator=(const AFontCacheItem&) = delete;
    ~AFontCacheItem() override;

    // The outline (null when the glyph has none); the item owns it.
    AResult* GetPrimitive() const { return m_primitive.get(); }
    // Replace the outline's contents with the object, or with the list's objects (the list is
    // emptied); the old contents are deleted. A result is made when there is none.
    void SetPrimitive(AObject* object);
    void SetPrimitive(AObList& objects);
    double GetWidthRatio() const { return m_widthRatio; }
    void SetWidthRatio(double width) { m_widthRatio = width; }

    // Welds the outline's objects into one shape with the geometry engine (a compound when the
    // weld gives several); the first old object's result flag goes over and the glyph flag is
    // set. When the weld gives nothing the outline stays as it is.
    void LegitimizePrimitive();

  private:
    void clearPrimitive();

    std::unique_ptr<AResult> m_primitive;
    double m_widthRatio = 0.0;
};

class AFontCache
{
  public:
    AFontCache();
    AFontCache(const AFontCache&) = delete;
    AFontCache& operator=(const AFontCache&) = delete;
    ~AFontCache();

    // Stores the item under the code (an item already there is deleted); the cache owns it.
    void SetAt(uint16_t code, AFontCacheItem* item);
    // Deletes and removes the code's item.
    void RemoveKey(uint16_t code);
    // The code's item, or null.
    AFontCacheItem* GetFontCacheItem(uint16_t code) const
    {
        const Page* page = m_pages[code >> 8].get();
        return page ? (*page)[code & 0xFF].get() : nullptr;
    }
    void RemoveAll();
    int GetCount() const { return m_count; }

  private:
    using Page = std::array<std::unique_ptr<AFontCacheItem>, 256>;
    std::array<std::unique_ptr<Page>, 256> m_pages;
    int m_count = 0;
};
