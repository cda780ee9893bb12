#pragma once

// The print job family: the print job (kind 2), the print-and-cut job (kind 3, a print job whose
// cut part is a contour-cut job it owns) and the document-printer job (kind 34, a print job with
// the document printer's record). The job table keeps them whole: the print information, the
// error number, the contour-cut job and the document record.
//
// What the pipeline reads of the generic page and tile fields (quellix/records/APageInfo.h):
// tile box 0 x, 1 y, 2 height, 3 width, 4 and 5 the two further offsets; tileValue1 the rotation
// in degrees; tileMulti the duplicate flag; tileNumber the unique identifier. Page pageValue3 the
// status (1 skipped), pageValue4 the mirror flag, pageShort3 the fit word.

#include "quellix/engine/ACutJob.h"
#include "quellix/records/ADocuPrinterRec.h"
#include "quellix/records/AJobPrintInfo.h"
#include "vxutil/ADWordArray.h"

#include "production/CvTileRecords.h"
#include "quellix/devices/ADriverOutput.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The grid of a page's tiles (listed row by row): the period of the first tile's x (y when it is
// rotated by 90 or 270) among the others, within 0.0009. 1; 0 with a zero grid for no tiles.
int CalcTileGrid(const ATileInfo* tiles, int count, int* rows, int* columns);
// The rectangle (left, bottom, right, top) a tile rips: the tile's place in the page's grid of
// `rows` by `columns` stepped by `step` (the tiling distance over the page's scale) for the
// tile's index n within the distinct tiles, by its rotation and the page's mirror flag.
void vxTileRect(const APageInfo& page, const ATileInfo& tile, int n, double step, int rows, int columns,
                double rect[4]);

class APrintJob : public AJob
{
  public:
    static constexpr int16_t kKind = 2;
    static constexpr int16_t kKindWithCut = 3;
    // Flags of the common information's flag word that mark a print job with a cut part.
    static constexpr int16_t kHasCutJob = 0x2 | 0x4;

    // A print job (kind 2), or with `printAndCut` a print-and-cut job (kind 3) with a new cut part.
    explicit APrintJob(int printAndCut = 0);
    // Aborts a busy job, then stops and joins both of its threads (preview and output).
    ~APrintJob() override;

    // The job's part, the print information (version 4), the error number (i32) and, when the
    // flag word has 0x2 or 0x4, the contour-cut job's own record. A job whose flags ask for a cut
    // part but that has none stores a default one, so that the table reads back as it was written.
    int vextoSerialize(AArchive& ar) override;

    AString GetChildFileName() override;
    // Reads the driver keys of the job file's setup section into the job (APrintJobKeys.h) and
    // hands the driver's own items to its library's "DECODESTRING". 1 when done or not needed
    // (file kinds in 0xC9FB), 0 when the setup is missing.
    int ParseJobInfo() override;
    AJobCutInfo* GetJobCutInfo() override { return m_cutJob ? m_cutJob->GetJobCutInfo() : nullptr; }

    // The colour text of the job: the separation text, else the driver's or the resource
    // library's name of its colour mode, with the spot-colour name when it renders spot colours.
    AString GetColorString() override;
    // 1 when the new settings make the ripped output useless; each new tile takes over the old
    // tile's ripped-file name. 0 when either record is null.
    int NeedDeleteRip(AJobCommonInfo* newCommon, AJobPrintInfo* newPrint) override;
    // Writes the colour setup file ("<temp folder>\<job id>.CRP"): colour spaces and renderings
    // from the profiles, one transfer table per process colorant from the density curve and the
    // adjust values. 1 on success (and for native job files, which need none), 0 on failure.
    int WriteColorSetupFile();
    // 1 when the ripped file is older than the job's density curve or output profile.
    int IsRipOutdated(const AString& rippedFile);
    // "Cyan", "Magenta", ... for 0 to 11, empty for any other index.
    static AString GetColorantName(unsigned index);

