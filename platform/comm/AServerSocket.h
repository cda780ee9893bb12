// A listening socket of the server: TCP on a port, or the local socket named after a service and
// topic. It holds the server's own signature.
#pragma once

#include "comm/ACMSignature.h"

#include <string>

class ACommServer;

class AServerSocket {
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

    ACMSignature GetSig() const { return sig_; }
    int GetPort() const { return port_; }
    int Fd() const { return fd_; }
    bool IsLocal() const { return !path_.empty(); }
    const std::string& GetPath() const { return path_; }

private:
    ACommServer* server_;
    ACMSignature sig_;
    int fd_ = -1;
    int port_ = 0;
    std::string path_;
};
