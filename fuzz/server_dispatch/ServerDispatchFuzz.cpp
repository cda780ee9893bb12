// Arbitrary bodies into the production server's dispatch, several messages to one server: each
// begins with four bytes: the identifier's pick (every identifier of the link, the connection
// reports and one unknown), the swap flag and the body's length (16 bits, little-endian; the last
// body takes what remains when it is shorter). A printer setup with a job folder of its own takes the
// transfers; no job database runs, so received files are never queued. Whatever a message leaves open is
// dropped and deleted after each input, as a departing client's transfers are.
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/engine/AProductionServer.h"
#include "quellix/records/QuellixProtocol.h"
#include "win/WinPath.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

const uint32_t kIds[] = {3,
                         4,
                         kMsgJobAdd,
                         kMsgJobStatus,
                         kMsgConfigureSetup,
                         kMsgSetupNumber,
                         kMsgSetupCommInfo,
                         kMsgSetupPrintInfo,
                         kMsgSetupCutInfo,
                         kMsgSetupChange,
                         kMsgSetupList,
                         kMsgSetupReqInfo,
                         kMsgRequestJobInfo,
                         kMsgCutterInteractive,
                         kMsgCutterShowMe,
                         kMsgOpenProperties,
                         kMsgSendFileStart,
                         kMsgSendPreview,
                         kMsgSendFileData,
                         kMsgSendFileEnd,
                         kMsgSendJobInfo,
                         kMsgCutterReqPollSize,
                         kMsgIccData,
                         kMsgShowDrvOpt,
                         kMsgSendLocalJob,
                         0x7700};

struct Fixture {
    std::filesystem::path folder;
    Fixture()
    {
        char name[] = "/tmp/vx-server-fuzz-XXXXXX";
        if (!::mkdtemp(name))
            std::abort();
        folder = name;
        auto* db = new ASetupDatabase();
        gCoreSetupDB = db;
        ASetupCommonRec record;
        record.setupName = "Printer";
        record.setupType = ASetupCommonRec::kPrinter;
        record.portName = "FILE:";
        record.jobFolder = vxWinPath(folder.string()).c_str();
        db->AddSetup(&record);
    }
    ~Fixture()
    {
        ASetupDatabase* db = gCoreSetupDB;
        gCoreSetupDB = nullptr;
        delete db;
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    {
        AProductionServer server{ACMSignature()};
        while (size >= 4) {
            const uint32_t id = kIds[data[0] % (sizeof kIds / sizeof kIds[0])];
            const int swap = data[1] & 1;
            size_t length = static_cast<size_t>(data[2]) | (static_cast<size_t>(data[3]) << 8);
            data += 4;
            size -= 4;
            if (length > size)
                length = size;
            // No socket and no conversation: a client the server cannot answer, and not a local one.
            server.Dispatch(id, reinterpret_cast<const char*>(data), static_cast<uint32_t>(length), swap,
                            nullptr, nullptr, nullptr);
            data += length;
            size -= length;
        }
        server.DropClientTransfers(nullptr);
    }
    // Completed files stay in the folder as a client's would; the next input starts empty.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fixture.folder, ec))
        std::filesystem::remove_all(entry.path(), ec);
    return 0;
}