    // Pages and tiles: the page list from the preview file's directory (or the filter's pages),
    // the RIP submission of the tiles and their states.
    int DecodeJobPage() override;
    int CheckSetTileStatus(unsigned id, int status) override;
    // The tiles' states are not kept in the table: a job read as ripped takes each tile whose file
    // its RIP finished as ripped, and rips again when one is missing or unfinished.
    void CheckKeptWorkAtStart() override;
    void SetTilePercentage(unsigned id, unsigned percent, int reset);
    void SelectTileByKey(unsigned id, int ignored, int reset);
    void MarkFirstPrintTile();
    int IsSinglePassJob() const;
    // Whether one RIP run rasterises every page into the first page's tile file (a document print
    // job, a DCS file, or a single-pass job).
    bool RipsInOnePass() const;
    void ReleaseRips();
    // Sends the job's tiles to RIP slots while the running count is below the limit. 1 when it
    // did what it could, 0 without a printer setup or pages.
    int RipJob();
    int GetSelectedTile() const { return m_selectedTile; }
    bool WholeDocumentRip() const { return m_wholeDocumentRip != 0; }
    const AString& GetColorSetupFile() const { return m_colorSetupFile; }

    // The road to paper: the periodic check, pause, abort, save-as (1 copy, 2 rip to a file, 4
    // print to a file) and the preview hand-off.
    int AssociateJobDone() override;
    int SetJobCommonInfo(const AJobCommonInfo& info) override;
    int SetSetupName(const char* name) override;
    int Pause() override;
    int Resume(int quiet) override;
    int Abort(int how) override;
    // The cut part's output, the preview hand-off and the driver output end and are joined.
    void StopThreadsForExit() override;
    int CheckJobStatus(int now) override;
    // While the cut part cuts, the statuses it hands up keep the waiting bit (0x80000), so that no
    // check takes the job for one to rip again; the cut part's end finishes the job (0x200).
    void ChangeStatus(int status, int now) override;
    int SaveAs(const char* path, short type) override;
    int startAssociateJob(int force) override;
    void SetJobCutInfo(const AJobCutInfo& info) override
    {
        if (m_cutJob)
            m_cutJob->SetJobCutInfo(info);
    }
    // Multi-page kinds start the preview and RIP hand-off thread; a native cut-and-print file
    // copies its stored preview (its distance and length checked against the file).
    int CreatePreviewFile(char* path) override;
    int AttachContourJob(const char* contourFile, int identify);
    // Copies the registration of a ripped tile into the cut file: the seven placement values of
    // the tile file's job information (offsets 776 to 824: the two placement values, the printed
    // height and width, the media width and height and the copy gap) into the same fields of the
    // cut file's 868-byte header. The cut file is the cut part's job file (`fromChild`) or that of
    // the linked job; the tile is the first tile when `tileId` is the job's own id. 1 when copied;
    // 0 when a file is missing, unreadable or too short (the cut file is then left as it was).
    int CopyCutRegistration(unsigned tileId, int fromChild);
    // The option dialog of the job's setup. With `fromPrintInfo` the driver's dialog on the job's
    // own option block (the output profile's descriptions, the model name and the resolutions are
    // put into it first); else the cutter's dialog on the cut information's two texts and lists,
    // which take what the dialog gave back. 1 when the dialog ran and said so; without the setup
    // the job fails (0).
    int DoDriverOptionsDLG(int request, int fromPrintInfo, HWND parent) override;
    // The page of the job's preview file as a bitmap: a page of the page directory for the
    // multi-page kinds, else the whole file as the one page. The page's device-independent
    // bitmap goes to `bits` (the caller frees it). Null while there is no preview file (one is
    // then asked for) or when it is damaged.
    CBitmap* GetPageBitmap(int page, HGLOBAL* bits) override;
    int StartChildOutput();
    int GetCutJobState();
    int DeleteContourFile();
    bool HasPreviewThread() const;
    const AString& GetSaveAsPath() const { return m_saveAsPath; }
    short GetSaveAsType() const { return m_saveAsType; }

