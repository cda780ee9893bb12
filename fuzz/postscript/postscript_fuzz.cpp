// Placed PostScript blocks, DOS EPS headers and preview pictures from arbitrary bytes. First byte
// 0 mod 3: the rest is a file whose binary header is read and whose preview section is extracted.
// 1 mod 3: the rest is the stored block of a placed PostScript object; what loads is drawn as a
// wireframe and stored again. 2 mod 3: the rest is a preview picture read as TIFF and as WMF (in a
// letter-sized frame).
// A missing linked file asks the user, who declines.
#include "gdi/APictureFiles.h"
#include "gdi/CRecordingDC.h"
#include "linux/AScriptedAgent.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/APostScript.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADrawInfo.h"
#include "ui/AMessageBox.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "vxutil/AMemFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace
{

void headerAndPreview(const uint8_t* data, size_t size)
{
    ADosEpsHeader header;
    if (readDosEpsHeader(data, size, header) && header.previewFormat() == 0 && header.previewLength() != 0)
        std::abort(); // a length without a section
    AFilePath file = AFilePath::makeTempPath("vxfz", ".eps");
    if (FILE* f = std::fopen(file.hostPath().c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    AFilePath preview;
    int format = 0;
    if (extractEpsPreview(file, preview, format)) {
        if (format != 2 && format != 4)
            std::abort();
        ::unlink(preview.hostPath().c_str());
    }
    ::unlink(file.hostPath().c_str());
}

void pictures(const uint8_t* data, size_t size)
{
    AFilePath file = AFilePath::makeTempPath("vxfz", ".pic");
    if (FILE* f = std::fopen(file.hostPath().c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    ARasterRGB raster;
    for (int kind = 0; kind < 2; ++kind) {
        const bool ok = kind == 0 ? vxReadTiffRaster(file.hostPath(), raster)
                                  : vxReadWmfRaster(file.hostPath(), raster, nullptr, 72.0, 612, 792);
        if (ok && (raster.width < 1 || raster.height < 1 ||
                   raster.rgb.size() != size_t(raster.width) * size_t(raster.height) * 3))
            std::abort();
    }
    ::unlink(file.hostPath().c_str());
}

void block(const uint8_t* data, size_t size)
{
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    APostScript object;
    try {
        AMemFile file(data, size);
        AArchive ar(&file, AArchive::load);
        agent.answerMessageBox(IDNO);
        if (!object.vextoSerialize(ar))
            return;
    } catch (const AException&) {
        return;
    }
    CRecordingDC dc(64, 64);
    AScreenInfo info;
    info.setZoomFactor(1.0);
    ADevice device(&dc, &info);
    ADrawInfo draw(ADrawInfo::kModeOutline, nullptr, 0);
    object.draw(&device, &draw);
    try {
        AMemFile out;
        AArchive ar(&out, AArchive::store);
        object.vextoSerialize(ar);
        ar.Flush();
    } catch (const AException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    switch (data[0] % 3) {
    case 0:
        headerAndPreview(data + 1, size - 1);
        break;
    case 1:
        block(data + 1, size - 1);
        break;
    default:
        pictures(data + 1, size - 1);
    }
    return 0;
}
