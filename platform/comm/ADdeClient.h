// The client of the local (DDE stand-in) transport: a conversation with a server under a service
// and topic name. Its data members are fixed (the signature it presents, the signature the server
// answered, the connection state, the conversation name and three numbers); its copy constructor
// and assignment come with the helper library Orrida and copy those members one by one. A copy is
// not connected: the connection itself is never shared.
#pragma once

#include "comm/ACMSignature.h"
#include "comm/ADdeObject.h"

#include <cstdint>
#include <memory>
#include <string>

class ADdeClientLink;

// Deletes a link where its type is complete, so the copy members in Orrida need not see it.
struct ADdeClientLinkDeleter {
    void operator()(ADdeClientLink* link) const;
};

class ADdeClient : public ADdeObject
{
  public:
    ADdeClient();
    explicit ADdeClient(const ACMSignature& sig);
    ADdeClient(const ADdeClient& other);            // in Orrida
    ADdeClient& operator=(const ADdeClient& other); // in Orrida
    ~ADdeClient() override;

    // Opens the conversation and is admitted (1), or not (0).
    int DdeConnect(const char* service, const char* topic);
    void DdeDisconnect();
    int DdeSendMsg(uint32_t id, AMsg* msg);
    bool IsConnected() const;

    // Runs what the server sent through `DdeRcvMsgHandler`; waits up to `timeoutMs` for it.
    virtual int DdeCheckMessage(int timeoutMs = 0);
    // While advising (the default after connecting), what the server pushes is delivered; while not,
    // it is dropped (the departure report is always delivered).
    virtual int DdeStartHotAdviseMsg();
    virtual int DdeStopHotAdviseMsg();
    // Receives one message (identifier 4: the server has gone).
    virtual int DdeRcvMsgHandler(uint32_t id, const char* buffer, uint32_t length, int swap);

    ACMSignature sigOwn;    // presented when connecting
    ACMSignature sigServer; // as the server answered it
    int32_t state = 0;      // 1 while connected
    std::string name;       // "service|topic" of the conversation
    int32_t hotAdvise = 0;  // 1 while advising
    int32_t timeoutMs = 5000;
    int32_t lastError = 0; // 0, or 1 refused or unreachable, 2 send failed

  private:
    friend class ADdeClientLink;
    std::unique_ptr<ADdeClientLink, ADdeClientLinkDeleter> m_link; // never copied
};
