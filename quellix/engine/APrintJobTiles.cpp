// The print job's pages and tiles: the page list from the preview directory, the tile grid and
// rectangles, the RIP submission of every tile and the tiles' states.
#include "production/CvJobFile.h"
#include "production/RipLibrary.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APMBroadcaster.h"
#include "quellix/engine/APreviewFile.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/ARipManager.h"
#include "quellix/engine/PMResource.h"
#include "win/WinFile.h"
#include "win/WinPath.h"
#include "win/WinThread.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace
{

// Height sits at index 2 and width at index 3 of tileBox, so the box can't be read as x, y, width,
// height; index it through these names.
constexpr int kTileX = 0, kTileY = 1, kTileHeight = 2, kTileWidth = 3, kTileOffset1 = 4, kTileOffset2 = 5;

// Quarter turns swap the roles of the axes in the grid code below. 0 and 180 both count as
// unrotated, because the tile order still runs along x.
bool rotated(const ATileInfo& tile)
{
    return tile.tileValue1 == 90 || tile.tileValue1 == 270;
}

// RipJob passes over such a page unless a save-as path is set, and the status checks leave it out
// when they decide whether the job is ripped.
bool skipped(const APageInfo& page)
{
    return page.pageValue3 == 1;
}

// An empty path is answered without touching the disk. The test is a plain stat, so a folder of
// that name counts as existing too.
bool exists(const AString& windowsPath)
{
    struct stat st;
    return !windowsPath.IsEmpty() && ::stat(vxHostPath(windowsPath.str()).c_str(), &st) == 0;
}

// A tile file the RIP finished: the engine writes the header alone before the RIP starts, and the
// RIP replaces the file whole, with its raster's size in the header, when it is done. A file left
// by a RIP that did not end (a killed service, a failed run) is not a ripped tile.
bool rippedWhole(const AString& windowsPath)
{
    if (windowsPath.IsEmpty())
        return false;
    ACvJobInfo info;
    std::vector<ACvColorEntry> colors;
    return GetJobInfoFromJobFile(vxHostPath(windowsPath.str()).c_str(), info, colors) &&
           info.pixelWidth > 0 && info.pixelHeight > 0;
}

AString number(long value)
{
    return AString(std::to_string(value).c_str());
}

// An empty folder gives the bare name, with no leading backslash that would turn it into a path
// from the root.
AString joined(const AString& folder, const AString& name)
{
    return folder.IsEmpty() ? name : folder + "\\" + name;
}

// The RIP output depth of the options' flags: 0x8, 0x10 or 0x20 give 2, 4 or 8 (the first set).
int ripDepth(int16_t flags)
{
    if (flags & 0x8)
        return 2;
    if (flags & 0x10)
        return 4;
    if (flags & 0x20)
        return 8;
    // Zero means that no depth was asked for, and RipJob then leaves the depths in colorOpts as
    // they are.
    return 0;
}

} // namespace

// Finds the grid from the tile order alone: it looks for the first later tile whose coordinate
// comes back to that of tile 0. With x values 0, 10, 20, 0, 10, 20 the match is at index 3, so
// there are 3 columns and 6 / 3 = 2 rows. Rotated tiles are compared by y instead, and the period
// is then the number of rows.
int CalcTileGrid(const ATileInfo* tiles, int count, int* rows, int* columns)
{
    // The outputs are cleared before the arguments are checked, so a call that returns 0 leaves
    // zeros in whichever of them was given.
    if (rows)
        *rows = 0;
    if (columns)
        *columns = 0;
    if (!tiles || count < 1 || !rows || !columns)
        return 0;
    const bool turn = rotated(tiles[0]);
    const double first = turn ? tiles[0].tileBox[kTileY] : tiles[0].tileBox[kTileX];
    // Without a repeat the whole list is one line: a single row, or a single column when the tiles
    // are rotated.
    int period = count;
    for (int i = 1; i < count; ++i) {
        const double c = turn ? tiles[i].tileBox[kTileY] : tiles[i].tileBox[kTileX];
        // The coordinates are computed doubles, so equal positions are matched within a small
        // tolerance rather than exactly.
        if (std::fabs(c - first) < 0.0009) {
            period = i;
            break;
        }
    }
    if (turn) {
        *rows = period;
        *columns = count / period;
    } else {
        *columns = period;
        *rows = count / period;
    }
    return 1;
}

