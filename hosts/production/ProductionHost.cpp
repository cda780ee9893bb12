// The stand-in host of the production core. It starts the core's preferences on their embedded
// defaults, puts a sample setup record and job record through the archive and back, and, with the
// communication library, runs one question and answer over a loopback link.
//
// Files: "SETTINGS.PRF" and the preference folders are made in the parent of the program's folder
// (VX_PROGRAM_DIR moves the program). It takes no arguments; --help prints the usage. The exit
// status is 0 when every step succeeded, 1 when one failed, 2 for a wrong command line.
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/records/AJobCommonInfo.h"
#include "quellix/records/ASetupCommonRec.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "vxutil/AMemFile.h"
#include "win/WinPath.h"

#ifdef VX_HOST_HAS_LINK
#include "ProductionLink.h"
#endif

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

void say(const std::string& line)
{
    std::printf("production: %s\n", line.c_str());
    std::fflush(stdout);
}

bool fail(const std::string& why)
{
    say("FAILED: " + why);
    return false;
}

uint64_t physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
}

template <class Record> std::vector<uint8_t> store(const Record& record)
{
    AMemFile file;
    {
        AArchive out(&file, AArchive::store);
        out << record;
        out.Flush();
    }
    return file.Detach();
}

// Reads a record from bytes; the whole stream must be taken.
template <class Record> bool load(const std::vector<uint8_t>& bytes, Record& record)
{
    AMemFile file(bytes.data(), bytes.size());
    AArchive in(&file, AArchive::load);
    in >> record;
    return file.GetPosition() == bytes.size();
}

// Stores a record, reads it back and stores the copy again: both encodings must be the same bytes.
template <class Record> bool roundTrip(const char* what, const Record& record, Record& back)
{
    const std::vector<uint8_t> bytes = store(record);
    if (!load(bytes, back))
        return fail(std::string(what) + ": the stored record was not read whole");
    if (store(back) != bytes)
        return fail(std::string(what) + ": the record read back differs from the one stored");
    say(std::string(what) + ": " + std::to_string(bytes.size()) + " bytes stored and read back unchanged");
    return true;
}

bool runPreferences(AQuellixPrefFile& pref)
{
    const std::string file = vxHostPath(pref.GetFileName().str());
    const bool existed = std::filesystem::exists(file);
    if (!pref.Load())
        return fail("the preferences could not be read or created at " + file);
    say(std::string(existed ? "preferences read from " : "preferences created at ") + file);
    const auto prefs = pref.GetPreferences();
    say("job folder " + vxHostPath(prefs->jobFolder.str()));
    say("temporary folder " + vxHostPath(prefs->tempFolder.str()));

    // The RIP slot count that suits this machine, saved and read back by a second reader.
    const int16_t slots = vxRipThreadLimitFor(std::thread::hardware_concurrency(), physicalMemory());
    pref.ChangePreferences([&](_QuellixPreferences& p) { p.ripThreadLimit = slots; });
    if (!pref.SavePrefFile())
        return fail("the preferences could not be saved to " + file);
    say("preferences saved (RIP slots " + std::to_string(slots) + ")");

    AQuellixPrefFile reader(AQuellixPrefFile::kServiceCommServer, AQuellixPrefFile::kAllFileTypes, nullptr);
    if (!reader.LoadPrefFile())
        return fail("the saved preferences could not be read back");
    const auto again = reader.GetPreferences();
    if (again->ripThreadLimit != slots || !(again->jobFolder == prefs->jobFolder) ||
        !(again->archiveFolder == prefs->archiveFolder))
        return fail("the preferences read back differ from the ones saved");
    say("preferences read back and match");
    return true;
}

bool runRecords(int& setupCount)
{
    ASetupCommonRec setup;
    setup.setupName = "Sample cutter";
    setup.manufacturerName = "Generic";
    setup.modelName = "Cutter 24";
    setup.portName = "FILE:";
    setup.setupType = ASetupCommonRec::kCutter;
    setup.setupID = 1;
    setup.mediaWidth = 24.0;
    setup.mediaHeight = 600.0;
    setup.setupStrings.Add(AString("blade 45"));
    ASetupCommonRec setupBack;
    if (!roundTrip("setup record", setup, setupBack))
        return false;
    say("setup \"" + setupBack.setupName.str() + "\" keeps its jobs in " +
        vxHostPath(setupBack.jobFolder.str()));

    AJobCommonInfo job;
    job.setupName = setup.setupName;
    job.jobFile = "C:\\Jobs\\sample-sign.plt";
    job.jobId = 1;
    job.jobType = ASetupCommonRec::kCutter;
    job.mediaWidth = setup.mediaWidth;
    job.mediaHeight = 12.0;
    job.scaledWidth = 20.0;
    job.scaledHeight = 8.0;
    APageInfo page;
    page.width = 20.0;
    page.height = 8.0;
    page.right = 20.0;
    page.top = 8.0;
    job.pages.push_back(page);
    AJobCommonInfo jobBack;
    if (!roundTrip("job record", job, jobBack))
        return false;
    if (jobBack.pageCount() != 1 || !(jobBack.setupName == setup.setupName))
        return fail("the job record read back lost its page or its setup");
    say("job " + std::to_string(jobBack.jobId) + " for \"" + jobBack.setupName.str() + "\" with " +
        std::to_string(jobBack.pageCount()) + " page");
    setupCount = 1;
    return true;
}

bool run()
{
    say("program folder " + vxProgramFolder());
    // The core's preferences object, as the start-up of the core makes it: the communication
    // server service bit and every job file type enabled.
    AQuellixPrefFile pref(AQuellixPrefFile::kServiceCommServer, AQuellixPrefFile::kAllFileTypes, nullptr);
    gCorePref = &pref;
    struct Release {
        ~Release() { gCorePref = nullptr; }
    } release;

    if (!runPreferences(pref))
        return false;
    int setupCount = 0;
    if (!runRecords(setupCount))
        return false;
#ifdef VX_HOST_HAS_LINK
    if (!vxRunLoopbackExchange(setupCount, [](const std::string& line) { say(line); }))
        return fail("the loopback exchange did not complete");
#else
    say("link: no communication library in this build; skipped");
#endif
    if (!pref.SavePrefFile())
        return fail("the preferences could not be saved at exit");
    say("preferences saved at exit");
    return true;
}

constexpr const char* kUsage =
    "usage: vx_host_production\n"
    "       vx_host_production --help\n"
    "\n"
    "Starts the production core's preferences (SETTINGS.PRF in the parent of the program's folder,\n"
    "which $VX_PROGRAM_DIR moves), puts a sample setup and job record through the archive and back,\n"
    "and exchanges one question and answer over a loopback link.\n"
    "Exit status: 0 when every step succeeded, 1 when one failed, 2 for a wrong command line.\n";

} // namespace

int main(int argc, char** argv)
{
    bool help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-')
            std::fprintf(stderr, "vx_host_production: unknown option \"%s\" (--help shows the usage)\n",
                         arg.c_str());
        else
            std::fprintf(stderr,
                         "vx_host_production: takes no arguments, \"%s\" given (--help shows the usage)\n",
                         arg.c_str());
        return 2;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        if (!run())
            return 1;
    } catch (const std::exception& e) {
        say(std::string("FAILED: ") + e.what());
        return 1;
    }
    say("done");
    return 0;
}
