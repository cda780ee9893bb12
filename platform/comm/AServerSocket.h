// A listening socket of the server: TCP on a port, or the local socket named after a service and
// topic. It holds the server's own signature.
#pragma once

#include "comm/ACMSignature.h"

#include <string>

class ACommServer;

class AServerSocket
{
  public:
    AServerSocket(ACommServer* server, const ACMSignature& sig);
    AServerSocket(const AServerSocket&) = delete;
    AServerSocket& operator=(const AServerSocket&) = delete;
    ~AServerSocket();

    // Listens on a TCP port (0: a free port the system picks) on every interface.
    bool ListenTcp(int port, std::string* error);
    // Listens on a local socket at `path`. A stale socket file left by a server that is gone is
    // replaced; one a live server answers on is not.
    bool ListenLocal(const std::string& path, std::string* error);
    // Accepts every pending connection and hands each to the server.
    void OnAccept();

    ACMSignature GetSig() const { return m_sig; }
    int GetPort() const { return m_port; }
    int Fd() const { return m_fd; }
    bool IsLocal() const { return !m_path.empty(); }
    const std::string& GetPath() const { return m_path; }

  private:
    ACommServer* m_server;
    ACMSignature m_sig;
    int m_fd = -1;
    int m_port = 0;
    std::string m_path;
};
