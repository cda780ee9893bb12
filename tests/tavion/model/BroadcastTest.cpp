// Channels and listeners: delivery in attachment order, suspension, swallowed exceptions, and the
// re-entrant cases: listeners that broadcast, detach, attach, close channels or destroy
// themselves and each other during a broadcast.

#include "tavion/model/ABroadcaster.h"
#include "tavion/model/AListener.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

struct Heard {
    std::string who;
    unsigned channel;
    unsigned message;
    long param;
    bool operator==(const Heard&) const = default;
};

// A listener that logs what it hears into a shared log and then runs an optional action.
class Recorder : public AListener
{
  public:
    Recorder(std::string name, std::vector<Heard>& log) : m_name(std::move(name)), m_log(log) {}

    long listenMessage(unsigned channel, unsigned message, long param) override
    {
        m_log.push_back({m_name, channel, message, param});
        if (onMessage)
            onMessage(channel, message, param);
        return 7;
    }

    std::function<void(unsigned, unsigned, long)> onMessage;

  private:
    std::string m_name;
    std::vector<Heard>& m_log;
};

std::vector<std::string> names(const std::vector<Heard>& log)
{
    std::vector<std::string> out;
    for (const auto& h : log)
        out.push_back(h.who);
    return out;
}

using Names = std::vector<std::string>;

} // namespace

TEST(Broadcaster, ChannelsOpenCloseAndResults)
{
    std::vector<Heard> log;
    ABroadcaster hub;
    Recorder a("a", log);

    EXPECT_EQ(hub.broadcastMessage(1, 0, 0), -1); // never opened
    EXPECT_EQ(hub.openMsgChannel(1), 1);
    EXPECT_EQ(hub.openMsgChannel(1), 0);
    EXPECT_EQ(hub.broadcastMessage(1, 0, 0), 0); // open, nobody listening
    EXPECT_EQ(hub.closeMsgChannel(1), 1);
    EXPECT_EQ(hub.closeMsgChannel(1), 0);
    EXPECT_EQ(hub.broadcastMessage(1, 0, 0), -1);

    // Attaching opens the channel; attaching twice is refused; a closed channel forgets its listeners.
    EXPECT_EQ(hub.attachListener(8, &a), 1);
    EXPECT_EQ(hub.attachListener(8, &a), 0);
    EXPECT_EQ(hub.attachListener(8, nullptr), 0);
    EXPECT_EQ(hub.broadcastMessage(8, 1003, 42), 0);
    EXPECT_EQ(hub.closeMsgChannel(8), 1);
    EXPECT_EQ(hub.broadcastMessage(8, 1004, 0), -1);
    EXPECT_EQ(hub.attachListener(8, &a), 1); // the new channel starts empty
    EXPECT_EQ(hub.broadcastMessage(8, 1005, 1), 0);
    EXPECT_EQ(log, (std::vector<Heard>{{"a", 8, 1003, 42}, {"a", 8, 1005, 1}}));

    EXPECT_EQ(hub.detachListener(8, &a), 1);
    EXPECT_EQ(hub.detachListener(8, &a), 0);
    EXPECT_EQ(hub.detachListener(99, &a), 0);
}

TEST(Broadcaster, DeliversInAttachmentOrderPerChannel)
{
    std::vector<Heard> log;
    ABroadcaster hub;
    Recorder a("a", log), b("b", log), c("c", log);
    hub.attachListener(9, &b);
    hub.attachListener(9, &a);
    hub.attachListener(12, &c);
    hub.attachListener(9, &c);
    hub.broadcastMessage(9, 1002, 0);
    hub.broadcastMessage(12, 1005, 0);
    EXPECT_EQ(names(log), (Names{"b", "a", "c", "c"}));
    // Pointers travel in the parameter unchanged.
    log.clear();
    std::string text = "status";
    hub.broadcastMessage(12, 1004, reinterpret_cast<long>(&text));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(reinterpret_cast<std::string*>(log[0].param), &text);
}

