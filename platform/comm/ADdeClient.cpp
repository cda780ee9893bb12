/*
 * Runs one local conversation through a link object that does the transport work and hands
 * incoming messages back to its owner. Connecting creates the link and disconnecting destroys it;
 * sending or pumping without one returns 0. The link reads and writes the owner's `hotAdvise` and
 * `state` directly, so the two objects act as one.
 */
#include "comm/ADdeClient.h"

#include "comm/ABasicClient.h"
#include "comm/ACommTypes.h"

class ADdeClientLink : public ABasicClient
{
  public:
    ADdeClientLink(ADdeClient* owner, const ACMSignature& sig) : ABasicClient(sig), m_owner(owner) {}
    int RcvMsgHandler(uint32_t id, const char* buffer, uint32_t length, int swap) override
    {
        // The state is cleared before the handler runs, so an override told of the departure
        // already sees 0. The link object itself stays until `DdeDisconnect`.
        if (id == kCommDeparted)
            m_owner->state = 0;
        if (id != kCommDeparted && !m_owner->hotAdvise)
            return 1;
        return m_owner->DdeRcvMsgHandler(id, buffer, length, swap);
    }

  private:
    ADdeClient* m_owner;
};

void ADdeClientLinkDeleter::operator()(ADdeClientLink* link) const
{
    delete link;
}

ADdeClient::ADdeClient() = default;

ADdeClient::ADdeClient(const ACMSignature& sig) : sigOwn(sig) {}

ADdeClient::~ADdeClient() = default;

int ADdeClient::DdeConnect(const char* service, const char* topic)
{
    // An existing conversation ends even when the names then prove null; in that case `lastError`
    // keeps its earlier value.
    DdeDisconnect();
    if (!service || !topic)
        return 0;
    m_link.reset(new ADdeClientLink(this, sigOwn));
    name = std::string(service) + "|" + topic;
    if (!m_link->ConnectLocal(service, topic, timeoutMs)) {
        m_link.reset();
        lastError = 1;
        return 0;
    }
    sigServer = m_link->GetSig();
    state = 1;
    hotAdvise = 1;
    lastError = 0;
    return 1;
}

void ADdeClient::DdeDisconnect()
{
    m_link.reset();
    state = 0;
}

bool ADdeClient::IsConnected() const
{
    return m_link && m_link->IsConnected();
}

int ADdeClient::DdeSendMsg(uint32_t id, AMsg* msg)
{
    if (!m_link)
        return 0;
    if (!m_link->SendMsg(id, msg)) {
        lastError = 2;
        return 0;
    }
    return 1;
}

int ADdeClient::DdeCheckMessage(int timeout)
{
    return m_link ? m_link->PumpMessages(timeout) : 0;
}

int ADdeClient::DdeStartHotAdviseMsg()
{
    hotAdvise = 1;
    return 1;
}

int ADdeClient::DdeStopHotAdviseMsg()
{
    hotAdvise = 0;
    return 1;
}

int ADdeClient::DdeRcvMsgHandler(uint32_t, const char*, uint32_t, int)
{
    return 1;
}
