#include "production/ASpooler.h"

#include <cups/cups.h>

#include <algorithm>
#include <memory>

#include <strings.h>

namespace
{

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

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
    int cancel = 0;
    Http http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                           ASpooler::kTimeoutMs, &cancel));
    if (!http) {
        setError(error, std::string("no print server at ") + cupsServer() + ": " + cupsLastErrorString());
        return http;
    }
    httpSetTimeout(http.get(), ASpooler::kTimeoutMs / 1000.0, nullptr, nullptr);
    return http;
}

std::string printerUri(const std::string& name)
{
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
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        setError(error, cupsLastErrorString());
        return nullptr;
    }
    return response;
}

const char* text(ipp_t* ipp, ipp_attribute_t* attr)
{
    (void)ipp;
    const char* value = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    return value ? value : "";
}

} // namespace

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
    if (!response) {
        // No queues at all is an empty list, not a failure.
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
            setError(error, std::string());
        return queues;
    }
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
    if (open && !current.name.empty())
        queues.push_back(current);
    return queues;
}

std::optional<ASpooler::Queue> ASpooler::FindQueue(const std::string& name, std::string* error)
{
    for (Queue& q : Queues(error))
        if (strcasecmp(q.name.c_str(), name.c_str()) == 0)
            return q;
    return std::nullopt;
}

int ASpooler::PendingJobs(const std::string& name, int limit, std::string* error)
{
    Http http = connectServer(error);
    if (!http)
        return -1;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(name).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", std::max(1, limit));
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-id");
    Ipp response = exchange(http.get(), request, "/", nullptr, error);
    if (!response)
        return -1;
    int jobs = 0;
    for (ipp_attribute_t* attr = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER); attr;
         attr = ippFindNextAttribute(response.get(), "job-id", IPP_TAG_INTEGER))
        ++jobs;
    return jobs;
}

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
    if (name.empty() || name != QueueName(name)) {
        setError(error, "not a queue name: " + name);
        return false;
    }
    Http http = connectServer(error);
    if (!http)
        return false;
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(name).c_str());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, deviceUri.c_str());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, info.c_str());
    ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    if (!exchange(http.get(), request, "/admin/", ppdFile.empty() ? nullptr : ppdFile.c_str(), error))
        return false;
    return true;
}

bool ASpooler::SetShared(const std::string& name, bool shared, std::string* error)
{
    Http http = connectServer(error);
    if (!http)
        return false;
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(name).c_str());
    ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-shared", shared ? 1 : 0);
    return exchange(http.get(), request, "/admin/", nullptr, error) != nullptr;
}

std::vector<std::string> ASpooler::Drivers(std::string* error)
{
    std::vector<std::string> drivers;
    const auto add = [&](const std::string& name) {
        if (!name.empty() && std::find(drivers.begin(), drivers.end(), name) == drivers.end())
            drivers.push_back(name);
    };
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
    for (const Queue& q : Queues(nullptr))
        add(q.makeAndModel);
    return drivers;
}

std::string ASpooler::HotFolderUri(const std::string& folder)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = std::string(kHotFolderScheme) + ":";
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
