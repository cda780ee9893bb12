/*
 * Sends a document to a production host, as printed pages or as cut paths, and follows the jobs to
 * their end. connect() comes first; sendPages() and sendPaths() each write a file into a private
 * temporary folder, and sendFile() transfers it, deletes it and adds an entry to m_jobs. The
 * caller then calls poll() repeatedly, which matches the host's reports to those entries and moves
 * each from Pending to Done or Failed. The client, the job list and the held reports are the state
 * shared by these steps.
 */
#include "ASendToProduction.h"

#include "framework/CPrintInfo.h"
#include "production/CutFile.h"
#include "quellix/records/ACMPrinterRec.h"
#include "quellix/records/ACMSetupCommInfo.h"
#include "quellix/records/ACMSetupRequireInfo.h"
#include "quellix/records/QuellixProtocol.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/APrintOptions.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/TOF_Convert.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AObject.h"
#include "tevral/TOF_ROOT.h"
#include "vxutil/AObList.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

namespace
{

namespace fs = std::filesystem;

// Job status bits the host reports (the production core's job status word).
constexpr uint32_t kStatusOutput = 0x2 | 0x4; // sending to the device, or printing
constexpr uint32_t kStatusAborted = 0x80;
constexpr uint32_t kStatusFinished = 0x200;
constexpr uint32_t kStatusDone = 0x40000;
constexpr uint32_t kStatusWaitFileName = 0x400000;
constexpr uint32_t kStatusError = 0x800000;
// The transfer's "start the job at once" flag.
constexpr int32_t kStartJob = 0x100;
// The resolution a printer setup that names none prints at, and the range taken from one.
constexpr int kDefaultDpi = 300;
// A reported resolution outside these limits is ignored in favour of the default, not clamped to
// them.
constexpr int kMinDpi = 36;
constexpr int kMaxDpi = 2400;

// The file name the document's jobs are sent under: its title without extension, only
// characters every file system takes, "Untitled" for none.
std::string baseNameOf(AOSDocument& document)
{
    // Only the last extension goes, and a dot in first place is kept as part of the name: "My
    // Sign.v2.abc" becomes "My Sign.v2" and then "My_Sign_v2".
    std::string title = document.GetTitle().c_str();
    if (const size_t dot = title.find_last_of('.'); dot != std::string::npos && dot > 0)
        title.erase(dot);
    std::string name;
    for (char c : title)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    // Keeps the name short enough for a file name once the extension is added.
    if (name.size() > 64)
        name.resize(64);
    return name.empty() ? std::string("Untitled") : name;
}

// Lists the names of the set bits in the table's order: 0x202 gives "output, finished". A status
// of 0, or one with only bits that the table lacks, reads "queued".
std::string statusWords(uint32_t status)
{
    static const struct {
        uint32_t bit;
        const char* name;
    } kBits[] = {{0x1, "waiting"},
                 {0x2, "output"},
                 {0x4, "printing"},
                 {0x8, "ripping"},
                 {0x40, "paused"},
                 {kStatusAborted, "aborted"},
                 {0x100, "ripped"},
                 {kStatusFinished, "finished"},
                 {0x400, "started"},
                 {0x10000, "setup busy"},
                 {0x20000, "setup inactive"},
                 {kStatusDone, "done"},
                 {kStatusWaitFileName, "waiting for a file name at the host"},
                 {kStatusError, "error"}};
    std::string text;
    for (const auto& b : kBits)
        if (status & b.bit)
            text += (text.empty() ? "" : ", ") + std::string(b.name);
    return text.empty() ? std::string("queued") : text;
}

// One path as a contour of the cut file, in drawing units.
void addPath(APath* path, ACutFileWriter& writer, size_t& contours)
{
    // A path without segments adds nothing and is not counted, so that the final count tells
    // whether there is something to cut.
    const unsigned segments = path->getSegmentCount();
    if (segments == 0)
        return;
    const AFPoint start = path->getStartPoint();
    const double first[2] = {start.x, start.y};
    writer.AddContour(first, 1);
    // Straight segments are gathered and written as one run. The run has to be flushed before each
    // curve and once after the loop, or the pieces would reach the file out of order or not at
    // all.
    std::vector<double> lines;
    auto flushLines = [&] {
        if (!lines.empty())
            writer.AddLines(lines.data(), lines.size() / 2);
        lines.clear();
    };
    AFPoint at = start;
    // Segments are numbered from 1, so the last one is the count itself.
    for (unsigned i = 1; i <= segments; ++i) {
        APathSegment segment;
        if (!path->getSegment(i, &segment))
            continue;
        const AFPoint end = segment.getEndPoint();
        if (segment.isCurve()) {
            flushLines();
            const AFPoint c1 = segment.getCtrlPt1();
            const AFPoint c2 = segment.getCtrlPt2();
            // A curve is written with its four points, the start included; that is why `at`
            // follows the end of the last segment read.
            const double curve[8] = {at.x, at.y, c1.x, c1.y, c2.x, c2.y, end.x, end.y};
            writer.AddBeziers(curve, 1);
        } else {
            lines.push_back(end.x);
            lines.push_back(end.y);
        }
        at = end;
    }
    flushLines();
    ++contours;
}

// The outline conversion alone: a collection that only holds what is put in.
class AOutlines : public TOF_ROOT
{
  public:
    int doAction(AProgressReporter*) override { return 1; }
};

} // namespace

