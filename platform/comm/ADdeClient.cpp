#include "comm/ADdeClient.h"

#include "comm/ABasicClient.h"
#include "comm/ACommTypes.h"

class ADdeClientLink : public ABasicClient {
public:
    ADdeClientLink(ADdeClient* owner, const ACMSignature& sig) : ABasicClient(sig), owner_(owner) {}
    int RcvMsgHandler(uint32_t id, const char* buffer, uint32_t length, int swap) override
    {
        if (id == kCommDeparted)
            owner_->state = 0;
        if (id != kCommDeparted && !owner_->hotAdvise)
            return 1;
        return owner_->DdeRcvMsgHandler(id, buffer, length, swap);
    }

private:
    ADdeClient* owner_;
};

ADdeClient::ADdeClient() = default;

ADdeClient::ADdeClient(const ACMSignature& sig) : sigOwn(sig) {}

ADdeClient::~ADdeClient() { delete link_; }

int ADdeClient::DdeConnect(const char* service, const char* topic)
{
    DdeDisconnect();
    if (!service || !topic)
        return 0;
    link_ = new ADdeClientLink(this, sigOwn);
    name = std::string(service) + "|" + topic;
    if (!link_->ConnectLocal(service, topic, timeoutMs)) {
        delete link_;
        link_ = nullptr;
        lastError = 1;
        return 0;
    }
    sigServer = link_->GetSig();
    state = 1;
    hotAdvise = 1;
    lastError = 0;
    return 1;
}

void ADdeClient::DdeDisconnect()
{
    delete link_;
    link_ = nullptr;
    state = 0;
}

bool ADdeClient::IsConnected() const { return link_ && link_->IsConnected(); }

int ADdeClient::DdeSendMsg(uint32_t id, AMsg* msg)
{
    if (!link_)
        return 0;
    if (!link_->SendMsg(id, msg)) {
        lastError = 2;
        return 0;
    }
    return 1;
}

int ADdeClient::DdeCheckMessage(int timeout) { return link_ ? link_->PumpMessages(timeout) : 0; }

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

int ADdeClient::DdeRcvMsgHandler(uint32_t, const char*, uint32_t, int) { return 1; }
