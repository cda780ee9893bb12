// The printers of the desktop: the destinations of the CUPS server the process would print to
// (CUPS_SERVER, the client configuration, or the local scheduler), and always a PDF printer that
// writes a file the user names when printing. Page sizes and resolutions come from each
// destination's defaults; a job for a CUPS destination is written to a temporary PDF file and
// handed to the server.
#pragma once

#include "framework/CPrintInfo.h"

#include <string>
#include <vector>

namespace ASystemPrinters
{

// The name of the PDF printer.
inline constexpr const char* kPdfPrinterName = "Print to PDF";

// The PDF printer: Letter at 300 dpi, the file asked for when printing.
APrinterSetup pdfPrinter();
// The CUPS destinations, in the server's order; empty when no server answers within a few
// seconds (`error` then says why). `defaultIndex` gets the server's default one (-1 without).
std::vector<APrinterSetup> cupsDestinations(int* defaultIndex = nullptr, std::string* error = nullptr);
// Makes the CUPS destinations and the PDF printer the process's printers; the server's default
// destination is the default, else the PDF printer.
void load();
// Hands the PDF file `path` to the CUPS destination `queue` as one job named `title`, with
// `copies` copies. The job's id, 0 when the server refused it (`error` then says why).
int submit(const std::string& queue, const std::string& path, const std::string& title, int copies,
           std::string* error = nullptr);

} // namespace ASystemPrinters