TEST(Broadcaster, SuspensionNestsAndNeverGoesBelowZero)
{
    std::vector<Heard> log;
    ABroadcaster hub;
    Recorder a("a", log);
    hub.attachListener(1, &a);
    struct Step {
        const char* action; // "s" suspend, "r" resume
        bool hears;
    };
    const Step steps[] = {
        {"r", true},  // resumed without a suspend: still listening
        {"r", true},  //   ... however often
        {"s", false}, // suspended once
        {"s", false}, // twice
        {"r", false}, // one resume is not enough
        {"r", true},  // the second one is
        {"s", false}, // a single suspend now silences it again (no debt from the early resumes)
        {"r", true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.action);
        if (step.action[0] == 's')
            a.suspendListening();
        else
            a.resumeListening();
        EXPECT_EQ(a.isListening(), step.hears);
        log.clear();
        hub.broadcastMessage(1, 0, 0);
        EXPECT_EQ(log.size(), step.hears ? 1u : 0u);
    }

    // A copy takes the count but none of the attachments.
    a.suspendListening();
    Recorder copy = a;
    EXPECT_FALSE(copy.isListening());
    copy.resumeListening();
    log.clear();
    hub.broadcastMessage(1, 0, 0);
    EXPECT_TRUE(log.empty());
}

TEST(Broadcaster, ThrowingListenerDoesNotStopTheOthers)
{
    std::vector<Heard> log;
    ABroadcaster hub;
    Recorder a("a", log), b("b", log), c("c", log);
    a.onMessage = [](unsigned, unsigned, long) { throw std::runtime_error("listener failed"); };
    b.onMessage = [](unsigned, unsigned, long) { throw 5; };
    for (auto* l : {&a, &b, &c})
        hub.attachListener(3, l);
    EXPECT_EQ(hub.broadcastMessage(3, 1003, 0), 0);
    EXPECT_EQ(names(log), (Names{"a", "b", "c"}));
}

