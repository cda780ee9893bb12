#include "tavion/model/ABroadcaster.h"

#include "tavion/model/AListener.h"

#include <algorithm>

struct ABroadcaster::Channel {
    unsigned number = 0;
    int busy = 0;        // broadcasts on this channel now running (nested ones included)
    bool closed = false; // closed while busy: freed when the outermost broadcast ends
    bool hasEmpty = false;
    std::vector<AListener*> listeners; // attachment order; null entries were detached while busy
};

namespace
{

// Removes one attachment of `broadcaster` from a listener's back-references.
void dropBackReference(ABroadcaster* broadcaster, std::vector<ABroadcaster*>& refs)
{
    const auto it = std::find(refs.begin(), refs.end(), broadcaster);
    if (it != refs.end())
        refs.erase(it);
}

} // namespace

ABroadcaster::ABroadcaster() = default;

ABroadcaster::~ABroadcaster()
{
    for (Walk* walk = m_walks; walk; walk = walk->outer)
        walk->destroyed = true;
    for (auto& channel : m_channels)
        for (AListener* listener : channel->listeners)
            if (listener)
                dropBackReference(this, listener->m_attachedTo);
}

ABroadcaster::Channel* ABroadcaster::findChannel(unsigned channel) const
{
    for (const auto& record : m_channels)
        if (record->number == channel && !record->closed)
            return record.get();
    return nullptr;
}

int ABroadcaster::openMsgChannel(unsigned channel)
{
    if (findChannel(channel))
        return 0;
    auto record = std::make_unique<Channel>();
    record->number = channel;
    m_channels.push_back(std::move(record));
    return 1;
}

int ABroadcaster::closeMsgChannel(unsigned channel)
{
    Channel* record = findChannel(channel);
    if (!record)
        return 0;
    for (AListener*& listener : record->listeners) {
        if (listener) {
            dropBackReference(this, listener->m_attachedTo);
            listener = nullptr;
        }
    }
    record->hasEmpty = true;
    record->closed = true;
    tidy(*record);
    return 1;
}

int ABroadcaster::attachListener(unsigned channel, AListener* listener)
{
    if (!listener)
        return 0;
    openMsgChannel(channel);
    Channel* record = findChannel(channel);
    if (std::find(record->listeners.begin(), record->listeners.end(), listener) != record->listeners.end())
        return 0;
    record->listeners.push_back(listener);
    listener->m_attachedTo.push_back(this);
    return 1;
}

int ABroadcaster::detachListener(unsigned channel, AListener* listener)
{
    Channel* record = findChannel(channel);
    if (!record || !listener)
        return 0;
    const auto it = std::find(record->listeners.begin(), record->listeners.end(), listener);
    if (it == record->listeners.end())
        return 0;
    dropBackReference(this, listener->m_attachedTo);
    // While a broadcast walks the list, the entry is only emptied so the walk stays valid.
    *it = nullptr;
    record->hasEmpty = true;
    tidy(*record);
    return 1;
}

void ABroadcaster::forgetListener(AListener* listener)
{
    for (const auto& record : m_channels) {
        for (AListener*& entry : record->listeners) {
            if (entry == listener) {
                dropBackReference(this, listener->m_attachedTo);
                entry = nullptr;
                record->hasEmpty = true;
            }
        }
    }
    // Tidy after the walk above: tidying may free channel records.
    for (std::size_t i = 0; i < m_channels.size();) {
        Channel* record = m_channels[i].get();
        tidy(*record);
        if (i < m_channels.size() && m_channels[i].get() == record)
            ++i;
    }
}

void ABroadcaster::tidy(Channel& channel)
{
    if (channel.busy > 0)
        return;
    if (channel.closed) {
        const auto it = std::find_if(m_channels.begin(), m_channels.end(),
                                     [&](const auto& record) { return record.get() == &channel; });
        if (it != m_channels.end())
            m_channels.erase(it);
        return;
    }
    if (channel.hasEmpty) {
        std::erase(channel.listeners, nullptr);
        channel.hasEmpty = false;
    }
}

long ABroadcaster::broadcastMessage(unsigned channel, unsigned message, long param)
{
    Channel* record = findChannel(channel);
    if (!record)
        return -1;
    ++record->busy;
    Walk walk;
    walk.outer = m_walks;
    m_walks = &walk;
    // Walk by index: entries stay in place while busy, and listeners attached meanwhile are
    // appended, so the walk reaches them too.
    for (std::size_t i = 0; i < record->listeners.size(); ++i) {
        AListener* listener = record->listeners[i];
        if (!listener || !listener->isListening())
            continue;
        try {
            listener->listenMessage(channel, message, param);
        } catch (...) {
            // A failing listener neither stops the broadcast nor reaches the sender.
        }
        if (walk.destroyed)
            return 0; // the broadcaster and its channels are gone
    }
    m_walks = walk.outer;
    --record->busy;
    tidy(*record);
    return 0;
}
