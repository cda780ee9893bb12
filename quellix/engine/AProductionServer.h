#pragma once

// The production core's end of the link: admits clients and numbers them, decodes every message a
// client sends, acts on the setups, the jobs and the cutters, answers with messages of the same
// family, forwards status broadcasts to the clients and takes files sent in blocks or handed over
// locally into a setup's job folder as jobs.
//
// Threads: admission, dispatch and the transfers run on the thread that pumps the server (the
// host's); so do the broadcasts the core forwards (`vxForwardToServerClients` posts them there, as
// its callers may hold the core's locks). A message that cannot be read or is refused is logged
// once with the client and the reason; no answer goes back (only "SendFileStart" is answered). A file being
// received holds an exclusive lock, so a hot-folder scan of its folder leaves it until it is
// complete; queueing a received file takes the setup's scan flag, waiting for it a bounded time.

#include "comm/ACommServer.h"
#include "vxutil/AString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ACMJobSettingInfo;
struct ACMMsgItem;
class ACMSendFileDataInfo;
class ACMSendFileStartInfo;
class ACMSendLocalJob;
class AJob;
class ASetup;

// One open incoming file (the server owns it).
struct ATransferRecord {
    ATransferRecord* partner = nullptr; // the companion file of the same start, or none
    int fd = -1;                        // open for writing, locked; -1 once closed
    AString path;                       // Windows path of the file
    int32_t jobId = -1;                 // the job made from the file
    int32_t spare = 0;
    const void* client = nullptr; // the connection that opened it (socket or conversation)
    bool preview = false;         // a preview file (not a job file)
};

class AProductionServer : public ACommServer
{
  public:
    // The kernel-clock seed of the first number and the range numbers come from.
    static constexpr int kFirstNumberBase = 13;
    static constexpr int kFirstNumberSpan = 87;
    // The number a disconnect request is answered with.
    static constexpr int16_t kDisconnected = -2;
    // Open transfers one client may hold at once; a further start is refused.
    static constexpr size_t kMaxTransfersPerClient = 16;
    // Records of finished files one client keeps (their jobs' settings and previews find them).
    static constexpr size_t kMaxFinishedPerClient = 64;
    // How long a received file waits for its setup's scan flag before it is left to the scan.
    static constexpr int kBusyWaitMs = 5000;
    // Chunk size of profile files.
    static constexpr uint32_t kChunk = 16384;

    explicit AProductionServer(const ACMSignature& sig);
    ~AProductionServer() override;

    int DDeAddHSZItem(uint32_t idInst, DDEMessageID* table, int32_t* count) override;
    int Dispatch(uint32_t id, const char* buffer, uint32_t length, int swap, AClientSocket* sock, HCONV conv,
                 HDDEDATA* result) override;
    int AdmitClient(ACMSignature& sig) override;

    // Forwards one status broadcast to the client given, or to every client.
    void BroadcastToClients(unsigned type, uint32_t jobId, uint32_t status, AClientSocket* sock, HCONV conv);

    // The file transfers (see the header comment). Each returns 1 when done, 0 when refused.
    int SendFileStart(ACMSendFileStartInfo& msg, const void* client);
    int SendFileData(const ACMSendFileDataInfo& msg);
    int SendPreview(const ACMSendFileDataInfo& msg, const void* client);
    int SendJobInfo(const ACMJobSettingInfo& msg, AJob* job);
    int SendLocalJob(const ACMSendLocalJob& msg, AClientSocket* sock, HCONV conv);
    // Takes a local client's file into the setup's job folder (never replacing a file) and, with
    // `slot`, queues it as a held job. `setupName` receives the final path. A peer with this
    // process's rights has the file moved; another user's file is opened with that user's rights
    // (it must be able to read it) and copied into the job folder, and leaves its folder only
    // when it is the peer's own. Without `peer`: this process's own rights.
    int MoveToJobFolder(AString& setupName, const AString& source, const ACMJobSettingInfo* settings,
                        AJob** slot);
    int MoveToJobFolder(AString& setupName, const AString& source, const ACMJobSettingInfo* settings,
                        AJob** slot, const ACommPeerCredentials& peer);

    // Closes a departed client's transfers and deletes their partial files.
    void DropClientTransfers(const void* client);

    size_t GetTransferCount() const { return m_transfers.size(); }
    size_t GetClientCount() const { return m_clients.size(); }

    // The running server (null when the service is off).
    static AProductionServer* GetServer();
    // Starts the server for the engine when bit 0x100 of `serviceFlags` is set: the host's
    // signature (or a fresh one) with this computer's name; 1, or 0 when it could not be made.
    static int Start(ACMSignature* hostSig, int serviceFlags);
    static int Stop();
    // Forgets the class-wide numbering (the next admission seeds it again).
    static void ResetNumbering();

    // A plain file name: no folder, no "." or "..", no drive, no control characters.
    static bool IsPlainName(const std::string& name);

  private:
    struct ClientEntry {
        std::string computerName;
        int32_t number = 0;
    };

    // Runs a message that read; 0 when refused (the reason, when known, in m_refusal).
    int dispatchMessage(uint32_t id, AMsg& msg, AClientSocket* sock, HCONV conv, const void* client,
                        HDDEDATA* result);
    // Notes why the message being run is refused; returns 0.
    int refuse(const std::string& reason);
    // The log line of a refusal: the message, the client and the reason. Returns 1.
    int logRefusal(uint32_t id, const ACMMsgItem* item, AClientSocket* sock, HCONV conv,
                   const std::string& reason);
    void sendJobReport(AClientSocket* sock, HCONV conv, AJob* job);
    int sendIccData(const std::string& setupName, const std::string& fileName, AClientSocket* sock,
                    HCONV conv, HDDEDATA* result);
    int showDriverOptions(uint32_t id, AMsg& msg, AClientSocket* sock, HCONV conv, HDDEDATA* result);

    ATransferRecord* findTransfer(const AString& path);
    void removeTransfer(ATransferRecord* record, bool withPartner, bool deleteFile);
    bool nameTaken(const AString& path);
    AString chooseName(const AString& folder, const std::string& proposed);
    int openTransfer(const AString& path, const void* client, bool preview, ATransferRecord** out);
    // Appends one block; on a short write the file is deleted and the record dropped.
    int appendBlock(ATransferRecord* record, const ACMSendFileDataInfo& msg);
    // Open transfers of a client.
    size_t transfersOf(const void* client) const;
    void trimFinished(const void* client);
    int finishLastBlock(ASetup* setup, ATransferRecord* record, int32_t flags);

    std::vector<std::unique_ptr<ATransferRecord>> m_transfers;
    std::vector<ClientEntry> m_clients;
    // Why the message being run was refused (owner thread).
    std::string m_refusal;
};

// Hands a status broadcast to the running server's clients (none: nothing happens).
void vxForwardToServerClients(unsigned type, uint32_t wParam, uint32_t lParam);

// Copies a job into a job report (the fields the link carries).
class ACMJobInfo;
void vxFillJobInfo(ACMJobInfo& info, AJob* job, uint32_t status);