// Gives the tile's rectangle as left, bottom, right, top. The tile's box already holds its own
// position; step adds a further shift for each column and row that n lies away from the first
// tile. With 3 columns, n = 4 is column 1 and row 1, so an unrotated, unmirrored tile gets left =
// x - step + page.left and bottom = y + step + page.bottom.
void vxTileRect(const APageInfo& page, const ATileInfo& tile, int n, double step, int rows, int columns,
                double rect[4])
{
    // CalcTileGrid reports 0 rows and columns on failure, and both values are divisors below.
    rows = std::max(rows, 1);
    columns = std::max(columns, 1);
    const bool turn = rotated(tile);
    const bool mirror = page.pageValue4 != 0;
    const double x = tile.tileBox[kTileX], y = tile.tileBox[kTileY];
    double left, bottom;
    // Rotated tiles are numbered along a column first, so the column is n / rows and the row is n
    // % rows, the reverse of the unrotated case.
    if (turn)
        left = (n / rows) * step + x + page.left;
    else if (mirror)
        left = (n % columns) * step + x + page.left;
    else
        left = x - (n % columns) * step + page.left;
    // Mirroring turns the direction of the shift on the axis the tiles are numbered along: left
    // for unrotated tiles, bottom for rotated ones. The other axis keeps its sign.
    if (!turn)
        bottom = (n / columns) * step + y + page.bottom;
    else if (mirror)
        bottom = y - (n % rows) * step + page.bottom;
    else
        bottom = (n % rows) * step + y + page.bottom;
    rect[0] = left;
    rect[1] = bottom;
    rect[2] = left + tile.tileBox[kTileWidth];
    rect[3] = bottom + tile.tileBox[kTileHeight];
}

// Rebuilds the page list with one tile per page, covering the whole page. Pages come from the
// preview directory if it can be read, otherwise from the RIP filter, otherwise a single page
// without a size is assumed. Returns 0, with the job's record untouched, if the setup is not a
// printer or the job has no id file.
int APrintJob::DecodeJobPage()
{
    auto* printer = dynamic_cast<APrinterSetup*>(FindSetup());
    if (!printer)
        return 0;
    AString idFile;
    if (!GetJobIDFile(&idFile))
        return 0;
    const APrinterRec& record = printer->GetPrinterRec();
    const ASetupCommonRec setupRecord = printer->GetCommonRec();
    AJobCommonInfo& common = JobCommonInfo();

    std::vector<APreviewEntry> entries;
    std::string error;
    const bool fromPreview = vxReadPreviewFile(vxHostPath((idFile + ".bmp").str()), entries, error);
    RipBase* filter = GetFilter();
    int pages = 1;
    // Tells whether real page sizes are known. Without them the setup's fit, scale and offsets are
    // not applied, and the page gets the neutral values of the last branch.
    bool sized = fromPreview;
    const std::string jobPath = vxHostPath(common.jobFile.str());
    if (fromPreview) {
        pages = static_cast<int>(entries.size());
    } else if (filter) {
        const int count = filter->GetPageCount(jobPath.c_str());
        // A count of 0 or less still gives one page, but sized stays false for it. A larger count
        // is cut at kMaxPages.
        pages = std::clamp(count, 1, static_cast<int>(AJobCommonInfo::kMaxPages));
        sized = count > 0;
    }
    // Replaces every page, so tile ids, file names and states from an earlier decode are gone
    // after this.
    common.pages.assign(static_cast<size_t>(pages), APageInfo());
    // The copy count is taken from the first preview entry and is at least 1. Without a preview
    // the job keeps the count it has.
    if (fromPreview && !entries.empty())
        common.jobCount = static_cast<uint32_t>(std::max(entries[0].repeat, 1));
    for (int p = 0; p < pages; ++p) {
        APageInfo& page = common.pages[static_cast<size_t>(p)];
        // The code below writes to tiles[0], so the page needs one tile before that.
        if (page.tiles.empty())
            page.setTileCount(1);
        double left = 0, bottom = 0, right = 0, top = 0;
        if (fromPreview) {
            const APreviewEntry& e = entries[static_cast<size_t>(p)];
            left = e.left, bottom = e.bottom, right = e.right, top = e.top;
        } else if (filter && sized) {
            double w = 0, h = 0;
            // If the filter can't give the size, the box stays all zero and the fit code below
            // falls back to a ratio of 1.
            if (filter->GetPageSize(jobPath.c_str(), p, &w, &h))
                right = w, top = h;
        }
        page.setBox(left, bottom, right, top);
        page.pageValue3 = 0;
        page.pageValue4 = 0;
        page.pageScale = 1.0f;
        ATileInfo& tile = page.tiles[0];
        tile = ATileInfo();
        tile.tileBox[kTileHeight] = page.height;
        tile.tileBox[kTileWidth] = page.width;
        // Flag 1 takes a tile out of the print: RipJob submits no RIP for it and the status checks
        // count it as done. So without a preview just the first page is ripped by default.
        tile.tileFlags = (!fromPreview && p > 0) ? 1u : 0u;
        tile.tileValue1 = 0;
        tile.tileMulti = 0;
        if (sized) {
            page.pageShort3 = record.pageMode;
            page.pageScale = record.printScale;
            common.jobShort2 = setupRecord.setupShort1;
            common.centerOffsetV = setupRecord.offsetV;
            common.centerOffsetH = setupRecord.offsetH;
            const int fit = page.pageShort3;
            // Fit 2 scales to the media and fit 4 to the two sizes in the printer record. The
            // smaller ratio wins, so both sides fit: a page of 10 x 20 on media of 30 x 40 gives 3
            // and 2, and the scale is 2. A zero extent gives 1 instead of a division by zero.
            if (fit == 2 || fit == 4) {
                const double w = fit == 2 ? common.mediaWidth : record.printerValue1;
                const double h = fit == 2 ? common.mediaHeight : record.printerValue2;
                const float sx = page.right > 0 ? static_cast<float>(w / page.right) : 1.0f;
                const float sy = page.top > 0 ? static_cast<float>(h / page.top) : 1.0f;
                page.pageScale = std::min(sx, sy);
                // Fit 2 fills the media from its corner, so the setup's offsets are dropped; the
                // centring below is for fits 1 and 4.
                if (fit == 2)
                    common.centerOffsetV = common.centerOffsetH = 0;
            }
            // Values 2 and 4 of jobShort2 centre across the media, and 4 centres along it as well.
            // It must follow the scaling, since it uses the final pageScale: a tile 10 wide at
            // scale 2 on media 40 wide gets an offset of (40 - 20) / 2 = 10. A page larger than
            // the media gets 0, not a negative offset.
            if (fit == 1 || fit == 4) {
                if (common.jobShort2 == 2 || common.jobShort2 == 4)
                    common.centerOffsetH =
                        std::max(0.0, (common.mediaWidth - page.pageScale * tile.tileBox[kTileWidth]) / 2);
                if (common.jobShort2 == 4)
                    common.centerOffsetV =
                        std::max(0.0, (common.mediaHeight - page.pageScale * tile.tileBox[kTileHeight]) / 2);
            }
        } else {
            page.pageShort3 = 1;
            common.jobShort2 = 1;
            page.pageScale = 1.0f;
            common.centerOffsetV = common.centerOffsetH = 0;
        }
    }
    // The job's scaled size is that of its first page. An empty page list leaves the former values
    // in place.
    if (!common.pages.empty()) {
        const APageInfo& first = common.pages[0];
        common.scaledHeight = first.pageScale * first.height;
        common.scaledWidth = first.pageScale * first.width;
    }
    return 1;
}

