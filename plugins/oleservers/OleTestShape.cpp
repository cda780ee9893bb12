/*
 * Implements an embeddable object that paints itself as a filled ellipse, created through one
 * exported factory function. Colour, width and height are its whole state: InitNew or Load sets
 * them, DoVerb changes them, and Save writes them out in the 12-byte layout that Load expects.
 */
#include "plugins/oleservers/OleTestShape.h"

#include "gdi/CDC.h"
#include "gdi/CGdiObject.h"
#include "vxutil/AComPtr.h"

#include <cstring>

namespace
{

const char* const kShapeStream = "Shape";

class ATestShape : public COleServerObject
{
  public:
    BOOL InitNew(IStorage*) override
    {
        m_color = RGB(255, 0, 0);
        m_cx = 5080;
        m_cy = 2540;
        return TRUE;
    }

    BOOL Load(IStorage* storage) override
    {
        AComPtr<IStream> stream;
        if (!storage || FAILED(storage->OpenStream(kShapeStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                                   stream.put())))
            return FALSE;
        uint8_t bytes[12];
        ULONG read = 0;
        // A short read fails before any field is touched, so a truncated stream leaves the object
        // as it was.
        if (FAILED(stream->Read(bytes, sizeof bytes, &read)) || read != sizeof bytes)
            return FALSE;
        std::memcpy(&m_color, bytes, 4);
        std::memcpy(&m_cx, bytes + 4, 4);
        std::memcpy(&m_cy, bytes + 8, 4);
        // Any colour value is accepted, but a zero or negative extent fails the load.
        return m_cx > 0 && m_cy > 0;
    }

    BOOL Save(IStorage* storage) override
    {
        if (!storage)
            return FALSE;
        uint8_t bytes[12];
        std::memcpy(bytes, &m_color, 4);
        std::memcpy(bytes + 4, &m_cx, 4);
        std::memcpy(bytes + 8, &m_cy, 4);
        // The result is ignored because a first save has no such element to remove.
        storage->DestroyElement(kShapeStream);
        AComPtr<IStream> stream;
        if (FAILED(storage->CreateStream(kShapeStream, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                         0, stream.put())))
            return FALSE;
        ULONG written = 0;
        return SUCCEEDED(stream->Write(bytes, sizeof bytes, &written)) && written == sizeof bytes;
    }

    BOOL GetExtent(SIZE* himetric) override
    {
        himetric->cx = m_cx;
        himetric->cy = m_cy;
        return TRUE;
    }

    void Draw(CDC* dc, const ARect& rect) override
    {
        CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
        CBrush brush(m_color);
        CPen* oldPen = dc->SelectObject(&pen);
        CBrush* oldBrush = dc->SelectObject(&brush);
        dc->Ellipse(rect.left, rect.top, rect.right, rect.bottom);
        // The old objects go back before pen and brush are destroyed at scope end, since a GDI
        // object must not be deleted while selected.
        dc->SelectObject(oldPen);
        dc->SelectObject(oldBrush);
    }

    BOOL DoVerb(LONG verb) override
    {
        if (verb == 1) {
            // A loaded colour outside the cycle falls through to red.
            m_color = m_color == RGB(255, 0, 0)
                          ? RGB(0, 255, 0)
                          : (m_color == RGB(0, 255, 0) ? RGB(0, 0, 255) : RGB(255, 0, 0));
            NotifyChanged();
        } else if (verb == 2) {
            m_cx *= 2;
            m_cy *= 2;
            NotifyChanged();
        }
        // OLEIVERB_OPEN is -2, so -2, -1 and 0 succeed without changing anything, while -3 or 3
        // returns FALSE.
        return verb >= OLEIVERB_OPEN && verb <= 2;
    }

  private:
    COLORREF m_color = RGB(255, 0, 0);
    int32_t m_cx = 5080;
    int32_t m_cy = 2540;
};

} // namespace

extern "C" __attribute__((visibility("default"))) COleServerObject* VxOleCreateObject(const CLSID* clsid)
{
    // Each match yields a new object; a null or different CLSID yields null.
    return clsid && *clsid == CLSID_VxTestShape ? new ATestShape : nullptr;
}