TEST(Broadcaster, DetachDuringBroadcast)
{
    struct Case {
        const char* name;
        // Which listener (0..2) detaches which (0..2) when it hears the first message.
        int actor;
        int victim;
        Names first;  // heard during the broadcast in which the detach happens
        Names second; // heard in the next broadcast
    };
    const Case cases[] = {
        {"self first", 0, 0, {"l0", "l1", "l2"}, {"l1", "l2"}},
        {"self last", 2, 2, {"l0", "l1", "l2"}, {"l0", "l1"}},
        {"a later one", 0, 2, {"l0", "l1"}, {"l0", "l1"}},
        {"an earlier one", 2, 0, {"l0", "l1", "l2"}, {"l1", "l2"}},
        {"the next one", 1, 2, {"l0", "l1"}, {"l0", "l1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Heard> log;
        ABroadcaster hub;
        std::vector<std::unique_ptr<Recorder>> ls;
        for (int i = 0; i < 3; ++i) {
            ls.push_back(std::make_unique<Recorder>("l" + std::to_string(i), log));
            hub.attachListener(5, ls.back().get());
        }
        bool done = false;
        Recorder* victim = ls[c.victim].get();
        ls[c.actor]->onMessage = [&](unsigned, unsigned, long) {
            if (!done) {
                done = true;
                EXPECT_EQ(hub.detachListener(5, victim), 1);
                EXPECT_EQ(hub.detachListener(5, victim), 0); // already gone from the channel
            }
        };
        hub.broadcastMessage(5, 1002, 0);
        EXPECT_EQ(names(log), c.first);
        log.clear();
        hub.broadcastMessage(5, 1002, 0);
        EXPECT_EQ(names(log), c.second);
        // Re-attaching after the broadcast works and goes to the end.
        EXPECT_EQ(hub.attachListener(5, victim), 1);
        log.clear();
        hub.broadcastMessage(5, 1002, 0);
        EXPECT_EQ(names(log).back(), "l" + std::to_string(c.victim));
    }
}

TEST(Broadcaster, NestedBroadcastOnTheSameChannelKeepsOuterWalkSafe)
{
    // The inner broadcast used to clear the busy mark, so a detach after it freed entries the
    // outer walk still held. Now removal waits for the outermost broadcast.
    std::vector<Heard> log;
    ABroadcaster hub;
    Recorder a("a", log), b("b", log), c("c", log), d("d", log);
    for (auto* l : {&a, &b, &c, &d})
        hub.attachListener(11, l);
    a.onMessage = [&](unsigned, unsigned message, long) {
        if (message == 1) {
            hub.broadcastMessage(11, 2, 0);           // nested, same channel
            EXPECT_EQ(hub.detachListener(11, &b), 1); // after the inner broadcast ended
            EXPECT_EQ(hub.detachListener(11, &c), 1);
        }
    };
    hub.broadcastMessage(11, 1, 0);
    std::vector<std::string> got;
    for (const auto& h : log)
        got.push_back(h.who + std::to_string(h.message));
    // Outer: a1, (inner: a2 b2 c2 d2), then b and c are gone; d still hears the outer message.
    EXPECT_EQ(got, (Names{"a1", "a2", "b2", "c2", "d2", "d1"}));
    log.clear();
    hub.broadcastMessage(11, 3, 0);
    EXPECT_EQ(names(log), (Names{"a", "d"}));
}

TEST(Broadcaster, ClosingAChannelDuringItsBroadcast)
{
    std::vector<Heard> log;
    ABroadcaster hub;
    Recorder a("a", log), b("b", log), c("c", log);
    for (auto* l : {&a, &b, &c})
        hub.attachListener(2, l);
    b.onMessage = [&](unsigned, unsigned, long) {
        EXPECT_EQ(hub.closeMsgChannel(2), 1);
        EXPECT_EQ(hub.closeMsgChannel(2), 0); // closed at once for everyone else
        EXPECT_EQ(hub.broadcastMessage(2, 9, 0), -1);
        EXPECT_EQ(hub.attachListener(2, &a), 1);     // opens a fresh channel 2
        EXPECT_EQ(hub.broadcastMessage(2, 8, 0), 0); // reaches only the fresh channel's a
    };
    hub.broadcastMessage(2, 1, 0);
    std::vector<std::string> got;
    for (const auto& h : log)
        got.push_back(h.who + std::to_string(h.message));
    // c is not called on the closed channel.
    EXPECT_EQ(got, (Names{"a1", "b1", "a8"}));
    log.clear();
    EXPECT_EQ(hub.broadcastMessage(2, 3, 0), 0);
    EXPECT_EQ(names(log), (Names{"a"}));
    // Closing during a nested broadcast of the same channel waits for the outermost one.
    Recorder d("d", log);
    hub.attachListener(2, &d);
    int depth = 0;
    a.onMessage = [&](unsigned, unsigned, long) {
        if (++depth == 1)
            hub.broadcastMessage(2, 5, 0);
        else
            hub.closeMsgChannel(2);
    };
    log.clear();
    hub.broadcastMessage(2, 4, 0);
    EXPECT_EQ(names(log), (Names{"a", "a"}));
    EXPECT_EQ(hub.broadcastMessage(2, 6, 0), -1);
}

TEST(Broadcaster, ListenerAttachedDuringBroadcastIsReached)
{
    std::vector<Heard> log;
    ABroadcaster hub;
    Recorder a("a", log), late("late", log);
    a.onMessage = [&](unsigned, unsigned, long) { hub.attachListener(4, &late); };
    hub.attachListener(4, &a);
    hub.broadcastMessage(4, 1, 0);
    EXPECT_EQ(names(log), (Names{"a", "late"}));
    log.clear();
    hub.broadcastMessage(4, 1, 0);
    EXPECT_EQ(names(log), (Names{"a", "late"}));
}

TEST(Broadcaster, DestroyedListenerDetachesItself)
{
    std::vector<Heard> log;
    ABroadcaster hub;
    ABroadcaster other;
    Recorder keep("keep", log);
    {
        Recorder gone("gone", log);
        hub.attachListener(1, &gone);
        hub.attachListener(7, &gone);
        other.attachListener(1, &gone);
        hub.attachListener(1, &keep);
    }
    // No dangling entry: the broadcasts reach only the living listener (ASan would catch a call).
    hub.broadcastMessage(1, 0, 0);
    hub.broadcastMessage(7, 0, 0);
    other.broadcastMessage(1, 0, 0);
    EXPECT_EQ(names(log), (Names{"keep"}));
    EXPECT_EQ(hub.broadcastMessage(7, 0, 0), 0); // the channel itself stays open

    // A listener deleting itself, and one deleting a later listener, during a broadcast.
    log.clear();
    auto* self = new Recorder("self", log);
    auto* next = new Recorder("next", log);
    auto* killer = new Recorder("killer", log);
    hub.attachListener(3, self);
    hub.attachListener(3, killer);
    hub.attachListener(3, next);
    hub.attachListener(3, &keep);
    self->onMessage = [self](unsigned, unsigned, long) { delete self; };
    killer->onMessage = [&next](unsigned, unsigned, long) {
        delete next;
        next = nullptr;
    };
    hub.broadcastMessage(3, 0, 0);
    EXPECT_EQ(names(log), (Names{"self", "killer", "keep"}));
    log.clear();
    killer->onMessage = nullptr;
    hub.broadcastMessage(3, 0, 0);
    EXPECT_EQ(names(log), (Names{"killer", "keep"}));
    delete killer;
}

TEST(Broadcaster, DestroyedBroadcasterReleasesItsListeners)
{
    std::vector<Heard> log;
    auto keep = std::make_unique<Recorder>("keep", log);
    ABroadcaster stays;
    stays.attachListener(1, keep.get());
    {
        ABroadcaster gone;
        gone.attachListener(1, keep.get());
        gone.attachListener(2, keep.get());
    }
    // The listener must not reach back into the destroyed broadcaster when it goes.
    stays.broadcastMessage(1, 0, 0);
    EXPECT_EQ(names(log), (Names{"keep"}));
    keep.reset();
    log.clear();
    EXPECT_EQ(stays.broadcastMessage(1, 0, 0), 0);
    EXPECT_TRUE(log.empty());
}

TEST(Broadcaster, BroadcasterDestroyedInsideItsOwnBroadcast)
{
    // A listener closes the document that carries the channel: the running walks (an outer one
    // on channel 3 and a nested one on channel 4) end without touching the freed broadcaster.
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested);
        std::vector<Heard> log;
        auto hub = std::make_unique<ABroadcaster>();
        Recorder a("a", log), b("b", log), c("c", log);
        hub->attachListener(3, &a);
        hub->attachListener(3, &b);
        hub->attachListener(3, &c);
        hub->attachListener(4, &b);
        b.onMessage = [&](unsigned channel, unsigned, long) {
            if (nested && channel == 3)
                hub->broadcastMessage(4, 9, 0);
            else
                hub.reset();
        };
        EXPECT_EQ(hub->broadcastMessage(3, 1, 0), 0);
        EXPECT_EQ(hub, nullptr);
        std::vector<std::string> got;
        for (const auto& h : log)
            got.push_back(h.who + std::to_string(h.channel));
        EXPECT_EQ(got, nested ? (Names{"a3", "b3", "b4"}) : (Names{"a3", "b3"}));
        // The listeners outlive the broadcaster and go without reaching back into it.
    }
}

TEST(Broadcaster, BroadcastIsVirtual)
{
    // A subclass routes the messages of some channels elsewhere, as documents do.
    class Routing : public ABroadcaster
    {
      public:
        long broadcastMessage(unsigned channel, unsigned message, long param) override
        {
            routed.push_back(channel);
            return channel == 2 ? 0 : ABroadcaster::broadcastMessage(channel, message, param);
        }
        std::vector<unsigned> routed;
    };
    Routing hub;
    ABroadcaster& base = hub;
    EXPECT_EQ(base.broadcastMessage(2, 1003, 0), 0);
    EXPECT_EQ(base.broadcastMessage(3, 1003, 0), -1);
    EXPECT_EQ(hub.routed, (std::vector<unsigned>{2, 3}));
}
