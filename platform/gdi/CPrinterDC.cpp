/*
 * Writes drawings to a PDF or PostScript file through a cairo surface that this class owns and the
 * base context draws on. CreatePrinterDC opens and attaches the surface, EndPage closes each page,
 * and EndDoc completes the file and frees the object for another document. Sizes are kept in
 * device pixels, while the surface is measured in points.
 */
#include "gdi/CPrinterDC.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>

#include <cmath>

CPrinterDC::~CPrinterDC()
{
    // A document left without EndDoc is finished here; the base context lets go of the surface
    // before it is destroyed.
    if (m_surface) {
        DeleteDC();
        cairo_surface_finish(m_surface);
        cairo_surface_destroy(m_surface);
    }
}

int CPrinterDC::CreatePrinterDC(const std::string& path, Format format, double widthInches,
                                double heightInches, int dpi)
{
    // The negated comparisons refuse NaN too.
    if (m_surface || !(widthInches > 0) || !(heightInches > 0) || dpi <= 0 || widthInches > 1000 ||
        heightInches > 1000)
        return 0;
    const double wpt = widthInches * 72.0, hpt = heightInches * 72.0;
    cairo_surface_t* s = format == kPDF ? cairo_pdf_surface_create(path.c_str(), wpt, hpt)
                                        : cairo_ps_surface_create(path.c_str(), wpt, hpt);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        // Cairo returns an error surface rather than null, and it still has to be destroyed.
        cairo_surface_destroy(s);
        return 0;
    }
    m_surface = s;
    // For example, 8.5 inches at 300 dpi is 2550 pixels here and 612 points above.
    m_paperWidth = m_printableWidth = int(std::lround(widthInches * dpi));
    m_paperHeight = m_printableHeight = int(std::lround(heightInches * dpi));
    m_dpiValue = dpi;
    m_offsetX = m_offsetY = 0;
    attachVector(s, m_paperWidth, m_paperHeight, dpi, kPrinter);
    return 1;
}

int CPrinterDC::SetPrintableArea(int offsetX, int offsetY, int width, int height)
{
    // Subtracting from the paper size avoids the overflow that offset plus width could cause.
    if (!m_surface || offsetX < 0 || offsetY < 0 || width <= 0 || height <= 0 ||
        offsetX > m_paperWidth - width || offsetY > m_paperHeight - height)
        return 0;
    m_offsetX = offsetX;
    m_offsetY = offsetY;
    m_printableWidth = width;
    m_printableHeight = height;
    // The surface is addressed in points: the offset moves every drawing, whatever its matrix.
    cairo_surface_set_device_offset(m_surface, offsetX * 72.0 / m_dpiValue, offsetY * 72.0 / m_dpiValue);
    return 1;
}

int CPrinterDC::GetDeviceCaps(int index) const
{
    if (!m_surface)
        return CDC::GetDeviceCaps(index);
    switch (index) {
    case HORZRES:
        return m_printableWidth;
    case VERTRES:
        return m_printableHeight;
    case PHYSICALWIDTH:
        return m_paperWidth;
    case PHYSICALHEIGHT:
        return m_paperHeight;
    case PHYSICALOFFSETX:
        return m_offsetX;
    case PHYSICALOFFSETY:
        return m_offsetY;
    default:
        return CDC::GetDeviceCaps(index);
    }
}

int CPrinterDC::StartDoc()
{
    return m_surface ? 1 : 0;
}
int CPrinterDC::StartPage()
{
    return m_surface ? 1 : 0;
}

int CPrinterDC::EndPage()
{
    if (!m_surface)
        return 0;
    cairo_surface_show_page(m_surface);
    return 1;
}

int CPrinterDC::EndDoc()
{
    if (!m_surface)
        return 0;
    DeleteDC();
    cairo_surface_finish(m_surface);
    // Finishing flushes the output, so write errors show in the status only now, and it must be
    // read before the destroy.
    const int ok = cairo_surface_status(m_surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(m_surface);
    m_surface = nullptr;
    return ok;
}