// Collects the figures of the drawable layers, lets the design core turn them into outlines and
// writes those as contours. The return value is the number of contours written; 0 means that the
// page has nothing to cut.
size_t ASendToProduction::addCutOutlines(ADatabase& page, ACutFileWriter& writer)
{
    // The layers in drawing order (the master's merged in); those that do not print (a guide
    // layer, the substrate) are not cut either.
    AObList layers, figures;
    page.mergeSortDatabase(&layers);
    for (POSITION pos = layers.GetHeadPosition(); pos;) {
        auto* layer = dynamic_cast<ALayer*>(layers.GetNext(pos));
        // Drawability is asked for the print destination, so a layer's setting for printing
        // decides about cutting as well.
        if (!layer || !layer->IsLayerDrawable(kPrintDestination))
            continue;
        for (POSITION child = layer->getChildrenList().GetHeadPosition(); child;)
            figures.AddTail(layer->getChildrenList().GetNext(child));
    }
    // Every figure's outline as the design core converts it (paths, the pen's editable paths,
    // compounds, text outlines, groups' members, masks' visible shapes), as paths and compounds
    // of paths.
    AOutlines outlines;
    TOF_Input(&outlines, &figures);
    figures.RemoveAll(); // lent
    AObList made;
    TOF_Output(&outlines, nullptr, nullptr, &made, 1, 1, 0);
    size_t contours = 0;
    while (!made.IsEmpty()) {
        // Each converted figure is owned from here and deleted at the end of its turn, whether or
        // not it was of a kind that can be cut.
        std::unique_ptr<ARoot> figure(made.RemoveHead());
        if (auto* path = dynamic_cast<APath*>(figure.get())) {
            addPath(path, writer, contours);
        } else if (auto* compound = dynamic_cast<AComposite*>(figure.get())) {
            // The compound keeps its parts; they are only read here, and parts that are not paths
            // are passed over.
            const AObList& parts = compound->getChildrenList();
            for (POSITION at = parts.GetHeadPosition(); at;)
                if (auto* part = dynamic_cast<APath*>(parts.GetNext(at)))
                    addPath(part, writer, contours);
        }
    }
    return contours;
}

std::string ASendToProduction::Report::text() const
{
    char number[16];
    std::snprintf(number, sizeof number, "0x%X", status);
    // A lost connection outranks a removal, and a removal outranks the status bits, as the last
    // known bits would mislead in both cases.
    const std::string what = lost      ? std::string("the production host went away")
                             : deleted ? std::string(state == JobState::Done ? "done, removed by the host"
                                                                             : "removed before its output")
                                       : statusWords(status);
    // The host's last word on a job it finished may be this report or its removal: say it ended.
    if (!lost && !deleted && state == JobState::Done && what.find("done") == std::string::npos)
        return jobFile + " on " + setup + ": " + what + " (" + number + "), done";
    return jobFile + " on " + setup + ": " + what + " (" + number + ")";
}

