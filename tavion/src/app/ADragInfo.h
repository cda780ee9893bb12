// What a drag over a view hands the tools: the view under the pointer, where the drop would land
// (drawing units), the keys held (0x2 Shift, 0x4 Ctrl; 0 for a drop) and the dragged data, with
// readers of the data's counted payloads. A plain value: copies share the view and the data.
#pragma once

#include "vxutil/AFPoint.h"

#include <cstdint>
#include <vector>

class ADocView;
class COleDataObject;

class ADragInfo
{
  public:
    ADragInfo() = default;
    ADragInfo(ADocView* view, const AFPoint& position, unsigned flags, COleDataObject* data)
        : m_view(view), m_position(position), m_keyState(flags), m_data(data)
    {
    }
    // Without view and data.
    ADragInfo(const AFPoint& position, unsigned flags) : m_position(position), m_keyState(flags) {}

    ADocView* getView() const { return m_view; }
    const AFPoint& getDropPosition() const { return m_position; }
    unsigned getKeyState() const { return m_keyState; }
    COleDataObject* getData() const { return m_data; }

    // The number of formats offered, "Source" not counted; 0 without data.
    int countItems() const;
    // The byte count of a counted payload (u32 count, then the bytes); 0 when the format is
    // absent or its count runs past its bytes. The index is not used.
    int getDataSize(unsigned format, int index) const;
    // The item list (an AObList of AReferItem*) that the payload's token names in this process;
    // null for data of another process, a token no live drag source holds, or another format.
    void* getDataAsPtr(unsigned format, int index) const;
    // The payload's bytes after the count, valid until the next call on this value or its end;
    // null when getDataSize is 0.
    void* getDataBuffer(unsigned format, int index) const;

  private:
    ADocView* m_view = nullptr;
    AFPoint m_position;
    unsigned m_keyState = 0;
    COleDataObject* m_data = nullptr;
    mutable std::vector<std::uint8_t> m_buffer;
};
