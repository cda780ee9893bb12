// Plot files in plain plotter language: a 'PLOT' job whose file is HPGL already (no cut-file
// signature) is sent to the device as it is, in bounded steps, with its progress.

#include "HpglDriver.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

// Sends a plot file as raw bytes, with no parsing of its instructions. The head test picks such
// files out, startPlain loads the whole file into m_plain, and each stepPlain call then sends the
// next slice from m_plainAt. A head shorter than four bytes counts as plain, a failed read does
// not.
bool AHpglDriver::isPlainPlotHead(const unsigned char* head, long got)
{
    static constexpr unsigned char kSignature[4] = {1, 8, 5, 4};
    return got >= 0 && !(got == 4 && std::equal(head, head + 4, kSignature));
}

int32_t AHpglDriver::startPlain(ACutterDriverRecord* r, int fd, long long size, const std::string& hostPath)
{
    if (size <= 0 || static_cast<unsigned long long>(size) > ACutFileReader::kMaxFileSize) {
        std::fprintf(stderr, "HPGL driver: the plot file %s cannot be read\n", hostPath.c_str());
        return kErrNoFile;
    }
    m_plain.assign(static_cast<std::size_t>(size), '\0');
    std::size_t have = 0;
    // pread may return fewer bytes than asked, so the loop continues at offset `have`; the
    // descriptor's own position is neither used nor moved.
    while (have < m_plain.size()) {
        const ssize_t got =
            ::pread(fd, m_plain.data() + have, m_plain.size() - have, static_cast<off_t>(have));
        // Zero means the file ended before `size` bytes; the length check below then refuses the
        // partial plot.
        if (got <= 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    if (have != m_plain.size()) {
        m_plain.clear();
        std::fprintf(stderr, "HPGL driver: the plot file %s changed while it was read\n", hostPath.c_str());
        return kErrNoFile;
    }
    m_record = r;
    m_plainMode = true;
    m_plainAt = 0;
    m_started = true;
    m_done = m_aborted = m_cutShort = m_endingSent = false;
    m_pen = AHpglPen{};
    r->progress = 0;
    return 0;
}

int32_t AHpglDriver::stepPlain()
{
    ACutterDriverRecord* r = m_record;
    const std::size_t part = std::min(kStepBytes, m_plain.size() - m_plainAt);
    if (part > 0) {
        const int32_t rc = send(r, m_plain.substr(m_plainAt, part));
        if (rc != 0) {
            // m_plainAt stays put, since part of this slice may already be out.
            m_cutShort = true;
            return rc;
        }
        m_plainAt += part;
    }
    if (m_plainAt >= m_plain.size()) {
        m_done = true;
        r->progress = 100;
        r->command = kCutCmdDone;
        m_plain.clear();
    } else {
        // With 200000 bytes, the first step gives 65536 * 100 / 200000 = 32; 100 is left to the
        // final step.
        r->progress = static_cast<int32_t>(std::min<std::size_t>(99, m_plainAt * 100 / m_plain.size()));
    }
    return 0;
}
