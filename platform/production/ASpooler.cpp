/*
 * Talks to the CUPS print server: lists, adds, shares and deletes queues, counts their waiting
 * jobs, and sends a job as a stream while its data is still being made. Queue calls each open a
 * connection, build one IPP request, pass it through a common exchange step and close the
 * connection again. A job goes through Begin, any number of Write calls, Finish and then Follow,
 * which polls the server for the outcome. The job object owns its streaming connection;
 * m_documentOpen tells whether data may be written, and m_ended whether there is still anything to
 * cancel.
 */
#include "production/ASpooler.h"

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <strings.h>

namespace
{

// Lets unique_ptr close the connection on every return path; the deleter is not called for null.
struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

// Frees a response together with the strings it holds, so text taken from it must be copied before
// the response goes.
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

void setError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

Http connectServer(std::string* error)
{
    // Stays 0, so an attempt to connect ends by success, failure or the time limit.
    int cancel = 0;
    Http http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                           ASpooler::kTimeoutMs, &cancel));
    if (!http) {
        setError(error, std::string("no print server at ") + cupsServer() + ": " + cupsLastErrorString());
        return http;
    }
    // The limit given to the connect call does not cover later traffic. This one does, and it is
    // in seconds, hence the division.
    httpSetTimeout(http.get(), ASpooler::kTimeoutMs / 1000.0, nullptr, nullptr);
    return http;
}

std::string printerUri(const std::string& name)
{
    // The coding flag percent-encodes special characters of the name. The host in the URI merely
    // names the printer object; the request travels over the connection to cupsServer().
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.c_str());
    return uri;
}

// Sends the request (freed here) and gives the response when the server accepted it.
Ipp exchange(http_t* http, ipp_t* request, const char* resource, const char* file, std::string* error)
{
    Ipp response(file ? cupsDoFileRequest(http, request, resource, file)
                      : cupsDoRequest(http, request, resource));
    // Statuses up to this one are successes with or without remarks, such as ignored attributes.
    // The last error is read at once because the next CUPS call on this thread replaces it.
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        setError(error, cupsLastErrorString());
        return nullptr;
    }
    return response;
}

// Gives an empty text instead of null, so the result can be assigned to a std::string directly.
// The pointer belongs to the response.
const char* text(ipp_t* ipp, ipp_attribute_t* attr)
{
    (void)ipp;
    const char* value = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    return value ? value : "";
}

} // namespace

// Replaces blanks, control characters, slashes, quotes and "#" by underscores and stops at 127
// bytes: "Roll 1/A" becomes "Roll_1_A". Bytes from 0x80 up pass unchanged. A name that went
// through once comes out the same the next time, which AddQueue uses as its test.
std::string ASpooler::QueueName(const std::string& printerName)
{
    std::string name;
    for (unsigned char c : printerName) {
        if (name.size() >= 127)
            break;
        const bool bad = c <= 0x20 || c == 0x7F || c == '/' || c == '#' || c == '\\' || c == '\'' || c == '"';
        name.push_back(bad ? '_' : static_cast<char>(c));
    }
    return name;
}

