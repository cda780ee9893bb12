/*
 * Turns a PostScript page into a print job, waits for the job's preview and saves the first
 * preview page as a PNG. The run writes the page itself, hands it to the job database and keeps
 * the caller's loop turning until the preview file can be read. The conversion locates the first
 * page inside that file, checks and unpacks it as a bitmap, and passes the pixels to the PNG
 * writer. Sizes and offsets read from the file are checked against its real length before they are
 * used.
 */
#include "ProductionPreview.h"

#include "linux/ADesktopTypes.h"
#include "linux/APngWriter.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APreviewFile.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/records/ASetupCommonRec.h"
#include "win/WinPath.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{

constexpr const char* kPreviewPrinter = "Preview printer";

// Reads four bytes in the machine's own order, which on little-endian hosts is that of bitmap
// files. Copying avoids an unaligned access, and a position too close to the end yields 0.
uint32_t u32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    if (at + 4 <= b.size())
        std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A 24-bit bottom-up Windows bitmap file as 32-bit pixels, top row first; false for another form.
bool decodeBitmap(const std::string& file, std::vector<unsigned char>& pixels, int& width, int& height)
{
    // 54 bytes are the 14-byte file header plus the 40-byte info header, so the fixed fields read
    // below are present.
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        return false;
    const uint32_t bits = u32(file, 10);
    width = static_cast<int32_t>(u32(file, 18));
    // Kept signed because a negative height marks a top-down bitmap, which the test below refuses
    // along with zero sizes.
    height = static_cast<int32_t>(u32(file, 22));
    // The depth is a 16-bit field, so the mask drops the upper half, which belongs to the
    // compression field after it.
    const uint16_t depth = static_cast<uint16_t>(u32(file, 28) & 0xFFFF);
    if (depth != 24 || width <= 0 || height <= 0 || width > 20000 || height > 20000)
        return false;
    // Bitmap rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and occupies
    // 16.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    // The offset is compared first; otherwise the unsigned subtraction could wrap around and let
    // an oversized image through.
    if (bits > file.size() || stride * static_cast<size_t>(height) > file.size() - bits)
        return false;
    // Filling with 255 sets the alpha bytes in advance, as the copy below touches only three bytes
    // of each pixel.
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 255);
    for (int y = 0; y < height; ++y) {
        // Rows are stored from the bottom up, so with a height of 144 output row 0 comes from
        // stored row 143.
        const unsigned char* row = reinterpret_cast<const unsigned char*>(file.data()) + bits +
                                   stride * static_cast<size_t>(height - 1 - y);
        unsigned char* to = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x)
            std::memcpy(to + 4 * x, row + 3 * x, 3); // blue, green, red; the fourth byte stays opaque
    }
    return true;
}

} // namespace

