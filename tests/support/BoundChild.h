// For a test's child process, between its fork and its exec: the child is killed when the thread
// that started it ends (the test program's main thread, where fixtures and tests start their
// servers), so that no server of a test outlives a test program that is killed or crashes. A
// starter already gone by then ends the child at once. Only system calls: the starter may have
// other threads.
#pragma once

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace vxtest
{

inline void dieWithStarter(pid_t starter)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (::getppid() != starter)
        ::_exit(127);
}

} // namespace vxtest