std::vector<ASpooler::Queue> ASpooler::Queues(std::string* error)
{
    std::vector<Queue> queues;
    Http http = connectServer(error);
    if (!http)
        return queues;
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    static const char* const wanted[] = {"printer-name",      "printer-info",
                                         "device-uri",        "printer-make-and-model",
                                         "printer-is-shared", "printer-is-accepting-jobs"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(sizeof wanted / sizeof wanted[0]), nullptr, wanted);
    Ipp response = exchange(http.get(), request, "/", nullptr, error);
    // exchange gives null for this status too and has already stored its text, so the error is
    // cleared again.
    if (!response) {
        // No queues at all is an empty list, not a failure.
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
            setError(error, std::string());
        return queues;
    }
    // The response is one flat run of attributes in which a nameless one separates the groups. The
    // queue being collected is stored at each separator, and open tells whether any printer
    // attribute has come since the last.
    Queue current;
    bool open = false;
    for (ipp_attribute_t* attr = ippFirstAttribute(response.get()); attr;
         attr = ippNextAttribute(response.get())) {
        const char* name = ippGetName(attr);
        if (!name) {
            if (open && !current.name.empty())
                queues.push_back(current);
            current = Queue();
            open = false;
            continue;
        }
        // Skips the operation attributes at the head of the response, which would otherwise open a
        // queue.
        if (ippGetGroupTag(attr) != IPP_TAG_PRINTER)
            continue;
        open = true;
        const std::string key = name;
        if (key == "printer-name")
            current.name = text(response.get(), attr);
        else if (key == "printer-info")
            current.info = text(response.get(), attr);
        else if (key == "device-uri")
            current.deviceUri = text(response.get(), attr);
        else if (key == "printer-make-and-model")
            current.makeAndModel = text(response.get(), attr);
        else if (key == "printer-is-shared")
            current.shared = ippGetBoolean(attr, 0) != 0;
        else if (key == "printer-is-accepting-jobs")
            current.accepting = ippGetBoolean(attr, 0) != 0;
    }
    // The last queue need not be followed by a separator, so it is stored here.
    if (open && !current.name.empty())
        queues.push_back(current);
    return queues;
}

std::optional<ASpooler::Queue> ASpooler::FindQueue(const std::string& name, std::string* error)
{
    // Upper and lower case count as equal, so "roll1" finds "Roll1". An empty result can also mean
    // that the server did not answer; the error text tells the two apart.
    for (Queue& q : Queues(error))
        if (strcasecmp(q.name.c_str(), name.c_str()) == 0)
            return q;
    return std::nullopt;
}

// Gives -1 when the server cannot be asked, which callers must keep apart from 0, an empty queue.
int ASpooler::PendingJobs(const std::string& name, int limit, std::string* error)
{
    Http http = connectServer(error);
    if (!http)
        return -1;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(name).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
    // The server stops at the limit, so the result is a count up to it: with 1 it just tells
    // whether any job is waiting. Zero and negative limits are raised to 1.
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", std::max(1, limit));
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-id");
    Ipp response = exchange(http.get(), request, "/", nullptr, error);
    if (!response)
        return -1;
    int jobs = 0;
    // Each job in the response carries one job-id, so counting these attributes counts the jobs.
    for (ipp_attribute_t* attr = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER); attr;
         attr = ippFindNextAttribute(response.get(), "job-id", IPP_TAG_INTEGER))
        ++jobs;
    return jobs;
}

// Queue changes go to the "/admin/" resource, for which CUPS may demand authorisation, while the
// queries use "/".
bool ASpooler::DeleteQueue(const std::string& name, std::string* error)
{
    Http http = connectServer(error);
    if (!http)
        return false;
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_DELETE_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(name).c_str());
    return exchange(http.get(), request, "/admin/", nullptr, error) != nullptr;
}

bool ASpooler::AddQueue(const std::string& name, const std::string& info, const std::string& deviceUri,
                        const std::string& ppdFile, std::string* error)
{
    // A name that would need changing is refused rather than altered, so the caller knows the
    // exact name the queue has afterwards.
    if (name.empty() || name != QueueName(name)) {
        setError(error, "not a queue name: " + name);
        return false;
    }
    Http http = connectServer(error);
    if (!http)
        return false;
    // The same operation creates a queue or modifies an existing one, so adding a name twice
    // updates its device and description.
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(name).c_str());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, deviceUri.c_str());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, info.c_str());
    // CUPS creates a queue stopped and rejecting jobs unless told otherwise; this attribute and
    // the idle state below put it into service.
    ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    // With a PPD file the request carries the file's content after the attributes; without one it
    // is sent alone.
    if (!exchange(http.get(), request, "/admin/", ppdFile.empty() ? nullptr : ppdFile.c_str(), error))
        return false;
    return true;
}

