// The setup database's shares and printer files: the hot-folder sharing library, the network
// shares (Samba user shares), unique folder and share names, the printer INF and configuration
// files, and the setup's print queue on the spooler.

#include "production/ASpooler.h"
#include "production/AUserShares.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/devices/ASetupServices.h"
#include "ui/AMessageBox.h"
#include "vxutil/ASafeFile.h"
#include "win/WinDebug.h"
#include "win/WinLibrary.h"
#include "win/WinMessage.h"
#include "win/WinPath.h"
#include "win/WinSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using QuivlinkEntry = int (*)(const char*, const char*, int);

// The printer setup's texts this file uses: its printer name, PPD file name and printer share name.
struct APrinterNames {
    AString printer;
    AString ppd;
    AString share;
};

APrinterSetup* printerOf(ASetup* setup)
{
    if (!setup || !(setup->GetSetupType() & ASetupCommonRec::kPrinter))
        return nullptr;
    return dynamic_cast<APrinterSetup*>(setup);
}

APrinterNames namesOf(APrinterSetup* printer)
{
    const APrinterRec& rec = printer->GetPrinterRec();
    return {rec.printerText2, rec.printerText3, rec.printerText5};
}

QuivlinkEntry quivlinkEntry(HMODULE library)
{
    return library ? reinterpret_cast<QuivlinkEntry>(GetProcAddress(library, "AQuivlink")) : nullptr;
}

// The share text the sharing library is given: "<share>@<computer>".
AString shareText(ASetup* setup)
{
    return setup->GetShareName() + "@" + vxSetupServices().ComputerName();
}

// Windows NT of major version 5: the version word's top bit clear, major version 5.
bool isNt5()
{
    const DWORD version = GetVersion();
    return !(version & 0x80000000u) && (version & 0xFF) == 5;
}

bool isNt()
{
    return !(GetVersion() & 0x80000000u);
}

constexpr off_t kMaxInfBytes = 16 << 20;

// Reads a whole regular file of at most kMaxInfBytes; false when it is missing, not a regular
// file, too large or unreadable.
bool readWhole(const std::string& path, std::string& content)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {
    };
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxInfBytes;
    content.clear();
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<size_t>(n));
        if (static_cast<off_t>(content.size()) > kMaxInfBytes)
            ok = false;
    }
    ::close(fd);
    return ok;
}

bool replaceFile(const std::string& path, const std::string& content)
{
    try {
        vxSafeReplaceBytes(path, content.data(), content.size());
        return true;
    } catch (const std::exception& e) {
        vxTrace("cannot write %s: %s", path.c_str(), e.what());
        return false;
    }
}

AString blanksToUnderscores(AString text)
{
    text.Replace(' ', '_');
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The sharing library

int ASetupDatabase::ShareFolder(ASetup* setup)
{
    if (!setup)
        return 0;
    HMODULE library = vxSetupServices().SharingLibrary();
    if (!library)
        return 1;
    std::string text = shareText(setup).str();
    std::string folder = setup->GetFolder().str();
    std::lock_guard guard(m_shareLock);
    // Threads that have ended are joined as new ones start.
    for (auto it = m_shareThreads.begin(); it != m_shareThreads.end();) {
        if ((*it)->done.load()) {
            (*it)->thread.join();
            it = m_shareThreads.erase(it);
        } else {
            ++it;
        }
    }
    auto entry = std::make_unique<AShareThread>();
    std::atomic<bool>* done = &entry->done;
    try {
        entry->thread = std::thread([library, text = std::move(text), folder = std::move(folder), done] {
            if (QuivlinkEntry share = quivlinkEntry(library))
                share(text.c_str(), folder.c_str(), 1);
            done->store(true);
        });
    } catch (const std::system_error&) {
        return 1;
    }
    m_shareThreads.push_back(std::move(entry));
    return 1;
}

void ASetupDatabase::JoinShareThreads()
{
    std::vector<std::unique_ptr<AShareThread>> threads;
    {
        std::lock_guard guard(m_shareLock);
        threads.swap(m_shareThreads);
    }
    for (auto& t : threads)
        if (t->thread.joinable())
            t->thread.join();
}

int ASetupDatabase::UnShareFolder(ASetup* setup)
{
    HMODULE library = vxSetupServices().SharingLibrary();
    if (!setup || !library)
        return 1;
    if (QuivlinkEntry share = quivlinkEntry(library))
        share(shareText(setup).c_str(), setup->GetFolder().c_str(), 0);
    // The library answers withdrawals with a message of its own, which is dropped here.
    static const UINT appleTalkEvent = RegisterWindowMessage("AppleTalk Event");
    MSG message{};
    if (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE) && message.message != appleTalkEvent) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    return 1;
}

int ASetupDatabase::ShareFolders()
{
    for (ASetup* setup : GetSetups())
        ShareFolder(setup);
    return 1;
}

