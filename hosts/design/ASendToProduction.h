// Sending a document to a production host over the communication link: the design host connects
// as a client, lists the host's printer and cutter setups, and sends the document to one of them.
// A printer setup gets the document's pages as PostScript, printed through the view's printer
// device at the setup's resolution onto paper of the page's size; a cutter setup gets the paths
// of the page as a cut file, its header carrying the setup's media size, maker and model. Each
// file is written to a private temporary folder, sent in blocks with the start flag and removed.
// The jobs the files become are then followed through the host's status reports: poll() takes
// what has arrived without waiting, so a user interface can call it from its timer.
//
// Every wait (connection, answers) is bounded by the time-outs given; the calls run on the
// calling thread.
#pragma once

#include "quellix/client/AProductionClient.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ACutFileWriter;
class ADatabase;
class ADocView;
class AOSDocument;

class ASendToProduction
{
  public:
    enum class SetupKind { Printer, Cutter };
    struct Setup {
        SetupKind kind = SetupKind::Printer;
        std::string name;
        std::string port;
    };
    enum class JobState { Pending, Done, Failed };
    // One status report of a job sent here.
    struct Report {
        std::string jobFile; // the name the host gave the file
        std::string setup;
        int32_t jobId = 0;
        uint32_t status = 0;
        bool deleted = false; // the host removed the job
        bool lost = false;    // the host went away before the job ended
        JobState state = JobState::Pending;
        // "<job file> on <setup>: <what the status says>".
        std::string text() const;
    };

    ASendToProduction();
    ~ASendToProduction();
    ASendToProduction(const ASendToProduction&) = delete;
    ASendToProduction& operator=(const ASendToProduction&) = delete;

    // "HOST", "HOST:PORT" or ":PORT" (port 0 or none: the link's default port, which
    // VX_COMM_PORT may name). False for a malformed text.
    static bool parseAddress(const std::string& text, std::string& host, int& port);

    // False with `error` set when there is no host at the address.
    bool connect(const std::string& host, int port, std::string& error, int timeoutMs = 5000);
    bool connected() const;
    // The printer setups, then the cutter setups, as the host lists them.
    bool listSetups(std::vector<Setup>& setups, std::string& error, int timeoutMs = 5000);

    // Prints the document's pages through `view` (a view of the document) and sends them to the
    // printer setup; `jobFile` gets the name the host gave the file.
    bool sendPages(AOSDocument& document, ADocView& view, const std::string& setup, std::string& jobFile,
                   std::string& error, int timeoutMs = 5000);
    // Sends the paths of the document's page `page` (0 the first) as a cut file to the cutter
    // setup. "There is nothing to cut" when the page has no path.
    bool sendPaths(AOSDocument& document, int page, const std::string& setup, std::string& jobFile,
                   std::string& error, int timeoutMs = 5000);

    // The layer destination that prints (a layer property bit): layers without it are neither
    // printed nor cut.
    static constexpr int kPrintDestination = 1;
    // Adds the cut contours of the page to `writer`: the outlines of every figure on the layers
    // that print, as the design core converts figures to outlines. Returns the contour count.
    static size_t addCutOutlines(ADatabase& page, ACutFileWriter& writer);

    // The reports of the jobs sent that have arrived since the last call, without waiting.
    std::vector<Report> poll();
    // Whether every job sent has reached done or failed.
    bool allFinished() const;
    // Whether every job sent has reached done.
    bool allDone() const;
    // Closes the connection (the jobs stay on the host).
    void close();

  private:
    struct Followed {
        std::string jobFile;
        std::string setup;
        int32_t jobId = 0;
        JobState state = JobState::Pending;
        bool outputSeen = false; // its output began (or ended)
    };
    bool sendFile(const std::string& path, const std::string& setup, std::string& jobFile, std::string& error,
                  int timeoutMs);
    std::string temporaryFolder(std::string& error);

    std::unique_ptr<AProductionClient> m_client;
    std::vector<Followed> m_jobs;
    // Reports taken while a later file was sent, for the next poll().
    std::vector<AProductionClient::JobReport> m_held;
    std::string m_folder; // the temporary folder, removed with the object
};
