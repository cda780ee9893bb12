#pragma once

// The receiving side of the numbered message channels of an ABroadcaster.
//
// A listener hears every message broadcast on the channels it is attached to while it is
// listening. Suspensions nest: suspended twice, it needs two resumes; resuming more often than it
// was suspended is harmless (the count stays at 0).
//
// A listener remembers the broadcasters it is attached to, and its destructor detaches it from
// every one of them, so a broadcaster never holds a listener that no longer exists. A copy
// takes the suspension count only; it is attached nowhere.

#include <vector>

class ABroadcaster;

class AListener
{
  public:
    AListener() = default;
    AListener(const AListener& other) : m_suspendCount(other.m_suspendCount) {}
    AListener& operator=(const AListener& other)
    {
        m_suspendCount = other.m_suspendCount;
        return *this;
    }
    virtual ~AListener();

    // Called for each message on an attached channel while listening. Exceptions are swallowed by
    // the broadcaster; the result is ignored.
    virtual long listenMessage(unsigned channel, unsigned message, long param) = 0;
    virtual void suspendListening();
    virtual void resumeListening();

    bool isListening() const { return m_suspendCount == 0; }

  private:
    friend class ABroadcaster;

    int m_suspendCount = 0;
    // One entry per channel attachment (a broadcaster appears once for each channel).
    std::vector<ABroadcaster*> m_attachedTo;
};
