// Copy members of the DDE client: the item table, both signatures, the state, the conversation name
// and the three numbers, member by member. The connection is not copied; a copy starts unconnected.
#include "comm/ADdeClient.h"

ADdeClient::ADdeClient(const ADdeClient& other)
    : ADdeObject(other), sigOwn(other.sigOwn), sigServer(other.sigServer), state(other.state),
      name(other.name), hotAdvise(other.hotAdvise), timeoutMs(other.timeoutMs), lastError(other.lastError)
{
}

ADdeClient& ADdeClient::operator=(const ADdeClient& other)
{
    if (this == &other)
        return *this;
    ADdeObject::operator=(other);
    sigOwn = other.sigOwn;
    sigServer = other.sigServer;
    state = other.state;
    name = other.name;
    hotAdvise = other.hotAdvise;
    timeoutMs = other.timeoutMs;
    lastError = other.lastError;
    return *this;
}
