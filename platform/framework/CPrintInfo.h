// Printing: the printer the framework prints on and the state of one print job.
//
// The printers are configured per process (APrinterSetup::setPrinters or setCurrent; tests and
// hosts set them): each has a name, an output file and format, the paper size, the resolution and
// the printable area's offsets; one of them is the default. The print dialog lists them and the
// printer chosen there prints the job (print setup makes it the default). The
// print loop draws each page onto a printer context of the paper at that resolution; the page's
// drawing rectangle (m_rectDraw) is the printable area in device pixels, and the context's origin
// is moved by the offsets so (0, 0) is the printable area's corner, as on a real printer.
#pragma once

#include "gdi/CPrinterDC.h"
#include "ui/window/CGeometry.h"
#include "win/WinTypes.h"

#include <string>
#include <vector>

struct APrinterSetup {
    std::string name;       // as the print dialog lists it; empty: the output file's name
    std::string outputPath; // where the pages are written; empty: not a usable printer
    CPrinterDC::Format format = CPrinterDC::kPDF;
    double paperWidthInches = 8.5;
    double paperHeightInches = 11.0;
    int dpi = 300;
    int offsetX = 0; // the printable area's corner on the paper, in device pixels
    int offsetY = 0;
    int printableWidth = 0; // the printable area's size in device pixels; 0: up to the paper's edge
    int printableHeight = 0;
    std::string queue;       // a CUPS destination: the pages go to a temporary file, then to it
    bool askForFile = false; // the output file is asked for when printing (the PDF printer)

    // The process's default printer (thread-safe copies); an unconfigured setup when there is none.
    static APrinterSetup current();
    // Makes `setup` the process's only printer.
    static void setCurrent(const APrinterSetup& setup);
    // The process's printers, and the index of the default one (-1 without printers).
    static std::vector<APrinterSetup> printers(int* defaultIndex = nullptr);
    // Sets the printers; `defaultIndex` is clamped into the list.
    static void setPrinters(const std::vector<APrinterSetup>& printers, int defaultIndex = 0);
    // Makes the printer at `index` the default; FALSE for an index outside the list.
    static BOOL setDefaultPrinter(int index);

    // The name to show: `name`, else the output file's name, else "No printer".
    std::string displayName() const;
    // An output file (or a queue, or a file to ask for), a resolution and a paper size.
    bool usable() const;

    int paperWidthPixels() const { return static_cast<int>(paperWidthInches * dpi + 0.5); }
    int paperHeightPixels() const { return static_cast<int>(paperHeightInches * dpi + 0.5); }
    // The printable rectangle relative to its own corner.
    CRect printableRect() const;
};

class CPrintInfo
{
  public:
    CPrintInfo() = default;

    APrinterSetup m_printer; // filled by DoPreparePrinting: the chosen printer
    BOOL m_bPreview = FALSE;
    BOOL m_bDirect = FALSE;  // print on the default printer without the print dialog
    UINT m_nCopies = 1;      // chosen in the print dialog
    BOOL m_bCollate = FALSE; // copies as whole documents rather than each page repeated
    BOOL m_bContinuePrinting = TRUE;
    UINT m_nCurPage = 1;
    UINT m_nNumPreviewPages = 1;
    CRect m_rectDraw; // the page's drawing area, device units
    LPVOID m_lpUserData = nullptr;

    void SetMaxPage(UINT page) { m_nMaxPage = page; }
    UINT GetMinPage() const { return m_nMinPage; }
    UINT GetMaxPage() const { return m_nMaxPage; }
    UINT GetFromPage() const { return m_nFromPage ? m_nFromPage : m_nMinPage; }
    UINT GetToPage() const { return m_nToPage ? m_nToPage : m_nMaxPage; }
    void SetFromPage(UINT page) { m_nFromPage = page; }
    void SetToPage(UINT page) { m_nToPage = page; }

  private:
    UINT m_nMinPage = 1;
    UINT m_nMaxPage = 0xFFFF;
    UINT m_nFromPage = 0;
    UINT m_nToPage = 0;
};
