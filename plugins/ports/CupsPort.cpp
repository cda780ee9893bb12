// A CUPS queue as a port: each output becomes a job of its own on the queue, its one document
// streamed as it is written, typed by its first bytes (PWG raster, PostScript, PDF, else raw).
// Flushing ends the document and follows the job until CUPS ends it, within the port's time-out;
// a job CUPS cancels, aborts or stops, or one left pending on a stopped queue, fails the flush
// (and is canceled, so it cannot print later behind the operator's back). An aborted output
// cancels its job.

#include "CupsPort.h"

#include "linux/APortMap.h"
#include "production/ASpooler.h"

#include <strings.h>

#include <cstdio>
#include <memory>
#include <string>

namespace
{

constexpr const char kNamePrefix[] = "CUPS:";
constexpr std::size_t kPrefixLength = sizeof kNamePrefix - 1;

class ACupsPort : public APort
{
  public:
    ACupsPort(unsigned index, const char* name) : APort(index, name) {}
    ~ACupsPort() override { ClosePort(1); }

    void GetPortNames(AStringArray& names) override
    {
        for (const ASpooler::Queue& queue : ASpooler::Queues())
            vxAddPortNameOnce(names, kNamePrefix + queue.name);
        for (const APortBinding& binding : vxReadPortMap())
            if (vxIsCupsPortName(binding.target))
                vxAddPortNameOnce(names, binding.name);
    }

    int OpenPort(ASetupCommonRec*, AString target) override
    {
        ClosePort(1);
        clearAbort();
        m_queue = queueName();
        std::string error;
        const auto queue = m_queue.empty() ? std::nullopt : ASpooler::FindQueue(m_queue, &error);
        if (!queue || !queue->accepting) {
            std::fprintf(
                stderr, "port %s: %s\n", getPortName().c_str(),
                !queue ? ("no print queue \"" + m_queue + "\"" + (error.empty() ? "" : ": " + error)).c_str()
                       : ("queue \"" + m_queue + "\" does not accept jobs").c_str());
            m_queue.clear();
            return 0;
        }
        m_queue = queue->name;
        m_title = target.IsEmpty() ? std::string() : std::string(target.c_str());
        m_open = true;
        SetPortUsage(1);
        return 1;
    }

    void ClosePort(int) override
    {
        if (!m_open)
            return;
        m_open = false;
        if (m_job && !isAborted()) {
            std::string error;
            if (!m_finished && !m_job->Finish(&error))
                report(error);
        }
        // An aborted output's job is canceled; a finished one stays with CUPS.
        if (m_job && isAborted())
            m_job->Cancel();
        m_job.reset();
        m_finished = false;
    }

    unsigned long WriteToPort(const char* data, unsigned long length, unsigned int jobId) override
    {
        if (!m_open || isAborted() || m_finished)
            return 0;
        std::string error;
        if (!m_job) {
            m_job = std::make_unique<ASpoolerJob>();
            const std::string title =
                "Vexto job " + std::to_string(jobId) + (m_title.empty() ? std::string() : " " + m_title);
            if (!m_job->Begin(m_queue, title, ASpoolerJob::FormatOf(data, length), &error)) {
                report(error);
                m_job.reset();
                m_open = false;
                return 0;
            }
        }
        if (!m_job->Write(data, length, &error)) {
            report(error);
            return 0;
        }
        return isAborted() ? 0 : length;
    }

    // Ends the document and follows the job: 0 when CUPS did not take it or ended it failed.
    int FlushOutBuffer() override
    {
        if (!m_open)
            return 0;
        if (!m_job)
            return 1;
        std::string error;
        if (!m_finished) {
            m_finished = true;
            if (!m_job->Finish(&error)) {
                report(error);
                return 0;
            }
        }
        std::string state;
        const ASpoolerJob::Outcome outcome =
            m_job->Follow(static_cast<int>(timeoutMs()), state, [this] { return isAborted(); });
        std::fprintf(stderr, "port %s: job %d on queue \"%s\" %s%s\n", getPortName().c_str(), m_job->Id(),
                     m_queue.c_str(), outcome == ASpoolerJob::Outcome::Waiting ? "still " : "",
                     state.c_str());
        if (outcome == ASpoolerJob::Outcome::Failed) {
            m_job->Cancel();
            return 0;
        }
        return 1;
    }

    // Bit 0: the queue is missing, does not accept jobs or has stopped, or no server answers.
    int GetPortStatus() override
    {
        if (!m_open) {
            const std::string name = queueName();
            const auto queue = name.empty() ? std::nullopt : ASpooler::FindQueue(name);
            const bool usable = queue && queue->accepting;
            m_portStatus = usable ? (m_portStatus & ~1u) : (m_portStatus | 1u);
        }
        return static_cast<int>(m_portStatus);
    }

    unsigned long CheckEvent(int) override { return m_open ? 2 : 0; }

  private:
    // The queue the port names: the map's binding, else the name after "CUPS:".
    std::string queueName() const
    {
        const std::string name = getPortName().c_str();
        if (const auto binding = vxFindPortBinding(name))
            return vxIsCupsPortName(binding->target) ? binding->target.substr(kPrefixLength) : std::string();
        return vxIsCupsPortName(name) ? name.substr(kPrefixLength) : std::string();
    }

    unsigned timeoutMs() const
    {
        const auto binding = vxFindPortBinding(getPortName().c_str());
        return binding ? binding->timeoutMs : 30000;
    }

    void report(const std::string& error) const
    {
        std::fprintf(stderr, "port %s: %s\n", getPortName().c_str(), error.c_str());
    }

    bool m_open = false;
    bool m_finished = false;
    std::string m_queue;
    std::string m_title;
    std::unique_ptr<ASpoolerJob> m_job;
};

} // namespace

bool vxIsCupsPortName(const std::string& name)
{
    return name.size() > kPrefixLength && strncasecmp(name.c_str(), kNamePrefix, kPrefixLength) == 0;
}

APort* vxCreateCupsPort(unsigned index, const char* name)
{
    return new ACupsPort(index, name);
}
