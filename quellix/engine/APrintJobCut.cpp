// The print job's option dialog, its page bitmaps, its progress text and the registration its
// ripped tiles hand to the cut file of its cut part.
#include "color/Iccvale.h"
#include "gdi/CBitmap.h"
#include "production/CvJobFile.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/internal/QuellixExports.h"
#include "vxutil/ASafeFile.h"
#include "win/WinPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace
{

// The size of a cut file's header block and where the registration values lie in it (the tile
// file's job information has the same fields at the same places).
constexpr size_t kCutHeaderBlock = 868;
constexpr size_t kRegistrationAt = 776;
constexpr int kRegistrationValues = 7;

// The whole of a regular file (links not followed); false when it cannot be read.
bool readRegularFile(const std::string& path, std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {
    };
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bytes.clear();
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0)
            ok = false;
        else if (got == 0)
            break;
        else
            bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return ok;
}

} // namespace

AString APrintJob::GetProgressText() const
{
    std::lock_guard lock(m_progressLock);
    return m_progressText;
}

int APrintJob::CopyCutRegistration(unsigned tileId, int fromChild)
{
    // The cut file: the cut part's own, or the linked job's.
    AString cutFile;
    if (fromChild) {
        if (m_cutJob)
            cutFile = m_cutJob->GetJobCommonInfo().jobFile;
    } else if (m_info.associatedJobId && gCoreJobDB) {
        if (AJob* linked = gCoreJobDB->GetJob(m_info.associatedJobId))
            cutFile = linked->GetJobCommonInfo().jobFile;
    }
    if (cutFile.IsEmpty() || !vxJobFileExists(cutFile))
        return 0;

    // The ripped tile: the first tile for the job's own id, else the tile with that id.
    AString tileFile;
    {
        std::lock_guard lock(m_tileLock);
        for (const APageInfo& page : m_info.pages) {
            for (const ATileInfo& tile : page.tiles) {
                if (tileId == GetJobId() || tile.tileNumber == tileId) {
                    tileFile = tile.tileFile;
                    break;
                }
            }
            if (!tileFile.IsEmpty() || tileId == GetJobId())
                break;
        }
    }
    if (tileFile.IsEmpty() || !vxJobFileExists(tileFile))
        return 0;
    ACvJobInfo info;
    std::vector<ACvColorEntry> colors;
    if (!GetJobInfoFromJobFile(vxHostPath(tileFile.str()).c_str(), info, colors))
        return 0;

    const std::string cutPath = vxHostPath(cutFile.str());
    std::string bytes;
    if (!readRegularFile(cutPath, bytes) || bytes.size() < kCutHeaderBlock)
        return 0;
    const double values[kRegistrationValues] = {info.placement1,  info.placement2, info.scaledHeight,
                                                info.scaledWidth, info.mediaWidth, info.mediaHeight,
                                                info.copyGap};
    std::memcpy(bytes.data() + kRegistrationAt, values, sizeof values);
    try {
        ASafeFile out(cutPath);
        out.write(bytes.data(), bytes.size());
        out.commit();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "job %u: the registration was not written into %s: %s\n", GetJobId(),
                     cutPath.c_str(), e.what());
        return 0;
    }
    return 1;
}

int APrintJob::DoDriverOptionsDLG(int request, int fromPrintInfo, HWND parent)
{
    ASetup* setup = FindSetup();
    if (!setup) {
        ChangeStatus(kError, 1);
        return 0;
    }
    AStringArray list1, list2;
    if (fromPrintInfo) {
        uint8_t* block = m_printInfo.driverOptions;
        // The output profile's two descriptions, when the profile gives them.
        if (auto* printer = dynamic_cast<APrinterSetup*>(setup)) {
            const AString folder = printer->GetPrinterRec().printerText4;
            const AString profile = folder + "\\" + m_printInfo.ripOptions.outputProfile;
            const std::string host = vxHostPath(profile.str());
            char text[64];
            if (GetAsciiDescription(host.c_str(), kIccModel, text, sizeof text) > 0) {
                std::memset(block + 64, 0, 64);
                std::memcpy(block + 64, text, strnlen(text, sizeof text));
            }
            if (GetAsciiDescription(host.c_str(), kIccDescription, text, sizeof text) > 0) {
                std::memset(block + 128, 0, 64);
                std::memcpy(block + 128, text, strnlen(text, sizeof text));
            }
        }
        // The model name, whose last four bytes then give way to the resolutions.
        std::memset(block + 192, 0, 64);
        std::memcpy(block + 192, m_info.modelName.c_str(),
                    std::min<size_t>(m_info.modelName.str().size(), 64));
        vxPutDriverResolutions(block, m_info.resolutionH, m_info.resolutionV);
        return setup->DoDriverOptionsDLG(request, reinterpret_cast<char*>(block), 1, m_info.resolutionH,
                                         m_info.resolutionV, list1, list2, parent)
                   ? 1
                   : 0;
    }
    AJobCutInfo* cut = GetJobCutInfo();
    if (!cut)
        return 0;
    char area[512] = {};
    std::memcpy(area, cut->cutString1.c_str(), std::min<size_t>(cut->cutString1.str().size(), 255));
    std::memcpy(area + 256, cut->cutString2.c_str(), std::min<size_t>(cut->cutString2.str().size(), 255));
    if (setup->DoDriverOptionsDLG(request, area, 0, m_info.resolutionH, m_info.resolutionV, cut->cutList1,
                                  cut->cutList2, parent)) {
        area[255] = '\0';
        area[511] = '\0';
        cut->cutString1 = AString(area);
        cut->cutString2 = AString(area + 256);
    }
    return 1;
}

CBitmap* APrintJob::GetPageBitmap(int page, HGLOBAL* bits)
{
    if (bits)
        *bits = nullptr;
    AString id;
    if (!GetJobIDFile(&id))
        return nullptr;
    // The multi-page kinds keep a page directory; the others' preview is one bitmap file.
    const bool multiPage = (m_info.fileKind & 0x3794) != 0;
    bool opened = false;
    CBitmap* bitmap =
        vxReadPreviewPage(*this, vxHostPath((id + ".bmp").c_str()), multiPage, page, bits, &opened);
    if (!opened) {
        GetPreviewFile(nullptr, 0);
        return nullptr;
    }
    if (m_info.pageCount() > 0)
        m_info.jobFlags = static_cast<int16_t>(m_info.jobFlags | 0x1);
    return bitmap;
}