// Puts flag 4 on the first tile that is to print and clears it on all others, so it can be run
// again after pages or tiles were switched on or off. If no tile qualifies, none carries the flag.
void APrintJob::MarkFirstPrintTile()
{
    bool marked = false;
    for (APageInfo& page : JobCommonInfo().pages)
        for (ATileInfo& tile : page.tiles) {
            if (!marked && !(page.pageValue3 & 1) && !(tile.tileFlags & 1)) {
                tile.tileFlags |= 4u;
                marked = true;
            } else {
                tile.tileFlags &= ~4u;
            }
        }
}

// A one-pass RIP takes one set of parameters for the whole document, so each page must have at
// most one tile, be switched on, and share the first page's pageValue4, scale and rotation. An
// empty page list gives 0.
int APrintJob::IsSinglePassJob() const
{
    const auto& pages = GetJobCommonInfo().pages;
    if (pages.empty())
        return 0;
    const APageInfo& first = pages[0];
    const uint32_t rotation = first.tiles.empty() ? 0 : first.tiles[0].tileValue1;
    for (const APageInfo& page : pages) {
        if (page.tileCount() > 1 || (page.pageValue3 & 1) || page.pageValue4 != first.pageValue4 ||
            page.pageScale != first.pageScale)
            return 0;
        for (const ATileInfo& tile : page.tiles)
            if (tile.tileValue1 != rotation)
                return 0;
    }
    return 1;
}

// The job type and file kind 4096 decide by themselves; the pages are compared just for the other
// jobs.
bool APrintJob::RipsInOnePass() const
{
    return GetJobType() == ADocuPrintJob::kKind || GetJobCommonInfo().fileKind == 4096 || IsSinglePassJob();
}