bool ASpooler::SetShared(const std::string& name, bool shared, std::string* error)
{
    Http http = connectServer(error);
    if (!http)
        return false;
    // Sends the sharing flag alone, so the queue's other settings stay as they are.
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(name).c_str());
    ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-shared", shared ? 1 : 0);
    return exchange(http.get(), request, "/admin/", nullptr, error) != nullptr;
}

std::vector<std::string> ASpooler::Drivers(std::string* error)
{
    std::vector<std::string> drivers;
    // Keeps the first occurrence of each name and the order of arrival, dropping empty ones.
    const auto add = [&](const std::string& name) {
        if (!name.empty() && std::find(drivers.begin(), drivers.end(), name) == drivers.end())
            drivers.push_back(name);
    };
    // A failed connection is the one error reported. If the driver query itself fails, the list is
    // still filled from the queues below.
    if (Http http = connectServer(error)) {
        ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PPDS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "ppd-make-and-model");
        if (Ipp response = exchange(http.get(), request, "/", nullptr, nullptr)) {
            for (ipp_attribute_t* attr = ippFindAttribute(response.get(), "ppd-make-and-model", IPP_TAG_TEXT);
                 attr; attr = ippFindNextAttribute(response.get(), "ppd-make-and-model", IPP_TAG_TEXT))
                add(text(response.get(), attr));
        }
    } else {
        return drivers;
    }
    // Adds the models of existing queues, which the driver list need not contain. Queues opens a
    // connection of its own; the one above is closed by now.
    for (const Queue& q : Queues(nullptr))
        add(q.makeAndModel);
    return drivers;
}

std::string ASpooler::HotFolderUri(const std::string& folder)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = std::string(kHotFolderScheme) + ":";
    // The unsigned type matters: a negative char would index outside the digit table. A blank,
    // 0x20, becomes "%20", and a two-byte UTF-8 letter such as C3 A9 becomes "%C3%A9". Slashes
    // stay, so the path keeps its shape.
    for (unsigned char c : folder) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 15]);
        }
    }
    return uri;
}

// ---------------------------------------------------------------------------------------------
// A job sent while its data comes

ASpoolerJob::~ASpoolerJob()
{
    // Finish does not set m_ended, so a job is also cancelled here if it was sent completely but
    // Follow has not yet seen it end.
    if (!m_ended)
        Cancel();
    // Cancel closes the connection and clears the pointer, so this runs for jobs that ended
    // without it.
    if (m_http)
        httpClose(m_http);
}

// Looks at the first bytes only, so the caller should pass the start of the data with at least
// four bytes; a shorter piece may fall through to raw.
const char* ASpoolerJob::FormatOf(const char* data, std::size_t length)
{
    const auto starts = [&](const char* magic) {
        const std::size_t n = std::strlen(magic);
        return length >= n && std::memcmp(data, magic, n) == 0;
    };
    if (starts("RaS2"))
        return "image/pwg-raster";
    // PostScript from some drivers begins with an end-of-transmission byte, 0x04, before the usual
    // "%!".
    if (starts("%!") || starts("\x04%!"))
        return "application/postscript";
    if (starts("%PDF"))
        return "application/pdf";
    // Anything else is declared raw, which CUPS hands to the device without converting it.
    return "application/vnd.cups-raw";
}

