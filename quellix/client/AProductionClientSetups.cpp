/*
 * Hands out collected job reports in bulk and fetches the device information of one setup. Both
 * members build on the base client's message pump and on the lists that RcvMsgHandler fills.
 */
#include "quellix/client/AProductionClient.h"

#include "quellix/records/ACMSetupRequireInfo.h"
#include "quellix/records/QuellixProtocol.h"

std::vector<AProductionClient::JobReport> AProductionClient::TakeReports()
{
    // Pumping comes before the lock, since the handler locks the same mutex.
    if (IsConnected())
        PumpMessages(0);
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<JobReport> taken;
    // The swap empties the member list, so FollowJob and NextReport no longer see these reports.
    taken.swap(m_reports);
    return taken;
}

bool AProductionClient::RequestSetupInfo(const std::string& setup, int32_t kind, std::vector<char>& body,
                                         int& swap, int timeoutMs)
{
    uint32_t answerId = 0;
    // Each kind is answered under a message id of its own. An unknown kind returns before anything
    // is sent.
    switch (kind) {
    case ACMSetupRequireInfo::kCommInfo:
        answerId = kMsgSetupCommInfo;
        break;
    case ACMSetupRequireInfo::kPrinterRec:
        answerId = kMsgSetupPrintInfo;
        break;
    case ACMSetupRequireInfo::kCutterRec:
        answerId = kMsgSetupCutInfo;
        break;
    default:
        return false;
    }
    ACMSetupRequireInfo ask;
    ask.SetSetupName(setup);
    ask.SetInfoKind(kind);
    if (!SendMsg(kMsgSetupReqInfo, &ask))
        return false;
    Answer answer;
    if (!waitFor(answerId, answer, timeoutMs))
        return false;
    body = std::move(answer.body);
    swap = answer.swap;
    return true;
}