// Stores the tile's index within its page, not a position in the whole job. If no tile has the id,
// the old selection stays unless reset asked for it to be cleared.
void APrintJob::SelectTileByKey(unsigned id, int, int reset)
{
    if (reset)
        m_selectedTile = -1;
    // Id 0 marks a tile that has not been given an id yet, so it must not match.
    for (const APageInfo& page : GetJobCommonInfo().pages)
        for (size_t i = 0; i < page.tiles.size(); ++i)
            if (page.tiles[i].tileNumber == id && id != 0) {
                m_selectedTile = static_cast<int>(i);
                return;
            }
}

void APrintJob::SetTilePercentage(unsigned id, unsigned percent, int reset)
{
    // The text is stored under the progress lock, but SetPercentageText is called after the lock
    // is released, so that call can't block on it or hold up a reader.
    const auto showText = [&](unsigned shown, const AString& text) {
        {
            std::lock_guard lock(m_progressLock);
            m_progressText = text;
        }
        SetPercentageText(shown, text);
    };
    if (reset) {
        m_progressPercent = 0;
        showText(0, AString());
        return;
    }
    m_progressPercent = static_cast<int>(percent);
    if (percent == 0) {
        showText(0, AString());
        return;
    }
    const AJobCommonInfo& common = GetJobCommonInfo();
    const uint32_t step = std::max<uint32_t>(common.jobCount, 1);
    for (size_t p = 0; p < common.pages.size(); ++p) {
        const auto& tiles = common.pages[p].tiles;
        // The copies of a tile lie next to each other, so the loop visits the first of each group
        // of jobCount tiles. With 3 copies, index 6 is shown as tile 6 / 3 + 1 = 3. An id that
        // belongs to a later copy finds nothing and leaves the text as it was.
        for (size_t i = 0; i < tiles.size(); i += step) {
            if (tiles[i].tileNumber != id)
                continue;
            const bool single = m_wholeDocumentRip || (common.pages.size() == 1 && tiles.size() <= step);
            showText(percent, AString(vxTilePercentText(percent, single, static_cast<long>(p + 1),
                                                        static_cast<long>(i / step + 1))
                                          .c_str()));
            return;
        }
    }
}

// Enters a state for the tile with this id, then works out the job's state from all tiles. Returns
// 0 without a change if the id is neither the job's nor found by SearchTileID. Tiles in mixed
// states, such as one at 256 and one at 8, satisfy neither test below, and the job's status stays.
int APrintJob::CheckSetTileStatus(unsigned id, int status)
{
    AJobCommonInfo& common = JobCommonInfo();
    if (id != GetJobId() && !SearchTileID(id))
        return 0;
    for (APageInfo& page : common.pages) {
        // One run covers the whole document, so its state goes to the first tile of every page,
        // whichever accepted id was reported.
        if (m_wholeDocumentRip) {
            std::lock_guard lock(m_tileLock);
            if (!page.tiles.empty())
                page.tiles[0].tileStatus = status;
            continue;
        }
        std::lock_guard lock(m_tileLock);
        for (ATileInfo& tile : page.tiles)
            if (tile.tileNumber == id)
                tile.tileStatus = status;
    }
    SignalTiles();
    const bool copies = common.jobCount > 1;
    bool allRipped = true, allSent = true;
    for (const APageInfo& page : common.pages) {
        if (skipped(page))
            continue;
        for (const ATileInfo& tile : page.tiles) {
            // In a whole-document run just the first tile of each page received the state, so the
            // others must not hold the job back.
            if (m_wholeDocumentRip && &tile != &page.tiles[0])
                break;
            // A tile counts as ripped at state 256, but also if it is a copy, which has no RIP of
            // its own, or is switched off by flag 1.
            if (!((copies && tile.tileMulti) || tile.tileStatus == 256 || (tile.tileFlags & 1)))
                allRipped = false;
            if (!((tile.tileStatus & 0x8) || (tile.tileFlags & 1)))
                allSent = false;
        }
    }
    // Bits 0x20 and 0x4 of the job's status survive the change; all others are replaced by the new
    // state.
    const int kept = GetJobStatus() & 0x24;
    // Ripped is tested before sent, so it wins when both hold, as with a job whose tiles are all
    // switched off.
    if (allRipped) {
        SetTilePercentage(id, 0, 1);
        ChangeStatus(kept | kRipped, 1);
    } else if (allSent) {
        ChangeStatus(kept | 0x2000, 1);
    }
    return 1;
}