bool ASpoolerJob::Begin(const std::string& queue, const std::string& title, const std::string& format,
                        std::string* error)
{
    // An object serves one job: m_id stays set after the end, so a second Begin is refused. An
    // attempt that got no job id leaves both fields unset and may be repeated.
    if (m_http || m_id) {
        setError(error, "the job was begun already");
        return false;
    }
    Http http = connectServer(error);
    if (!http)
        return false;
    const int id = cupsCreateJob(http.get(), queue.c_str(), title.c_str(), 0, nullptr);
    if (id <= 0) {
        setError(error, "queue \"" + queue + "\" refused the job: " + cupsLastErrorString());
        return false;
    }
    // From here the object owns the connection. The fields are set before the document starts
    // because Cancel needs them if that fails.
    m_http = http.release();
    m_queue = queue;
    m_id = id;
    // The last argument marks this as the job's final document, so the server need not wait for
    // more. The continue status means it is ready for the data.
    if (cupsStartDocument(m_http, queue.c_str(), id, title.c_str(), format.c_str(), 1) !=
        HTTP_STATUS_CONTINUE) {
        // The error is read before Cancel, whose own CUPS calls would replace it.
        setError(error, "queue \"" + queue + "\" refused the document: " + cupsLastErrorString());
        Cancel();
        return false;
    }
    m_documentOpen = true;
    return true;
}

// May be called repeatedly with pieces of any size. A failure leaves the job as it is; the caller
// or the destructor cancels it.
bool ASpoolerJob::Write(const char* data, std::size_t length, std::string* error)
{
    if (!m_documentOpen) {
        setError(error, "no document is open");
        return false;
    }
    if (length == 0)
        return true;
    if (cupsWriteRequestData(m_http, data, length) != HTTP_STATUS_CONTINUE) {
        setError(error, std::string("the print server took no more data: ") + cupsLastErrorString());
        return false;
    }
    return true;
}

// Success means that the server took the whole document, not that it was printed; Follow finds
// that out.
bool ASpoolerJob::Finish(std::string* error)
{
    if (!m_documentOpen) {
        setError(error, "no document is open");
        return false;
    }
    // Cleared before the result is known, so a further Write or Finish is refused either way.
    m_documentOpen = false;
    if (cupsFinishDocument(m_http, m_queue.c_str()) > IPP_STATUS_OK_CONFLICTING) {
        setError(error, "queue \"" + m_queue + "\" did not take the document: " + cupsLastErrorString());
        Cancel();
        return false;
    }
    return true;
}

void ASpoolerJob::Cancel()
{
    // Without a job, or once its end is known, there is nothing to do, which makes repeated calls
    // harmless.
    if (m_id <= 0 || m_ended)
        return;
    m_ended = true;
    // The stream of an unfinished document is cut off: the cancel goes over a connection of its
    // own.
    if (m_http) {
        httpClose(m_http);
        m_http = nullptr;
    }
    m_documentOpen = false;
    // Done on a best effort basis: a failure is not reported, and m_ended is set already. The
    // final 0 cancels the job without purging its record.
    if (Http http = connectServer(nullptr))
        cupsCancelJob2(http.get(), m_queue.c_str(), m_id, 0);
}