// Returns false with the reason in error. Width and height are meaningful only on success, since a
// rejected bitmap may already have changed them.
bool vxWritePreviewPng(const std::string& previewFile, const std::string& png, int& width, int& height,
                       std::string& error)
{
    std::vector<APreviewEntry> entries;
    if (!vxReadPreviewFile(previewFile, entries, error))
        return false;
    if (entries.empty()) {
        error = "the preview " + previewFile + " has no page";
        return false;
    }
    std::ifstream in(previewFile, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const APreviewEntry& first = entries.front();
    // Negative values are excluded before the casts, and the size is compared with what remains
    // after the offset, so no addition can overflow.
    if (first.offset < 0 || first.size < 0 || static_cast<size_t>(first.offset) > bytes.size() ||
        static_cast<size_t>(first.size) > bytes.size() - static_cast<size_t>(first.offset)) {
        error = "the preview " + previewFile + " ends before its first page";
        return false;
    }
    std::vector<unsigned char> pixels;
    // Cutting the page out makes the positions in its header count from the page's own start, not
    // from that of the preview file.
    if (!decodeBitmap(bytes.substr(static_cast<size_t>(first.offset), static_cast<size_t>(first.size)),
                      pixels, width, height)) {
        error = "the preview's first page is no 24-bit bitmap";
        return false;
    }
    // The buffer only points at the pixels, so the vector has to outlive the write. Rows are
    // packed here, four bytes per pixel without padding.
    APixelBuffer buffer;
    buffer.data = pixels.data();
    buffer.width = width;
    buffer.height = height;
    buffer.stride = width * 4;
    if (!vxWritePng(buffer, png.c_str())) {
        error = "the preview page could not be written as " + png;
        return false;
    }
    return true;
}

bool vxRunPrintPreview(const std::function<bool(const std::function<bool()>&, unsigned)>& loop,
                       const std::function<void(const std::string&)>& say)
{
    const auto fail = [&](const std::string& why) {
        say("FAILED: " + why);
        return false;
    };
    // The preferences and both databases are used without further checks below, so the run stops
    // here when one is absent.
    const auto prefs = GetCorePreferences();
    if (!prefs || !gCoreSetupDB || !gCoreJobDB)
        return fail("the core is not running");
    const std::string out = vxHostPath(vxPrefParentDir().str()) + "/Output";
    std::filesystem::create_directories(out);
    ASetup* setup = gCoreSetupDB->GetSetup(kPreviewPrinter);
    if (!setup) {
        ASetupCommonRec record;
        record.setupName = kPreviewPrinter;
        record.manufacturerName = "Generic";
        record.modelName = "Preview";
        record.portName = "FILE:";
        record.setupType = ASetupCommonRec::kPrinter;
        record.autoPrint = 0;
        record.jobFolder = prefs->jobFolder + "\\Preview printer";
        setup = gCoreSetupDB->AddSetup(&record);
        if (!setup)
            return fail("the preview printer setup could not be added");
    }
    gCoreSetupDB->SetActiveSetup(kPreviewPrinter, 1);
    const std::string folder = vxHostPath(setup->GetFolder().str());
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/poster.ps";
    // The stream is a temporary destroyed at the end of this statement, which closes the file
    // before the job is created from it. The page is 288 x 144 points, or 4 x 2 inches.
    std::ofstream(file, std::ios::binary)
        << "%!PS-Adobe-3.0\n%%Pages: 1\n%%BoundingBox: 0 0 288 144\n%%EndComments\n%%Page: 1 1\n"
           "0.1 0.5 0.9 setrgbcolor 0 0 288 144 rectfill 1 0.8 0 setrgbcolor 24 24 96 96 rectfill\n"
           "0 setgray /Helvetica findfont 28 scalefont setfont 140 60 moveto (Poster) show showpage\n%%EOF\n";
    AJob* job = gCoreJobDB->AddaJob(vxWinPath(file).c_str(), kPreviewPrinter, nullptr, 0, 0);
    // The cast also gives null when no job was created, so one test covers both failures.
    auto* print = dynamic_cast<APrintJob*>(job);
    if (!print)
        return fail("the PostScript file did not become a print job");
    say("PostScript file " + file + " became print job " + std::to_string(print->GetJobId()));
    char path[260] = {0};
    print->GetPreviewFile(path, 1);
    AString idFile;
    print->GetJobIDFile(&idFile);
    const std::string preview = vxHostPath((idFile + ".bmp").str());
    std::vector<APreviewEntry> entries;
    std::string error;
    // The file is read last, once the status bit is clear and no preview thread remains. A failed
    // read just means another round, and error keeps its latest reason for the message after the
    // time limit.
    const bool made = loop(
        [&] {
            return !(print->GetJobStatus() & 0x8000) && !print->HasPreviewThread() &&
                   vxReadPreviewFile(preview, entries, error);
        },
        60000);
    if (!made)
        return fail("the RIP made no preview of the print job (" + error + ")");
    int width = 0, height = 0;
    const std::string png = out + "/print-preview.png";
    if (!vxWritePreviewPng(preview, png, width, height, error))
        return fail(error);
    // The job goes with its files, so that the next run starts from the same queue.
    print->DeleteJobFile(7);
    // From here on only local values are used, not the job. The wait gives the queue up to five
    // seconds to empty, and its result is ignored because the picture has already been written.
    print->ForceDelete();
    loop([&] { return gCoreJobDB->CountJobs(kPreviewPrinter, -1) == 0; }, 5000);
    say("the print job's preview page (" + std::to_string(width) + " x " + std::to_string(height) +
        " pixels) is " + png);
    return true;
}