// Checks a job recorded as ripped against the files on disk. Each tile that is to print becomes
// 256 if its raster is complete and 1 if not; a single missing one sends the job back to kStarted,
// so that RipJob can take it up again. Jobs without kRipped are left alone.
void APrintJob::CheckKeptWorkAtStart()
{
    const int status = GetJobStatus();
    if (!(status & kRipped))
        return;
    AJobCommonInfo& common = JobCommonInfo();
    const bool copies = common.jobCount > 1;
    // A job without pages has nothing ripped to print, so it does not count as whole.
    bool whole = !common.pages.empty();
    {
        std::lock_guard lock(m_tileLock);
        for (APageInfo& page : common.pages) {
            if (skipped(page))
                continue;
            for (ATileInfo& tile : page.tiles) {
                if (tile.tileFlags & 1)
                    continue;
                // A copy's tile prints from the first copy's raster.
                const bool ripped = (copies && tile.tileMulti) || rippedWhole(tile.tileFile);
                tile.tileStatus = ripped ? 256 : 1;
                whole = whole && ripped;
            }
        }
    }
    SignalTiles();
    // Of the old status just kPaused is carried over, so a paused job stays paused while its
    // ripped mark is removed.
    if (!whole)
        ChangeStatus((status & kPaused) | kStarted, 1);
}

void APrintJob::ReleaseRips()
{
    // In this state the one slot to release is held under the job's own id. The tiles and their
    // files are not touched.
    if (GetJobStatus() & 0x8000) {
        // The count falls with a slot actually released (a finished RIP gave its slot back).
        if (PMKillRip(static_cast<int32_t>(GetJobId())))
            vxLowerRunningRips();
        return;
    }
    for (APageInfo& page : JobCommonInfo().pages) {
        if (skipped(page))
            continue;
        for (ATileInfo& tile : page.tiles) {
            if (tile.tileFlags & 1)
                continue;
            // The count falls with a slot actually released (a finished RIP gave its slot back).
            if ((tile.tileStatus & 0x1008) && PMKillRip(static_cast<int32_t>(tile.tileNumber)))
                vxLowerRunningRips();
        }
    }
    if (m_wholeDocumentRip && PMKillRip(static_cast<int32_t>(GetJobId())))
        vxLowerRunningRips();
    // The files are deleted after the RIPs have been told to end, as a running one may still be
    // using them.
    DeleteJobFile(2);
}

// The output thread reads tile states under the tile lock: every change goes through it.
void APrintJob::setTileStatus(ATileInfo& tile, int status)
{
    {
        std::lock_guard lock(m_tileLock);
        tile.tileStatus = status;
    }
    // Signalled after the lock is released, so a woken thread can take the lock at once.
    SignalTiles();
}

void APrintJob::setTileId(ATileInfo& tile, uint32_t id)
{
    std::lock_guard lock(m_tileLock);
    tile.tileNumber = id;
}

void APrintJob::setTileFile(ATileInfo& tile, const AString& file, int status)
{
    {
        // File and state change under one lock, so a reader holding it can't see the new file with
        // the state of the old one.
        std::lock_guard lock(m_tileLock);
        tile.tileFile = file;
        tile.tileStatus = status;
    }
    SignalTiles();
}

