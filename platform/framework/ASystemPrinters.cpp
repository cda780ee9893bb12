/*
 * Lists the destinations of the CUPS server as printer setups, adds the PDF printer, and sends
 * finished PDF files as jobs. Listing and submitting each open their own connection, which closes
 * itself when its owner goes out of scope. Failures come back as an empty list or job 0, with the
 * reason in the optional error string.
 */
#include "framework/ASystemPrinters.h"

#include <cups/cups.h>

#include <algorithm>
#include <memory>

namespace ASystemPrinters
{

namespace
{

constexpr int kConnectMs = 5000;

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

// A connection to the server this process prints to, bounded in time; null when none answers.
Http connectServer(std::string* error)
{
    // Nothing sets this flag, so the attempt ends by success, failure or the time limit.
    int cancel = 0;
    Http http(
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMs, &cancel));
    if (!http && error)
        *error = std::string("no print server at ") + cupsServer() + ": " + cupsLastErrorString();
    if (http)
        httpSetTimeout(http.get(), kConnectMs / 1000.0, nullptr, nullptr);
    return http;
}

// The destination's default media and resolution, where it names them.
void readDefaults(http_t* http, cups_dest_t* dest, APrinterSetup& setup)
{
    // The order matters: offsets are counted at the initial dpi, rescaled when a resolution is
    // found, and the far margins are then counted at the final dpi. A left margin of 635 (a
    // quarter inch) gives 75 pixels at 300 dpi and becomes 150 at 600.
    cups_dinfo_t* info = cupsCopyDestInfo(http, dest);
    if (!info)
        return;
    cups_size_t size{};
    // Sizes in hundredths of a millimetre.
    if (cupsGetDestMediaDefault(http, dest, info, 0, &size) && size.width > 0 && size.length > 0) {
        setup.paperWidthInches = size.width / 2540.0;
        setup.paperHeightInches = size.length / 2540.0;
        setup.offsetX = static_cast<int>(size.left / 2540.0 * setup.dpi + 0.5);
        setup.offsetY = static_cast<int>(size.top / 2540.0 * setup.dpi + 0.5);
    }
    // A destination without a default resolution falls back to the first one it supports.
    ipp_attribute_t* resolution = cupsFindDestDefault(http, dest, info, "printer-resolution");
    if (!resolution)
        resolution = cupsFindDestSupported(http, dest, info, "printer-resolution");
    if (resolution && ippGetValueTag(resolution) == IPP_TAG_RESOLUTION) {
        int y = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        const int x = ippGetResolution(resolution, 0, &y, &units);
        // Per-centimetre values are converted and rounded: 118 per cm gives 299.72, so 300 dpi.
        const int dpi = units == IPP_RES_PER_CM ? static_cast<int>(x * 2.54 + 0.5) : x;
        // A value outside this range is ignored and the setup keeps its dpi and offsets.
        if (dpi >= 72 && dpi <= 4800) {
            // The offsets were counted at the old resolution.
            setup.offsetX = setup.offsetX * dpi / setup.dpi;
            setup.offsetY = setup.offsetY * dpi / setup.dpi;
            setup.dpi = dpi;
        }
    }
    if (size.width > 0 && size.length > 0) {
        const int right = static_cast<int>(size.right / 2540.0 * setup.dpi + 0.5);
        const int bottom = static_cast<int>(size.bottom / 2540.0 * setup.dpi + 0.5);
        if (right > 0 || bottom > 0) {
            // Paper 5100 pixels wide with 150 on each side leaves 4800; the lower limit of 1 keeps
            // oversized margins from giving zero or less.
            setup.printableWidth = std::max(1, setup.paperWidthPixels() - setup.offsetX - right);
            setup.printableHeight = std::max(1, setup.paperHeightPixels() - setup.offsetY - bottom);
        }
    }
    cupsFreeDestInfo(info);
}

} // namespace

APrinterSetup pdfPrinter()
{
    APrinterSetup pdf;
    pdf.name = kPdfPrinterName;
    pdf.format = CPrinterDC::kPDF;
    pdf.askForFile = true;
    return pdf;
}

std::vector<APrinterSetup> cupsDestinations(int* defaultIndex, std::string* error)
{
    std::vector<APrinterSetup> found;
    if (defaultIndex)
        *defaultIndex = -1;
    Http http = connectServer(error);
    if (!http)
        return found;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(http.get(), &dests);
    // An empty list with a successful status just means no printers, so no error is set.
    if (count <= 0 && error && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        *error = cupsLastErrorString();
    for (int i = 0; i < count; ++i) {
        cups_dest_t* dest = &dests[i];
        if (dest->instance)
            continue; // the instances of a queue print on the queue itself
        APrinterSetup setup;
        setup.name = dest->name;
        setup.queue = dest->name;
        setup.format = CPrinterDC::kPDF;
        readDefaults(http.get(), dest, setup);
        // The index counts the kept entries, not i: with queue a, an instance of a, and default
        // queue b, b has i = 2 but index 1.
        if (dest->is_default && defaultIndex)
            *defaultIndex = static_cast<int>(found.size());
        found.push_back(setup);
    }
    cupsFreeDests(count, dests);
    return found;
}

void load()
{
    int defaultIndex = -1;
    std::vector<APrinterSetup> printers = cupsDestinations(&defaultIndex);
    // The PDF printer goes last, so size - 1 below finds it when the server names no default.
    printers.push_back(pdfPrinter());
    APrinterSetup::setPrinters(printers,
                               defaultIndex >= 0 ? defaultIndex : static_cast<int>(printers.size()) - 1);
}

int submit(const std::string& queue, const std::string& path, const std::string& title, int copies,
           std::string* error)
{
    Http http = connectServer(error);
    if (!http)
        return 0;
    cups_option_t* options = nullptr;
    int count = 0;
    // cupsAddOption may move the array and returns the new count, so both are carried from call to
    // call. Zero or negative copies become 1.
    count = cupsAddOption("copies", std::to_string(std::max(copies, 1)).c_str(), count, &options);
    count = cupsAddOption("document-format", "application/pdf", count, &options);
    const int job = cupsPrintFile2(http.get(), queue.c_str(), path.c_str(), title.c_str(), count, options);
    cupsFreeOptions(count, options);
    if (job <= 0 && error)
        *error = cupsLastErrorString();
    // Any result that is not a job id is reported as 0.
    return job > 0 ? job : 0;
}

} // namespace ASystemPrinters