    // Driver output (the output thread): the block the driver library fills, the send of what it
    // wrote to the port and its messages. The colour table comes from the tile file's records.
    int PrepareDriverOutput(const char* rasterPath);
    int ReadCutColorTable(const char* path);
    int SendPrintFileToPort(std::FILE* sink);
    void HandleDriverMessage(unsigned arg);
    const std::vector<ACutColorEntry>& GetCutColorTable() const { return m_cutColorTable; }
    const tagDriverOutput& GetDriverOutput() const { return m_driverOutput; }

    // The progress text of the tiles ("<percent>%" or "<page>:<tile> <percent>%"), as the last
    // SetTilePercentage made it; empty when reset.
    AString GetProgressText() const;
    // The output-state word of the driver output (1 until an output changes it), the job's own list
    // of 32-bit values and its reserved word (0).
    int16_t GetOutputState() const { return m_outputState; }
    const ADWordArray& GetWordList() const { return m_wordList; }
    int32_t GetReserved() const { return m_reserved; }

    const AJobPrintInfo& GetJobPrintInfo() const { return m_printInfo; }
    void SetJobPrintInfo(const AJobPrintInfo& info) { m_printInfo = info; }
    AJobPrintInfo& JobPrintInfo() { return m_printInfo; }
    // The contour-cut job (null without one); owned by this job.
    AContourCutJob* GetCutJob() const { return m_cutJob.get(); }

  protected:
    AJobPrintInfo m_printInfo;
    ADWordArray m_wordList;
    int16_t m_outputState = 1;
    std::unique_ptr<AContourCutJob> m_cutJob;
    AString m_colorSetupFile;
    int m_selectedTile = -1;
    int m_wholeDocumentRip = 0;
    int m_progressPercent = 0;
    // The save-as request: the path and its type (1 copy, 2 rip to a file, 4 print to a file).
    AString m_saveAsPath;
    short m_saveAsType = 0;

  private:
    void StopPreviewThread();
    void ReapPreviewThread();
    DWORD RunPreviewHandOff(const std::string& target);
    // Starts again the preview that waited for a RIP slot, once one is free.
    void RetryWaitingPreview(int status);
    int CopyCrptPreview(const char* path);
    int StartDriverOutput();
    DWORD RunDriverOutput();
    // Waits, woken by tile changes and aborts, until the tile's raster is there; false when the
    // tile's RIP failed, the job failed or was aborted.
    bool WaitForTileRaster(size_t page, size_t index, AString& raster);
    // Wakes the output thread's wait.
    void SignalTiles();
    void setTileStatus(ATileInfo& tile, int status);
    void setTileId(ATileInfo& tile, uint32_t id);
    void setTileFile(ATileInfo& tile, const AString& file, int status);

    AString m_contourFile;
    mutable std::mutex m_progressLock; // guards m_progressText (the host reads it)
    AString m_progressText;
    int32_t m_reserved = 0;
    std::atomic<bool> m_cutRunning{false};
    mutable std::mutex m_previewLock; // guards m_previewThread
    HANDLE m_previewThread = nullptr;
    std::atomic<bool> m_previewDone{false};
    // The preview a hand-off could not rip at the RIP limit: the check starts it again once a RIP
    // slot is free (guarded by m_previewLock; empty when none waits).
    std::string m_previewWaiting;
    std::mutex m_tileLock; // guards tile states against the output thread's reads
    std::condition_variable m_tileSignal;
    unsigned m_tileEvents = 0;
    tagDriverOutput m_driverOutput;
    AString m_driverOutputFile;
    std::vector<ACutColorEntry> m_cutColorTable;
};

class ADocuPrintJob : public APrintJob
{
  public:
    static constexpr int16_t kKind = 34;

    ADocuPrintJob() : APrintJob(0) { m_info.jobType = kKind; }
    ~ADocuPrintJob() override = default;

    // The print job's record, then the document record (stored with its version 1).
    int vextoSerialize(AArchive& ar) override;

    const AJobDocuPrintInfo& GetDocuPrintInfo() const { return m_docuPrintInfo; }

  private:
    AJobDocuPrintInfo m_docuPrintInfo;
};
