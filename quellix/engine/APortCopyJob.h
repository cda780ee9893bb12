#pragma once

// The port copy job (kind 8): copies its job file unchanged to its setup's port on a worker
// thread. It starts from the periodic check once its setup is free and active and an output
// thread is free (a save-as output starts without one).

#include "quellix/engine/AJob.h"

class APortCopyJob : public AJob
{
  public:
    static constexpr int16_t kKind = 8;
    // Block sizes: port index 1 moves small blocks, every other port large ones.
    static constexpr unsigned long kSmallBlock = 3072;
    static constexpr unsigned long kLargeBlock = 1048576;
    // Empty reads in a row (50 ms apart) that end a copy.
    static constexpr int kMaxEmptyReads = 20;
    // Exit code of an aborted copy.
    static constexpr DWORD kAbortExitCode = 128;

    APortCopyJob() = default;
    ~APortCopyJob() override;

    int CheckJobStatus(int now) override;

    // The copy itself (the worker thread's body); its result is the thread's exit code.
    DWORD RunPortCopy();
    // The block size of the last copy (0 before one ran).
    unsigned long GetBlockSize() const { return m_blockSize.load(); }

  private:
    std::atomic<unsigned long> m_blockSize{0};
};
