/*
 * Sends one document to a production host and reports the progress on standard output. vxRunSend
 * starts the application, opens the named file or builds the sample page, hands it to sendDocument
 * and cleans up afterwards. sendDocument connects, lists the setups, picks one per kind, sends
 * pages and then paths, and polls until the jobs have finished or the time is up. Here 0 means
 * success and 1 failure, the reverse of vxRunSampleTools.
 */
#include "SendRun.h"

#include "ADesignHostApp.h"
#include "ASendToProduction.h"
#include "SampleDrawing.h"

#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "win/WinPath.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

namespace
{

void say(const std::string& line)
{
    std::printf("send: %s\n", line.c_str());
    // Flushed line by line, so progress shows at once even when the output goes to a pipe.
    std::fflush(stdout);
}

int fail(const std::string& why)
{
    say("FAILED: " + why);
    return 1;
}

// The setup to send to: the one named (it must be listed, of its kind), else the first of the
// kind; null with `error` set for a name the host does not list.
const ASendToProduction::Setup* chooseSetup(const std::vector<ASendToProduction::Setup>& setups,
                                            ASendToProduction::SetupKind kind, const std::string& name,
                                            std::string& error)
{
    // The result points into setups, so the vector must stay alive and unchanged while it is used.
    for (const ASendToProduction::Setup& setup : setups)
        if (setup.kind == kind && (name.empty() || setup.name == name))
            return &setup;
    // With no name given, a missing kind is not an error: null comes back and error stays as it
    // was. Callers must therefore pass it in empty.
    if (!name.empty())
        error = std::string("the production host has no ") +
                (kind == ASendToProduction::SetupKind::Printer ? "printer" : "cutter") + " setup \"" + name +
                "\"";
    return nullptr;
}

int sendDocument(ADesignHostApp& app, AOSDocument& document, const ASendRunOptions& options)
{
    std::string host, error;
    int port = 0;
    if (!ASendToProduction::parseAddress(options.address, host, port))
        return fail("\"" + options.address + "\" is no HOST:PORT");
    ASendToProduction sender;
    if (!sender.connect(host, port, error))
        return fail(error);
    say("connected to " + host +
        (port ? ":" + std::to_string(port) : std::string(" (the link's default port)")));
    std::vector<ASendToProduction::Setup> setups;
    if (!sender.listSetups(setups, error))
        return fail(error);
    for (const ASendToProduction::Setup& setup : setups)
        say(std::string(setup.kind == ASendToProduction::SetupKind::Printer ? "printer" : "cutter") +
            " setup \"" + setup.name + "\" on " + setup.port);
    const ASendToProduction::Setup* printer =
        chooseSetup(setups, ASendToProduction::SetupKind::Printer, options.printSetup, error);
    // The error text, not the null pointer, decides. With no names given and only cutters listed,
    // printer is null, error is empty and only the paths are sent.
    if (!error.empty())
        return fail(error);
    const ASendToProduction::Setup* cutter =
        chooseSetup(setups, ASendToProduction::SetupKind::Cutter, options.cutSetup, error);
    if (!error.empty())
        return fail(error);
    if (!printer && !cutter)
        return fail("the production host has no printer or cutter setup");
    // Only the pages need a view; a run with just a cutter goes on without one.
    ADocView* view = app.getView();
    if (printer) {
        std::string job;
        if (!view || !sender.sendPages(document, *view, printer->name, job, error))
            return fail(view ? error : std::string("the document has no view to print through"));
        say("sent the pages as " + job + " to \"" + printer->name + "\"");
    }
    if (cutter) {
        std::string job;
        if (!sender.sendPaths(document, 0, cutter->name, job, error))
            return fail(error);
        say("sent the paths as " + job + " to \"" + cutter->name + "\"");
    }
    // The time starts once the jobs are handed over, so slow sending does not use it up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    // The host repeats a status while a job stays in it: a line is printed when it changes.
    std::map<std::string, std::string> lastLine;
    for (;;) {
        for (const ASendToProduction::Report& report : sender.poll()) {
            const std::string line = report.text();
            // Kept by job file, so two jobs reporting in turn do not make each other's lines look
            // new.
            if (lastLine[report.jobFile] == line)
                continue;
            lastLine[report.jobFile] = line;
            char word[16];
            std::snprintf(word, sizeof word, "0x%X", report.status);
            say(report.jobFile + " " + report.setup + " status " + word + " " + line);
        }
        // Asked before the deadline, so a job whose end came with the last poll counts even if the
        // time has just run out.
        if (sender.allFinished())
            break;
        if (std::chrono::steady_clock::now() >= until)
            return fail("the jobs did not end within " + std::to_string(options.timeoutSeconds) + " seconds");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    sender.close();
    // A finished job may also have failed: allFinished only ends the wait, and allDone tells the
    // two apart.
    if (!sender.allDone())
        return fail("a job failed at the production host");
    say("every job is done");
    return 0;
}

} // namespace

int vxRunSend(const ASendRunOptions& options)
{
    std::error_code ec;
    std::filesystem::create_directories(vxUserFolder(), ec);
    ADesignHostApp app([](const std::string& line) { std::printf("design: %s\n", line.c_str()); });
    if (!app.initialize())
        return fail("the application did not start");
    app.closeSplash();
    AOSDocument* document = nullptr;
    if (!options.file.empty()) {
        std::string error;
        document = app.openDocument(options.file, error);
        if (!document) {
            app.cleanup();
            return fail("the file \"" + options.file + "\" could not be opened: " + error);
        }
    } else {
        document = app.newDocument();
        const AFRect sheet = vxSamplePageRect();
        if (document) {
            document->setPageSize(AFPoint(sheet.Width(), sheet.Height()));
            // An empty drawing is treated like a missing document, so both end in the one failure
            // branch below.
            if (vxBuildSampleDrawing(*document, say) <= 0)
                document = nullptr;
        }
        if (!document) {
            app.cleanup();
            return fail("the sample page could not be built");
        }
    }
    // The result is kept until after the cleanup, so each early return in sendDocument still
    // passes through it.
    const int result = sendDocument(app, *document, options);
    app.cleanup();
    return result;
}