// Starts RIPs for tiles that still need one, until the limit is reached; a later call goes on from
// the tile states. Returns 0 if the setup can't print or the job has no pages. Other ends return
// 1, even a failed start, which shows in the tile's or job's state instead.
int APrintJob::RipJob()
{
    const auto prefs = GetCorePreferences();
    auto* printer = dynamic_cast<APrinterSetup*>(FindSetup());
    if (!printer || !(printer->GetSetupType() & 2))
        return 0;
    const int limit = prefs ? prefs->ripThreadLimit : 1;
    if (vxRunningRips() >= limit)
        return 1;
    AJobCommonInfo& common = JobCommonInfo();
    const APrinterRec& record = printer->GetPrinterRec();

    // Output names of a rip to a file (save-as type 2): the path's base and extension.
    const bool toFile = !m_saveAsPath.IsEmpty() && m_saveAsType == 2;
    std::string base, extension = ".job", saveFolder;
    if (toFile) {
        base = m_saveAsPath.str();
        const size_t slash = base.find_last_of("\\/");
        const size_t dot = base.rfind('.');
        // A dot counts as the start of an extension just when it follows the last slash.
        // "C:\out\a.prn" gives base "C:\out\a" and extension ".prn", while "C:\v1.2\a" keeps its
        // whole path as base and gets ".job".
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
            extension = base.substr(dot);
            base.resize(dot);
        }
        saveFolder = slash == std::string::npos ? std::string() : m_saveAsPath.str().substr(0, slash);
    }

    // Label texts.
    char tileWord[64] = {0}, pageWord[64] = {0}, unitName[64] = {0};
    PMGetTileStr(tileWord);
    PMGetPageStr(pageWord);
    const int unitType = prefs ? prefs->unitType : 0;
    PMLoadUnitText(unitName, unitType);
    // Factors from inches to the unit of the label, so a length of 10 reads 254 with unit type 3.
    // Types not listed stay in inches.
    const double unitFactor = unitType == 3   ? 25.4
                              : unitType == 4 ? 2.54
                              : unitType == 5 ? 0.0254
                              : unitType == 1 ? 1.0 / 12
                                              : 1.0;
    const AString distanceText = ConvertFloatToAString(common.tilingDistance * unitFactor);
    const AString copyText = number(static_cast<long>(common.jobCount));
    const AString resolutionText =
        ConvertFloatToAString(common.resolutionH) + " x " + ConvertFloatToAString(common.resolutionV);

    if (common.fileKind != 512 && !WriteColorSetupFile()) {
        ChangeStatus(kError, 1);
        return 1;
    }
    MarkFirstPrintTile();
    if (common.pages.empty()) {
        ChangeStatus(kError, 1);
        return 0;
    }
    // Used as a divisor of tile indexes below, so a count of 0 must become 1.
    const uint32_t copies = std::max<uint32_t>(common.jobCount, 1);
    const AString tempFolder = prefs ? prefs->tempFolder : printer->GetFolder();
    bool duplicateMet = false;
    const bool singlePass = RipsInOnePass();
    const size_t firstPageTiles = common.pages[0].tiles.size();

    for (size_t p = 0; p < common.pages.size() && vxRunningRips() < limit; ++p) {
        APageInfo& page = common.pages[p];
        // A skipped page is still ripped when the job is saved to a path.
        if (skipped(page) && m_saveAsPath.IsEmpty())
            continue;
        int rows = 0, columns = 0;
        CalcTileGrid(page.tiles.data(), static_cast<int>(page.tiles.size()), &rows, &columns);
        ATileInfo* last = nullptr;
        for (size_t i = 0; i < page.tiles.size() && vxRunningRips() < limit; ++i) {
            ATileInfo& tile = page.tiles[i];
            last = &tile;
            // Later copies use the raster of the first one, so they are marked as ripped without
            // starting a RIP.
            if (copies > 1 && tile.tileMulti) {
                setTileStatus(tile, 256);
                duplicateMet = true;
                continue;
            }
            if (!(common.jobFlags & 1)) {
                if (IsRipOutdated(tile.tileFile)) {
                    DeleteJobFile(2);
                    // The run below is given the colour setup file, so it is written anew after
                    // the deletion. File kind 512 works without one.
                    if (common.fileKind != 512)
                        WriteColorSetupFile();
                } else if (!(p == 0 && i == 0 && (tile.tileStatus & 0x1108)) && common.fileKind != 512 &&
                           rippedWhole(tile.tileFile)) {
                    // A complete raster from an earlier run is reused and takes no slot. The job's
                    // own state is brought up to date by the CheckSetTileStatus call after the
                    // tile loop.
                    setTileStatus(tile, 256);
                    continue;
                }
            }
            // The output name of a rip to a file.
            std::string output = base;
            if (toFile) {
                // Page 2, tile 3 of a job saved as "out.job" goes to "out_P2_T3.job". The first
                // tile of a page gets no tile suffix, and a job with one page gets no page suffix.
                if (common.pages.size() > 1)
                    output += "_P" + std::to_string(p + 1);
                if (firstPageTiles > 1 && i > 0 && !duplicateMet)
                    output += "_T" + std::to_string(i + 1);
                output += extension;
            }
            // A tile ripped straight into its save-as file in this run has no ripped file of its
            // own to look at: it is done.
            if (toFile && tile.tileStatus == 256 && !exists(tile.tileFile))
                continue;
            // A tile whose RIP runs is never started again (a second start would end the first).
            if ((tile.tileStatus == 8 || tile.tileStatus == 4096) && tile.tileNumber != 0 &&
                vxRipSlotOf(static_cast<int32_t>(tile.tileNumber), nullptr))
                continue;
            // An id is given once and then kept, since it names the tile's file and its RIP slot.
            // It has to be set before the file name is built from it.
            if (tile.tileNumber == 0 && gCoreJobDB)
                setTileId(tile, gCoreJobDB->NewUniqueId(this));
            if (tile.tileFile.IsEmpty() || !rippedWhole(tile.tileFile)) {
                // Tile id 57 gets "57.job" in the temporary folder. State 1 also clears any
                // earlier state that would make the test further down pass over the tile.
                setTileFile(tile, joined(tempFolder, number(static_cast<long>(tile.tileNumber)) + ".job"), 1);
            } else if (!IsRipOutdated(tile.tileFile)) {
                // FALSE lets the copy overwrite an output file that is already there.
                if (toFile)
                    CopyFile(tile.tileFile.c_str(), output.c_str(), FALSE);
                CheckSetTileStatus(tile.tileNumber, 256);
                continue;
            } else {
                DeleteJobFile(2);
            }
            // Without a save-as path, a tile with any of the bits 0x1000, 0x100, 0x8 or 0x4 is
            // passed over. With a path those states don't stop it, since the output file still has
            // to be written.
            if ((tile.tileFlags & 1) || (m_saveAsPath.IsEmpty() && (tile.tileStatus & 0x110C)))
                continue;

            ARipParams params;
            params.setupFile = m_colorSetupFile;
            params.inputFile = common.jobFile;
            params.pageNumber = static_cast<int32_t>(p);
            params.outputFile = toFile ? AString(output.c_str()) : tile.tileFile;
            // Print-and-cut setups: the RIP captures the job's contour into the cut file, which
            // the cut part cuts after the print.
            if ((printer->GetSetupType() & 1) && (common.fileKind == 1024 || common.fileKind == 4)) {
                AString idFile;
                if (GetJobIDFile(&idFile)) {
                    m_contourFile = idFile + ".job";
                    params.cutFile = m_contourFile;
                    // The cut job reads the same contour file, so it is given the path that the
                    // RIP will write.
                    if (m_cutJob)
                        m_cutJob->JobCommonInfo().jobFile = m_contourFile;
                }
            }
            // The rectangle is in unscaled page units and the RIP is given the scale separately,
            // so the distance is divided by it: 1 at scale 2 becomes 0.5, which is 1 again in
            // print.
            const double step = common.tilingDistance / (page.pageScale != 0 ? page.pageScale : 1.0f);
            if (prefs)
                params.logFile = prefs->cpsiLogFile;
            params.thread = vxRipChannelId();
            // The run is registered under the tile's id, the key that vxRipSlotOf and PMKillRip
            // are given for this tile elsewhere.
            params.jobId = static_cast<int32_t>(tile.tileNumber);
            // Profiles: folder and name, empty when the name is empty or the file is missing.
            const auto profile = [](const AString& folder, const AString& name) {
                return !name.IsEmpty() && exists(joined(folder, name)) ? joined(folder, name) : AString();
            };
            // Profile names come from the job's own options, even if the setup's options replace
            // the others below.
            const ARipOpt& own = m_printInfo.ripOptions;
            if (prefs) {
                params.cmykProfile = profile(prefs->cmykProfileFolder, own.cmykProfile);
                params.rgbProfile = profile(prefs->rgbProfileFolder, own.rgbProfile);
                params.grayProfile = profile(prefs->grayProfileFolder, own.grayProfile);
                params.srgbProfile = prefs->iccProfileFolder + "\\srgb.icm";
            }
            params.outputProfile = profile(record.printerText4, own.outputProfile);
            params.nativeJobFile = common.fileKind == 512 ? 1 : 0;
            double rect[4];
            // Division by copies turns the list index into the grid position: with 3 copies,
            // indexes 6 to 8 are all position 2.
            vxTileRect(page, tile, static_cast<int>(i / copies), step, rows, columns, rect);
            params.xMin = rect[0];
            params.yMin = rect[1];
            params.xMax = rect[2];
            params.yMax = rect[3];
            params.xResolution = common.resolutionH > 0 ? common.resolutionH : 72.0;
            params.yResolution = common.resolutionV > 0 ? common.resolutionV : 72.0;
            params.scale = page.pageScale;
            params.mirror = page.pageValue4;
            params.rotate = static_cast<int32_t>(tile.tileValue1);
            params.mediaWidth = common.mediaWidth;
            params.mediaHeight = common.mediaHeight;

            // RIP options: the setup's when the job asks for them.
            ARipOpt options = m_printInfo.ripOptions;
            if (m_printInfo.ripOptions.ripFlags & 2) {
                options = record.ripOptions;
                // Bit 0x4 is taken from the preferences, not from the setup; without preferences
                // it is cleared.
                options.ripFlags = static_cast<int16_t>((options.ripFlags & ~0x4) |
                                                        ((prefs ? prefs->defaultRipFlags : 0) & 0x4));
            }
            params.ApplyRipOptions(options);
            const int d = options.ditherType;
            // Codes 0, 1, 3, 6 and 7 pass through and any other, such as 2 or 4, becomes 5.
            params.ditherCode = (d == 0 || d == 1 || d == 3 || d == 6 || d == 7) ? d : 5;
            params.colorCorrection = options.colorCalibration;
            // Has to follow ApplyRipOptions, so that a depth asked for by flag overrides what the
            // options put into colorOpts.
            if (const int depth = ripDepth(options.ripFlags))
                for (ANewColorOpt& opt : params.colorOpts)
                    opt.colorModeEntry.bitsPerColor = depth;
            char ditherName[128] = {0};
            PMGetDitherMethodByID(ditherName, params.ditherCode);

            // Label.
            const APrintLabel& label = m_printInfo.label;
            if (label.labelFlags & 0x1) {
                const uint32_t f = label.labelFlags;
                // If several position bits are set, the lowest one wins; with none the position is
                // 0.
                const int position = (f & 0x10000)   ? 1
                                     : (f & 0x20000) ? 2
                                     : (f & 0x40000) ? 3
                                     : (f & 0x80000) ? 4
                                                     : 0;
                std::string text;
                const auto item = [&](const std::string& s) { text += s + " "; };
                if (f & 0x2)
                    item(std::string(common.manufacturerName.c_str()) + " " + common.modelName.c_str());
                if (f & 0x80) {
                    item(std::string(common.jobFile.c_str()) + " " +
                         ConvertFloatToAString(page.pageScale * tile.tileBox[kTileWidth] * unitFactor)
                             .c_str() +
                         " x " +
                         ConvertFloatToAString(page.pageScale * tile.tileBox[kTileHeight] * unitFactor)
                             .c_str() +
                         " " + unitName);
                }
                if (f & 0x4)
                    item(resolutionText.c_str());
                if (f & 0x100)
                    item(ditherName);
                if (f & 0x8)
                    item(m_printInfo.ripOptions.outputProfile.c_str());
                if (f & 0x200) {
                    char when[64] = {0};
                    const std::time_t now = std::time(nullptr);
                    std::tm local{};
                    localtime_r(&now, &local);
                    std::strftime(when, sizeof when, "%H:%M:%S %m/%d/%y", &local);
                    item(when);
                }
                if (f & 0x400)
                    text += std::string(pageWord) + ":" + std::to_string(p + 1);
                if (f & 0x10)
                    item(std::string(tileWord) + ":" + std::to_string(i / copies + 1));
                if (f & 0x20)
                    item(distanceText.c_str());
                if (f & 0x800)
                    item(copyText.c_str());
                // The length is bounded by the array, because a text that fills it has no
                // terminating zero.
                if (f & 0x40)
                    text += std::string(label.labelText, strnlen(label.labelText, sizeof label.labelText));
                params.labelPosition = position;
                params.labelText = AString(text.c_str());
                params.SetLabel(1, m_printInfo.printShort1);
            } else {
                params.labelPosition = 0;
                params.SetLabel(0, m_printInfo.printShort1);
            }

            // Screens: seven in screen mode 4 for the light-ink and orange-green modes.
            const int mode = options.colorMode;
            if (mode == 2 || mode == 4)
                params.SetScreenMode(4);
            for (const char* name : {"Cyan", "Magenta", "Yellow", "Black"})
                params.AddScreen(name);
            if (mode == 2) {
                params.AddScreen("LCyan");
                params.AddScreen("LMagenta");
            } else if (mode == 4) {
                params.AddScreen("Green");
                params.AddScreen("Orange");
            }

            // The count is raised in the same step as it is tested against the limit.
            if (!vxTryRaiseRunningRips(limit))
                break;
            // Set before the start, so that it can't overwrite a state which the started run
            // reports.
            setTileStatus(tile, 8);
            m_wholeDocumentRip = 0;
            const int sideCut = (m_printInfo.separationMask & 0x4) ? 1 : 0;
            int startMode = 1;
            if (singlePass) {
                ChangeStatus(GetJobStatus() | 0x2000, 1);
                // CheckSetTileStatus and SetTilePercentage read this flag to interpret reports, so
                // it is set before the RIP starts.
                m_wholeDocumentRip = 1;
                startMode = 2;
            }
            // A tile's run rasterises its own page only; the whole document's run every page.
            params.pageOnly = singlePass ? 0 : 1;
            if (!PMStartRip(&params, startMode, sideCut)) {
                // The slot is returned, the tile goes to 1024 and the call ends at once, without
                // trying the remaining tiles.
                vxLowerRunningRips();
                setTileStatus(tile, 1024);
                return 1;
            }
            // The one run covers all pages, so both loops end here; going on would start the same
            // document again.
            if (m_wholeDocumentRip)
                break;
        }
        // Hands the last tile its own state back, which makes CheckSetTileStatus work out the
        // job's state after tiles were set directly. In a whole-document run it also spreads that
        // state to the first tile of every page.
        if (last)
            CheckSetTileStatus(last->tileNumber, last->tileStatus);
        if (m_wholeDocumentRip)
            break;
    }
    return 1;
}
