// A file size limit for this process, standing in for a full disk: writes past it fail (EFBIG)
// instead of raising SIGXFSZ, which is ignored while the limit holds. The earlier limit and
// signal disposition come back at restore() or when the object goes.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

namespace vxtest
{

class FileSizeLimit
{
  public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &m_before) != 0)
            return;
        struct sigaction ignore {
        };
        ignore.sa_handler = SIG_IGN;
        if (::sigaction(SIGXFSZ, &ignore, &m_previous) != 0)
            return;
        rlimit small = m_before;
        small.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
            ::sigaction(SIGXFSZ, &m_previous, nullptr);
            return;
        }
        m_set = true;
    }
    ~FileSizeLimit() { restore(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit holds (the test cannot go on without it).
    bool set() const { return m_set; }

    void restore()
    {
        if (!m_set)
            return;
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        ::sigaction(SIGXFSZ, &m_previous, nullptr);
        m_set = false;
    }

  private:
    rlimit m_before{};
    struct sigaction m_previous {
    };
    bool m_set = false;
};

} // namespace vxtest