// Asks for the job's state about every 100 ms until it ends, gets stuck, the time runs out or stop
// returns true. The text in state describes the latest answer. Waiting means the outcome is still
// open and the call may be repeated.
ASpoolerJob::Outcome ASpoolerJob::Follow(int timeoutMs, std::string& state, const std::function<bool()>& stop)
{
    if (m_id <= 0) {
        state = "no job";
        return Outcome::Failed;
    }
    std::string error;
    Http http = connectServer(&error);
    // An unreachable server says nothing about the job, so this counts as still waiting, not as
    // failed.
    if (!http) {
        state = error;
        return Outcome::Waiting;
    }
    char jobUri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, jobUri, sizeof jobUri, "ipp", nullptr, "localhost", 0, "/jobs/%d",
                     m_id);
    // The steady clock is not affected by changes of the system time. A timeout of zero or less
    // still allows one query.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, jobUri);
        static const char* const wanted[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                      wanted);
        Ipp job = exchange(http.get(), request, "/", nullptr, &error);
        // Treated as the end of the job: with m_ended set, the destructor sends no cancel for it.
        if (!job) {
            state = "not known to the print server: " + error;
            m_ended = true;
            return Outcome::Failed;
        }
        // A missing attribute reads as 0, which matches no state below and is reported as pending.
        const int jobState = ippGetInteger(ippFindAttribute(job.get(), "job-state", IPP_TAG_ENUM), 0);
        ipp_attribute_t* reasons = ippFindAttribute(job.get(), "job-state-reasons", IPP_TAG_KEYWORD);
        // Takes the first reason and appends the printer's message when there is one, separated by
        // a comma.
        std::string why = reasons ? text(job.get(), reasons) : "";
        if (const char* message = ippGetString(
                ippFindAttribute(job.get(), "job-printer-state-message", IPP_TAG_TEXT), 0, nullptr);
            message && *message)
            why += std::string(why.empty() ? "" : ", ") + message;
        // Puts the state before the reasons: "held" with the reason job-hold-until-specified gives
        // "held: job-hold-until-specified".
        const auto said = [&](const char* word) {
            return why.empty() ? std::string(word) : word + (": " + why);
        };
        // Completed, canceled and aborted are final and set m_ended. Stopped and held jobs still
        // exist on the server, so their failures leave it unset and a later Cancel or the
        // destructor removes them.
        switch (jobState) {
        case IPP_JSTATE_COMPLETED:
            state = "completed";
            m_ended = true;
            return Outcome::Completed;
        case IPP_JSTATE_CANCELED:
            state = said("canceled");
            m_ended = true;
            return Outcome::Failed;
        case IPP_JSTATE_ABORTED:
            state = said("aborted");
            m_ended = true;
            return Outcome::Failed;
        case IPP_JSTATE_STOPPED:
            state = said("stopped");
            return Outcome::Failed;
        case IPP_JSTATE_HELD:
            state = said("held");
            // Held by CUPS itself (its device failed and it waits to try again, or the device asks
            // for credentials the sender does not have): nothing says it will ever print. Only a
            // hold someone asked for is waited out.
            if (why.find("job-hold-until-specified") == std::string::npos)
                return Outcome::Failed;
            break;
        case IPP_JSTATE_PROCESSING:
            state = said("processing");
            break;
        default:
            state = said("pending");
            break;
        }
        // A queue that stopped (its device failed) keeps the job waiting until someone starts it.
        if (jobState == IPP_JSTATE_PENDING || jobState == IPP_JSTATE_HELD) {
            // A held job gets here only if someone asked for the hold. The job's own state does
            // not show a stopped queue, so the printer is asked; if it gives no answer, waiting
            // goes on.
            ipp_t* ask = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
            ippAddString(ask, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                         printerUri(m_queue).c_str());
            static const char* const printer[] = {"printer-state", "printer-state-message"};
            ippAddStrings(ask, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                          printer);
            if (Ipp answer = exchange(http.get(), ask, "/", nullptr, nullptr);
                answer && ippGetInteger(ippFindAttribute(answer.get(), "printer-state", IPP_TAG_ENUM), 0) ==
                              IPP_PSTATE_STOPPED) {
                const char* message = ippGetString(
                    ippFindAttribute(answer.get(), "printer-state-message", IPP_TAG_TEXT), 0, nullptr);
                // Gives, for example, pending on the stopped queue "Roll1", followed by the
                // printer's message if it has one.
                state = said(jobState == IPP_JSTATE_HELD ? "held" : "pending") + " on the stopped queue \"" +
                        m_queue + "\"" + (message && *message ? std::string(": ") + message : std::string());
                return Outcome::Failed;
            }
        }
        // Checked after the query, so state is filled in even when the call returns at once. An
        // empty stop function is allowed.
        if ((stop && stop()) || std::chrono::steady_clock::now() >= deadline)
            return Outcome::Waiting;
        // Limits the load on the server; a stop request is noticed after this pause and the next
        // query.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
