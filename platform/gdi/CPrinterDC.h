// A printer context: pages of a PDF or PostScript file written through cairo, addressed in device
// pixels at the printer's resolution. Plain copies of raster sources are the only block transfers
// it takes (its raster capabilities are 0).
//
// Like a real printer's, the device origin may be the corner of a printable area inside the
// paper (SetPrintableArea): drawing at (0, 0) lands that far into the page, HORZRES and VERTRES
// give the printable size, PHYSICALWIDTH/HEIGHT the paper and PHYSICALOFFSETX/Y the offsets.
#pragma once

#include "gdi/CDC.h"

#include <string>

class CPrinterDC : public CDC
{
  public:
    enum Format { kPDF, kPostScript };

    CPrinterDC() = default;
    ~CPrinterDC() override;

    // Opens the output file for pages of widthInches × heightInches at dpi pixels per inch.
    // 0 when the file cannot be made or the values are not positive.
    int CreatePrinterDC(const std::string& path, Format format, double widthInches, double heightInches,
                        int dpi);
    // The platform's document and page bracket. EndPage finishes the present page; EndDoc writes
    // the file out. Each returns 1, 0 when no output is open.
    int StartDoc();
    int StartPage();
    int EndPage();
    int EndDoc();

    // The printable area in device pixels from the paper's top left corner; 0 when no output is
    // open or the area does not lie on the paper.
    int SetPrintableArea(int offsetX, int offsetY, int width, int height);
    int GetDeviceCaps(int index) const override;

  private:
    cairo_surface_t* m_surface = nullptr;
    int m_paperWidth = 0;
    int m_paperHeight = 0;
    int m_dpiValue = 0;
    int m_offsetX = 0;
    int m_offsetY = 0;
    int m_printableWidth = 0;
    int m_printableHeight = 0;
};
