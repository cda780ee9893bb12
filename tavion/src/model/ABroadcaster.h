#pragma once

// The synchronous notification hub: numbered message channels, each with its listeners in the
// order they were attached. A broadcast calls every listening listener of the channel at once, on
// the caller's thread. Single-threaded; no locks.
//
// Re-entrancy is safe: a listener may broadcast again (on any channel, the same one included),
// attach or detach listeners, and close channels. A channel counts how many broadcasts on it are
// running; while any is, detaching a listener only empties its entry and closing the channel
// only marks it closed (it disappears for every later call at once). When the outermost broadcast
// ends, empty entries are dropped, keeping the others in order, and a closed channel is freed.
//
// A broadcaster may be destroyed by a listener during its own broadcast (a document closed from
// a notification): every running walk is told, and ends at once without touching it again.
//
// The broadcaster does not own its listeners. A listener destroyed while attached detaches itself
// (see AListener); a broadcaster destroyed first lets its listeners know.

#include <memory>
#include <vector>

class AListener;

class ABroadcaster
{
  public:
    ABroadcaster();
    ABroadcaster(const ABroadcaster&) = delete;
    ABroadcaster& operator=(const ABroadcaster&) = delete;

    // -1 when the channel is not open; otherwise calls listenMessage(channel, message, param) of
    // every listening listener of the channel, swallowing whatever they throw, and returns 0.
    virtual long broadcastMessage(unsigned channel, unsigned message, long param);
    virtual ~ABroadcaster();

    // 1 when the channel was opened, 0 when it was open already.
    int openMsgChannel(unsigned channel);
    // 1 when the channel was closed (its listeners are left alone), 0 when it was not open.
    int closeMsgChannel(unsigned channel);
    // Opens the channel when needed. 0 when the listener is already attached to it (or null), else 1.
    int attachListener(unsigned channel, AListener* listener);
    // 0 when the channel or the listener is not found, else 1.
    int detachListener(unsigned channel, AListener* listener);

  protected:
    struct Channel;
    // The open channel of that number, or null.
    Channel* findChannel(unsigned channel) const;

  private:
    friend class AListener;

    // One running broadcast; the running ones form a chain from the innermost outwards.
    struct Walk {
        bool destroyed = false;
        Walk* outer = nullptr;
    };

    // Detaches `listener` from every channel (called by a listener that is being destroyed).
    void forgetListener(AListener* listener);
    // Drops empty entries and frees a closed channel once no broadcast on it runs.
    void tidy(Channel& channel);

    std::vector<std::unique_ptr<Channel>> m_channels; // in the order the channels were opened
    Walk* m_walks = nullptr;                          // the innermost running broadcast
};