int ASetupDatabase::UnShareToMac()
{
    QuivlinkEntry share = quivlinkEntry(vxSetupServices().SharingLibrary());
    if (!share)
        return 1;
    for (ASetup* setup : GetSetups())
        share(setup->GetShareName().c_str(), setup->GetFolder().c_str(), 0);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Network shares

int ASetupDatabase::NetShareFunc(ASetup* setup, const char* name, int mode)
{
    if (!setup && !name)
        return 0;
    if ((mode == kShareExists || mode == kShareRemove) && !name)
        return 0;
    if ((mode == kShareFolder || mode == kSharePrinter) && !setup)
        return 0;
    // Only the NT family has network shares here.
    if (!isNt())
        return 0;
    const uint16_t services = vxSetupServices().ServiceFlags();
    switch (mode) {
    case kShareFolder: {
        if (!(services & kServiceShareFolders))
            return 0;
        const ASetupCommonRec rec = setup->GetCommonRec();
        const AString remark = "Hot folder for " + rec.manufacturerName + " " + rec.modelName;
        AString share = rec.shareName;
        share.MakeUpper();
        // The folder keeps its case: on this system capitals name another folder.
        if (share.IsEmpty() || rec.jobFolder.IsEmpty())
            return 0;
        return AUserShares::Add(share.str(), vxHostPath(rec.jobFolder.str()), remark.str()) ? 1 : 0;
    }
    case kSharePrinter: {
        if (!(services & kServiceSharePrinters))
            return 0;
        APrinterSetup* printer = printerOf(setup);
        if (!printer)
            return 0;
        const APrinterNames names = namesOf(printer);
        if (names.share.IsEmpty() || names.printer.IsEmpty())
            return 0;
        // The printer's print queue is shared by the spooler.
        std::string error;
        if (ASpooler::SetShared(ASpooler::QueueName(names.printer.str()), true, &error))
            return 1;
        vxTrace("cannot share the print queue of %s: %s", names.printer.c_str(), error.c_str());
        return 0;
    }
    case kShareExists:
        return *name && AUserShares::Find(name) ? 1 : 0;
    case kShareRemove:
        return *name && AUserShares::Delete(name) ? 1 : 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Names

int ASetupDatabase::IsFolderUsedByOtherSetup(AString folder) const
{
    for (ASetup* s : GetSetups())
        if (s->GetFolder().CompareNoCase(folder) == 0)
            return 1;
    return 0;
}

int ASetupDatabase::IsShareUsedByOtherSetup(AString share) const
{
    for (ASetup* s : GetSetups())
        if (s->GetShareName().CompareNoCase(share) == 0)
            return 1;
    return 0;
}

int ASetupDatabase::CreateDefaultFolderName(AString* path) const
{
    if (!path)
        return 0;
    const int cut = path->ReverseFind('\\');
    const AString folderPart = path->Left(cut + 1);
    AString component = path->Mid(cut + 1);
    const std::vector<ASetup*> setups = GetSetups();
    // Each renaming makes the name's number grow, so the walk ends; the bound only guards it.
    for (size_t round = 0; round <= setups.size() + 1; ++round) {
        const AString current = folderPart + component;
        const bool used =
            std::any_of(setups.begin(), setups.end(), [&](ASetup* s) { return s->GetFolder() == current; });
        if (!used)
            break;
        CreateNewName(&component, 1);
    }
    *path = component;
    return 1;
}

int ASetupDatabase::CreateNewName(AString* name, int limit)
{
    if (!name)
        return 0;
    const int underscore = name->ReverseFind('_');
    AString stem;
    long number = 1;
    if (underscore < 0) {
        stem = *name;
    } else {
        // Leading decimal digits after the underscore; anything else counts as 0, and so does a
        // number of more than nine digits (a clamped one would give the same name again and again).
        long value = 0;
        const AString tail = name->Mid(underscore + 1);
        int digits = 0;
        for (; digits < tail.GetLength() && tail[digits] >= '0' && tail[digits] <= '9'; ++digits)
            if (digits < 9)
                value = value * 10 + (tail[digits] - '0');
        if (digits > 9)
            value = 0;
        stem = name->Left(underscore);
        number = value + 1;
    }
    AString suffix;
    suffix.Format("_%ld", number);
    if (limit && stem.GetLength() + suffix.GetLength() > 12)
        stem = stem.Left(std::max(0, 12 - suffix.GetLength()));
    *name = stem + suffix;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The printer INF and configuration files

int ASetupDatabase::ChangeInf()
{
    const AString inf = vxSetupServices().PrinterInfFile();
    if (inf.IsEmpty())
        return 0;
    const std::string path = vxHostPath(inf.str());
    std::string old;
    if (!readWhole(path, old))
        return 0;

    // Whole lines of the old file up to and including the first "[Manufacturer]" line; the rest
    // is made anew. Every line written ends with a line feed.
    std::string out;
    bool found = false;
    size_t at = 0;
    while (at < old.size() && !found) {
        size_t end = old.find('\n', at);
        if (end == std::string::npos)
            end = old.size();
        std::string line = old.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out += line;
        out += '\n';
        found = line.rfind("[Manufacturer]", 0) == 0;
    }

    std::vector<APrinterSetup*> printers;
    for (ASetup* s : GetSetups())
        if (APrinterSetup* p = printerOf(s))
            printers.push_back(p);
    if (GetCount() > 0) {
        if (!found)
            out += "[Manufacturer]\n";
        std::vector<AString> makers;
        for (APrinterSetup* p : printers) {
            const AString maker = p->GetCommonRec().manufacturerName;
            if (std::find(makers.begin(), makers.end(), maker) == makers.end())
                makers.push_back(maker);
        }
        for (const AString& maker : makers)
            out += "\"" + maker.str() + "\"\n";
        out += "\n";
        for (const AString& maker : makers) {
            out += "[" + maker.str() + "]\n";
            for (APrinterSetup* p : printers) {
                if (p->GetCommonRec().manufacturerName != maker)
                    continue;
                const AString printer = namesOf(p).printer;
                const std::string model = blanksToUnderscores(printer).str();
                out += "\"" + printer.str() + "\"\t= " + model + "," + model + "\n";
            }
            out += "\n";
        }
        for (APrinterSetup* p : printers) {
            const APrinterNames names = namesOf(p);
            const std::string model = blanksToUnderscores(names.printer).str();
            const std::string ppd = names.ppd.str();
            out += "[" + model + "]\n";
            out += "CopyFiles=@" + ppd + ",PSCRIPT_WIN\n";
            out += "DataSection=PSCRIPT_DATA_WIN\n\n";
            out += "[" + model + ".NT]\n";
            out += "CopyFiles=@" + ppd + ",PSCRIPT_NT\n";
            out += "DataFile=" + ppd + "\n";
            out += "DataSection=PSCRIPT_DATA_NT\n\n";
        }
    }
    return replaceFile(path, out) ? 1 : 0;
}

int ASetupDatabase::ChangeCfg()
{
    const AString cfg = vxSetupServices().PrinterCfgFile();
    if (cfg.IsEmpty())
        return 0;
    const AString computer = vxSetupServices().ComputerName();
    // The first line counts every setup, of all kinds.
    std::string out = std::to_string(GetCount()) + "\n";
    for (ASetup* s : GetSetups()) {
        APrinterSetup* p = printerOf(s);
        if (!p)
            continue;
        const APrinterNames names = namesOf(p);
        if (names.printer.IsEmpty())
            continue;
        const ASetupCommonRec rec = p->GetCommonRec();
        out += rec.manufacturerName.str() + "\n";
        out += names.printer.str() + "\n";
        out += "\\\\" + computer.str() + "\\" + rec.shareName.str() + "\n";
        out += names.printer.str() + "\n";
        out += names.ppd.str() + "\n";
        out += names.share.str() + "\n";
    }
    return replaceFile(vxHostPath(cfg.str()), out) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// The setup's print queue

void ASetupDatabase::InstallAdobePSDriver(ASetup* setup)
{
    APrinterSetup* printer = printerOf(setup);
    if (!printer)
        return;
    const APrinterNames names = namesOf(printer);
    if (names.ppd.IsEmpty())
        return;
    if (!isNt5()) {
        // The other systems' installer program is not part of this system.
        vxTrace("no print queue installed for %s: only the spooler route is available here",
                names.printer.c_str());
        return;
    }
    const ASetupCommonRec rec = printer->GetCommonRec();
    const std::string queue = ASpooler::QueueName(names.printer.str());
    std::string error;
    // 1. A queue of that printer name is left as it is.
    if (queue.empty() || ASpooler::FindQueue(queue, &error))
        return;

    // 2. The driver is the setup's PPD from the installation's "PPD" folder.
    const AString source = vxSetupServices().ApplParentFolder() + "\\PPD\\" + names.ppd;
    std::string ppd = vxHostPath(source.str());
    struct stat st {
    };
    if (::stat(ppd.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        vxMessageBox(source.c_str(), "Can not copy file:", MB_OK);
        ppd.clear();
        const std::vector<std::string> drivers = ASpooler::Drivers();
        if (std::find(drivers.begin(), drivers.end(), rec.modelName.str()) == drivers.end())
            vxMessageBox(rec.modelName.c_str(), "Can not add printer driver:", MB_OK);
    }

    // 3. and 4. The queue prints through the "Hot Folder" port into the job folder; it is shared
    // under the printer share name.
    const std::string uri = ASpooler::HotFolderUri(vxHostPath(rec.jobFolder.str()));
    if (!ASpooler::AddQueue(queue, names.printer.str(), uri, ppd, &error) ||
        !ASpooler::SetShared(queue, true, &error)) {
        vxTrace("cannot add the print queue %s: %s", queue.c_str(), error.c_str());
        vxMessageBox(names.printer.c_str(), "Can not add printer:", MB_OK);
    }
}