ASendToProduction::ASendToProduction() = default;

ASendToProduction::~ASendToProduction()
{
    // The connection goes first, then the temporary folder with whatever is left in it. An empty
    // m_folder means that none was made.
    close();
    if (!m_folder.empty()) {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
}

bool ASendToProduction::parseAddress(const std::string& text, std::string& host, int& port)
{
    // The defaults hold for the parts left out: "shop" gives port 0, meaning none was named, and
    // ":6000" gives the local host with port 6000. A colon with no digits after it is refused. The
    // outputs may already be changed when false comes back.
    host = "127.0.0.1";
    port = 0;
    const size_t colon = text.rfind(':');
    const std::string name = colon == std::string::npos ? text : text.substr(0, colon);
    if (!name.empty())
        host = name;
    if (colon == std::string::npos)
        return !host.empty();
    const std::string digits = text.substr(colon + 1);
    // At most five digits, so the number cannot overflow atoi; 70000 passes here and is refused by
    // the range check below.
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    port = std::atoi(digits.c_str());
    return port <= 0xFFFF;
}

bool ASendToProduction::connect(const std::string& host, int port, std::string& error, int timeoutMs)
{
    // An earlier connection is dropped before the new one is tried, so a failure leaves the object
    // unconnected. The list of followed jobs is not cleared.
    close();
    m_client = std::make_unique<AProductionClient>();
    if (!m_client->Connect(host, port, timeoutMs)) {
        m_client.reset();
        error = "There is no production host at " + host + (port ? " port " + std::to_string(port) : "") +
                ", or it did not let this computer in.";
        return false;
    }
    return true;
}

bool ASendToProduction::connected() const
{
    return m_client && m_client->IsConnected();
}

void ASendToProduction::close()
{
    if (m_client) {
        m_client->Close();
        m_client.reset();
    }
}

bool ASendToProduction::listSetups(std::vector<Setup>& setups, std::string& error, int timeoutMs)
{
    setups.clear();
    if (!connected()) {
        error = "The production host is not connected.";
        return false;
    }
    // Printers first, then cutters; each entry is "<setup>@<port>".
    for (const auto& [mask, kind] : {std::pair{2, SetupKind::Printer}, std::pair{1, SetupKind::Cutter}}) {
        std::vector<std::string> entries;
        // The kinds are asked for one after the other. When the second question fails, the result
        // is false although the printers are already in the list.
        if (!m_client->ListSetups(mask, entries, timeoutMs)) {
            error = "The production host did not list its setups.";
            return false;
        }
        for (const std::string& entry : entries) {
            Setup setup;
            setup.kind = kind;
            // The last @ separates the port, so a setup name may contain one: "A@B@P1" is the
            // setup "A@B" on port "P1". An entry without an @ is a name with an empty port, and
            // one without a name is dropped.
            const size_t at = entry.rfind('@');
            setup.name = at == std::string::npos ? entry : entry.substr(0, at);
            setup.port = at == std::string::npos ? std::string() : entry.substr(at + 1);
            if (!setup.name.empty())
                setups.push_back(std::move(setup));
        }
    }
    return true;
}

std::string ASendToProduction::temporaryFolder(std::string& error)
{
    // One folder serves all sends of this object; the destructor removes it.
    if (!m_folder.empty())
        return m_folder;
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "vx-send-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so afterwards the pattern holds the real name.
    // m_folder is set only on success, which lets a later send try again.
    if (ec || !::mkdtemp(pattern.data())) {
        error = "No temporary folder could be made for the file to send.";
        return {};
    }
    m_folder = pattern;
    return m_folder;
}

// Transfers the file and takes over its removal: the file is gone afterwards whether or not the
// host accepted it. Needs a client, which sendPages and sendPaths check for through connected().
bool ASendToProduction::sendFile(const std::string& path, const std::string& setup, std::string& jobFile,
                                 std::string& error, int timeoutMs)
{
    // The reports of older jobs (the host replays them to a new client) are not this job's; those
    // of the jobs sent before are kept for poll().
    std::vector<AProductionClient::JobReport> early = m_client->TakeReports();
    if (!m_jobs.empty())
        m_held.insert(m_held.end(), early.begin(), early.end());
    std::string chosen;
    const bool sent = m_client->SendFile(path, setup, kStartJob, chosen, timeoutMs);
    std::error_code ignored;
    fs::remove(path, ignored);
    if (!sent) {
        error = connected() ? "The production host refused the file for the setup \"" + setup + "\"."
                            : "The production host went away while the file was sent.";
        return false;
    }
    jobFile = chosen;
    Followed job;
    // The name that the transfer gave back, not the local path, is what poll() looks for in the
    // host's reports.
    job.jobFile = chosen;
    job.setup = setup;
    m_jobs.push_back(job);
    return true;
}

bool ASendToProduction::sendPages(AOSDocument& document, ADocView& view, const std::string& setup,
                                  std::string& jobFile, std::string& error, int timeoutMs)
{
    if (!connected()) {
        error = "The production host is not connected.";
        return false;
    }
    // The resolution the setup prints at (its printer record), else the default.
    int dpi = kDefaultDpi;
    std::vector<char> body;
    int swap = 0;
    if (m_client->RequestSetupInfo(setup, ACMSetupRequireInfo::kPrinterRec, body, swap, timeoutMs)) {
        ACMPrinterRec printer;
        uint32_t length = static_cast<uint32_t>(body.size());
        if (printer.Save(body.data(), length, swap)) {
            // The larger of the two values counts: 360 and 720 give 720, while 5000 is out of
            // range and leaves the default.
            const double resolution = std::max(printer.GetPrinterValue(12), printer.GetPrinterValue(13));
            if (std::isfinite(resolution) && resolution >= kMinDpi && resolution <= kMaxDpi)
                dpi = static_cast<int>(std::lround(resolution));
        }
    } else if (!connected()) {
        error = "The production host went away.";
        return false;
    }
    const AFPoint page = document.getPageSize();
    // Written as a negated test so that a NaN size fails too; infinite sizes need the separate
    // check.
    if (!(page.x > 0 && page.y > 0) || !std::isfinite(page.x) || !std::isfinite(page.y)) {
        error = "The document's page has no size to print.";
        return false;
    }
    const std::string folder = temporaryFolder(error);
    if (folder.empty())
        return false;
    const std::string path = folder + "/" + baseNameOf(document) + ".ps";
    // Each page on a sheet of its own size, fitted (at once its size): the view's print options
    // are put back afterwards.
    APrintOptions& options = view.getPrintOptions();
    // A full copy, since the options belong to the view and are changed in place below. They are
    // put back right after printing, before the outcome is looked at, so a failed print restores
    // them too.
    const APrintOptions kept(options);
    options.m_fullPrintableArea = 1;
    options.m_scaleMode = 1;
    options.m_tiling = 1;
    options.m_tileOverlap = 0;
    options.m_includePageFrame = 0;
    options.m_jobInformation = 0;
    options.m_selectionOnly = 0;
    options.m_wireframe = 0;
    options.m_centerOnSheet = 1;
    CPrintInfo info;
    info.m_printer.name = "Production";
    info.m_printer.outputPath = path;
    info.m_printer.format = CPrinterDC::kPostScript;
    // The page size goes into the inch fields unscaled, so the sheet matches the page.
    info.m_printer.paperWidthInches = page.x;
    info.m_printer.paperHeightInches = page.y;
    info.m_printer.dpi = dpi;
    info.m_bDirect = TRUE;
    const bool printed = view.PrintDocument(info) != FALSE && view.getPrintError().IsEmpty();
    options = kept;
    std::error_code ec;
    // Success is judged by the file as well: a print that reports no error but leaves no file, or
    // an empty one, counts as failed.
    if (!printed || !fs::is_regular_file(path, ec) || fs::file_size(path, ec) == 0) {
        const std::string why = view.getPrintError().c_str();
        error = "The pages could not be printed for the production host" + (why.empty() ? "." : ": " + why);
        fs::remove(path, ec);
        return false;
    }
    return sendFile(path, setup, jobFile, error, timeoutMs);
}

bool ASendToProduction::sendPaths(AOSDocument& document, int page, const std::string& setup,
                                  std::string& jobFile, std::string& error, int timeoutMs)
{
    if (!connected()) {
        error = "The production host is not connected.";
        return false;
    }
    ADatabase* database = document.getDatabase(page);
    if (!database) {
        error = "The document has no such page to cut.";
        return false;
    }
    ACutFileHeader header;
    header.jobName = document.GetTitle().c_str();
    header.sourcePath = document.GetPathName().c_str();
    const AFPoint size = document.getPageSize();
    // An unusable size is written as 0 and does not stop the cut, unlike in sendPages, where the
    // sheet depends on it.
    header.scaledWidth = std::isfinite(size.x) && size.x > 0 ? size.x : 0;
    header.scaledHeight = std::isfinite(size.y) && size.y > 0 ? size.y : 0;
    header.copies = 1;
    header.submitTime = static_cast<int32_t>(std::time(nullptr));
    // The setup's media and device, so that the host takes the cut file as one of its own.
    std::vector<char> body;
    int swap = 0;
    if (m_client->RequestSetupInfo(setup, ACMSetupRequireInfo::kCommInfo, body, swap, timeoutMs)) {
        ACMSetupCommInfo info;
        uint32_t length = static_cast<uint32_t>(body.size());
        // The reply is used only when it decodes and names the setup asked for; otherwise the
        // header keeps its defaults. Width and height are taken together or not at all.
        if (info.Save(body.data(), length, swap) && info.GetSetupName() == setup) {
            header.manufacturerName = info.GetManufacturerName();
            header.modelName = info.GetModelName();
            const double width = info.GetMediaWidth(), height = info.GetMediaHeight();
            if (std::isfinite(width) && width > 0 && std::isfinite(height) && height > 0) {
                header.mediaWidth = width;
                header.mediaHeight = height;
            }
        }
    } else if (!connected()) {
        error = "The production host went away.";
        return false;
    }
    ACutFileWriter writer(header);
    const size_t contours = addCutOutlines(*database, writer);
    // Checked before the folder is made, so a page without paths leaves nothing on disk.
    if (contours == 0) {
        error = "There is nothing to cut: the page has no paths.";
        return false;
    }
    // Closes the cut data, so it comes after the last contour and before Save.
    writer.End();
    const std::string folder = temporaryFolder(error);
    if (folder.empty())
        return false;
    const std::string path = folder + "/" + baseNameOf(document) + ".plt";
    if (!writer.Save(path)) {
        error = "The cut file could not be written.";
        return false;
    }
    return sendFile(path, setup, jobFile, error, timeoutMs);
}

// Returns the news since the last call, one report for each message that concerns a pending job.
// Without a client the result is empty, and the jobs keep their state.
std::vector<ASendToProduction::Report> ASendToProduction::poll()
{
    std::vector<Report> out;
    if (!m_client)
        return out;
    std::vector<AProductionClient::JobReport> reports;
    // The reports held back by sendFile are older, so they go before the new ones. The swap
    // empties m_held, and no report is looked at twice.
    reports.swap(m_held);
    for (AProductionClient::JobReport& got : m_client->TakeReports())
        reports.push_back(std::move(got));
    for (const AProductionClient::JobReport& got : reports) {
        Followed* job = nullptr;
        for (Followed& each : m_jobs) {
            // The host writes its own paths: the name follows a backslash or a slash.
            bool named = false;
            if (got.jobFile.size() >= each.jobFile.size()) {
                // Compares the end of the host's path with the job's name. For "C:\jobs\sign.ps"
                // and "sign.ps", `at` is 8 and the character before it is a backslash, so it
                // matches; in "resign.ps" that character is an "e", so it does not.
                const size_t at = got.jobFile.size() - each.jobFile.size();
                named = got.jobFile.compare(at, each.jobFile.size(), each.jobFile) == 0 &&
                        (at == 0 || got.jobFile[at - 1] == '\\' || got.jobFile[at - 1] == '/');
            }
            // A report that names no setup is not held against the job.
            const bool sameSetup = got.setupName.empty() || got.setupName == each.setup;
            // A job is known by the report of its addition (file and setup); later reports by its
            // identifier, as long as they name the same file (a deletion names none). Reports of
            // the host's own parts of a job, or of another job, are not it.
            const bool byId =
                each.jobId != 0 && each.jobId == got.jobId && (got.jobFile.empty() || (named && sameSetup));
            // The name counts only while the job has no identifier yet, and only in an addition
            // report. Once an identifier is known, a later job with the same file name cannot take
            // this entry's place.
            const bool byName = each.jobId == 0 && got.messageId == kMsgJobAdd && named && sameSetup;
            if (byId || byName) {
                job = &each;
                break;
            }
        }
        // A job that is Done or Failed is settled: later reports neither change it nor reach the
        // caller.
        if (!job || job->state != JobState::Pending)
            continue;
        // From here on the job is recognised by its identifier, which a removal report without a
        // file name relies on.
        job->jobId = got.jobId;
        Report report;
        report.jobFile = job->jobFile;
        report.setup = job->setup;
        report.jobId = got.jobId;
        report.status = static_cast<uint32_t>(got.status);
        report.deleted = got.messageId == kMsgJobDelete;
        if (!report.deleted) {
            // Failure is tested first, so a status with both bits, such as 0x800200 (error and
            // finished), counts as Failed. With none of these bits the job stays Pending.
            if (report.status & (kStatusError | kStatusAborted))
                job->state = JobState::Failed;
            else if (report.status & (kStatusFinished | kStatusDone))
                job->state = JobState::Done;
        } else {
            // The host removes a job whose output has ended as its done mode says (the report of
            // its end may name no job when the removal follows at once); a job removed before its
            // output began did not get through.
            job->state = job->outputSeen ? JobState::Done : JobState::Failed;
        }
        // Stays true once set, and is updated after the state was decided. A report with 0x2
        // followed by a removal therefore ends as Done, while a removal with no output reported
        // earlier ends as Failed.
        job->outputSeen = job->outputSeen || (report.status & (kStatusOutput | kStatusFinished)) != 0;
        report.state = job->state;
        out.push_back(std::move(report));
    }
    // Runs after the reports already received were handled, so a job that finished just before the
    // connection broke still counts as done.
    if (!connected())
        for (Followed& job : m_jobs)
            if (job.state == JobState::Pending) {
                // Leaving Pending also makes sure that the loss is reported once for each job, not
                // at every later poll.
                job.state = JobState::Failed;
                Report report;
                report.jobFile = job.jobFile;
                report.setup = job.setup;
                report.jobId = job.jobId;
                report.lost = true;
                report.state = JobState::Failed;
                out.push_back(std::move(report));
            }
    return out;
}

// Failed jobs count as finished here; use allDone to learn whether they got through. With no jobs
// sent the result is true.
bool ASendToProduction::allFinished() const
{
    return std::all_of(m_jobs.begin(), m_jobs.end(),
                       [](const Followed& j) { return j.state != JobState::Pending; });
}

bool ASendToProduction::allDone() const
{
    // Also true for an empty list, so it proves success only after a send was accepted.
    return std::all_of(m_jobs.begin(), m_jobs.end(),
                       [](const Followed& j) { return j.state == JobState::Done; });
}
