/*
 * Drives the launcher's two forms from start to end and gives them their access to files, messages
 * and processes. run() checks for a disc, loads Form1 through start(), then repeats step(), which
 * puts the visible form's choices to the user agent and clicks the chosen button. The click
 * handlers do the work and may call back into this class. Ending is by exception: endProgram()
 * sets m_ended and throws, start() and step() catch it, and their result stops the loop. Relative
 * paths are resolved against m_hostCurrent, fixed at construction.
 */
#include "discstart/ADiscstartApp.h"

#include "discstart/DiscSystem.h"
#include "linux/AUserAgent.h"
#include "win/WinKernel.h"
#include "win/WinPath.h"
#include "win/WinProcess.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Starts with 4096 bytes and doubles the buffer while getcwd reports ERANGE; 2 MiB is the last
// size tried. Any other error, or a path longer still, gives an empty string.
std::string processCurrentFolder()
{
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return std::string(buffer.data());
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

// A leading slash of either kind or a colon in second place makes a path absolute; the empty path
// counts as relative and so stands for the program's folder.
bool isRelativeWindowsPath(const std::string& p)
{
    if (p.empty())
        return true;
    if (p[0] == '\\' || p[0] == '/')
        return false;
    return !(p.size() >= 2 && p[1] == ':');
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Orders names without regard to ASCII case, a prefix before the longer name. The final byte
// comparison separates names that differ only in case, such as "A.txt" and "a.txt", so the sorted
// list does not depend on the order in which the folder is read.
bool nameLess(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char x = lowerAscii(a[i]);
        const char y = lowerAscii(b[i]);
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

} // namespace

ADiscstartApp::ADiscstartApp() : ADiscstartApp(Options{}) {}

ADiscstartApp::~ADiscstartApp()
{
    if (m_setupProcess)
        CloseHandle(m_setupProcess);
}

// The forms hold on to m_screen, so it must stay declared before them in the class. m_hostCurrent
// is set only in the body, after the kit and the forms are built: their constructors cannot use
// hostPath() for relative paths yet.
ADiscstartApp::ADiscstartApp(Options options)
    : m_options(std::move(options)), m_kit(*this), m_form1(*this, m_screen), m_form5(*this, m_screen)
{
    m_hostCurrent = m_options.currentDirectory.empty() ? processCurrentFolder() : m_options.currentDirectory;
}

// The Windows option changes only the folder reported here; hostPath() goes on resolving relative
// paths from m_hostCurrent.
std::string ADiscstartApp::currentDirectory() const
{
    if (!m_options.windowsCurrentDirectory.empty())
        return m_options.windowsCurrentDirectory;
    return vxWinPath(m_hostCurrent);
}

std::string ADiscstartApp::hostPath(const std::string& windowsPath) const
{
    if (isRelativeWindowsPath(windowsPath))
        return vxHostPath(vxWinPath(m_hostCurrent) + "\\" + windowsPath);
    return vxHostPath(windowsPath);
}

std::vector<std::string> ADiscstartApp::listFiles(const std::string& windowsFolder) const
{
    std::vector<std::string> names;
    const std::string host = hostPath(windowsFolder);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(host.c_str()), &::closedir);
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        struct stat st {
        };
        // stat follows links, so a link to a plain file is listed, while subfolders, dangling
        // links and the "." and ".." entries drop out.
        if (::stat((host + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), nameLess);
    return names;
}

uint16_t ADiscstartApp::userDefaultLangId() const
{
    return m_options.langId ? *m_options.langId : discUserDefaultLangId();
}

void ADiscstartApp::deleteFile(const std::string& windowsPath)
{
    const std::string host = hostPath(windowsPath);
    struct stat st {
    };
    // lstat looks at the link itself, so a symbolic link is removed and its target kept; folders
    // are left alone.
    if (::lstat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        ::unlink(host.c_str());
}

void ADiscstartApp::startProgram(const std::string& windowsPath)
{
    const std::string host = hostPath(windowsPath);
    // The setup program starts in the folder the launcher runs in, as it inherited it before.
    DWORD pid = 0;
    HANDLE process = vxStartProcess(host, {}, m_hostCurrent, &pid);
    if (!process && (GetLastError() == static_cast<DWORD>(ERROR_BAD_FORMAT) ||
                     GetLastError() == static_cast<DWORD>(ERROR_ACCESS_DENIED))) {
        // A script without the execute bit (copied from a disc, say) is run by the shell.
        process = vxStartProcess("/bin/sh", {host}, m_hostCurrent, &pid);
    }
    if (!process) {
        log("cannot start " + windowsPath + " (" + host + "): system error " +
            std::to_string(GetLastError()));
        // Remembered for run(), which turns it into kExitNothingStarted once the forms are done;
        // the program itself goes on.
        m_startFailed = true;
        return;
    }
    // The launcher does not wait for it; the process service collects it when it ends.
    if (m_setupProcess)
        CloseHandle(m_setupProcess);
    m_setupProcess = process;
    log("started " + windowsPath + " (" + host + "), process " + std::to_string(pid));
    m_setupPid = static_cast<pid_t>(pid);
}

// The flag is set before the throw because start() and step() swallow the exception and report the
// end through m_ended alone.
void ADiscstartApp::endProgram()
{
    m_ended = true;
    throw AEndProgram{};
}

bool ADiscstartApp::start()
{
    if (m_ended)
        return false;
    try {
        m_form1.Form_Load();
    } catch (const AEndProgram&) {
    }
    return !m_ended;
}

// Form1 takes precedence if both forms are visible. The handlers switch forms by changing
// visibility, which the next round picks up; when neither is visible the program ends.
bool ADiscstartApp::step()
{
    if (m_ended)
        return false;
    try {
        if (m_form1.visible())
            stepForm1();
        else if (m_form5.visible())
            stepForm5();
        else
            endProgram(); // no form left to work with
    } catch (const AEndProgram&) {
    }
    return !m_ended;
}

bool ADiscstartApp::onDisc() const
{
    struct stat st {
    };
    return ::stat(hostPath(".\\discstart").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int ADiscstartApp::run()
{
    const std::string folder = currentDirectory();
    // Only a folder in drive form, such as "D:\", is tested for a disc; one without a drive letter
    // goes straight to the start-up.
    if (folder.size() >= 2 && folder[1] == ':' && !onDisc()) {
        // Started outside a disc: the first message of the start-up says so ("Please map network
        // drive ...", titled with the error), and the rest of the start-up, which could only add
        // messages about the same missing files, is not run.
        m_form1.CheckDiscstartFolder();
        m_ended = true;
        log("no disc in " + folder + " (no discstart folder); nothing started");
        return kExitNothingStarted;
    }
    if (!start()) {
        log("the start-up ended the program; nothing started");
        return kExitNothingStarted;
    }
    while (step()) {
    }
    return m_startFailed ? kExitNothingStarted : kExitDone;
}

int ADiscstartApp::msgBox(const std::string& text, int style, const std::string& title)
{
    return AUserAgent::current().messageBox(text, title, static_cast<unsigned>(style));
}

void ADiscstartApp::log(const std::string& line)
{
    if (m_options.log)
        *m_options.log << "Discstart: " << line << std::endl;
}

// An answer outside the list is turned into -1, so callers need to test only for a negative index
// before using it.
int ADiscstartApp::choose(const std::string& prompt, const std::vector<std::string>& choices, int def)
{
    const int picked = AUserAgent::current().choose(prompt, choices, def);
    return picked >= 0 && picked < static_cast<int>(choices.size()) ? picked : -1;
}

// An empty list asks nothing, and without a selection the first entry is the default. Picking runs
// the click handler, so it is done only for a real change; cancelling or confirming the current
// entry leaves the combo as it is.
void ADiscstartApp::chooseEntry(AFormComboBox& combo, const std::string& prompt)
{
    if (combo.listCount() == 0)
        return;
    std::vector<std::string> names;
    for (const auto& e : combo.entries())
        names.push_back(e.text);
    const int picked = choose(prompt, names, combo.listIndex() < 0 ? 0 : combo.listIndex());
    if (picked >= 0 && picked != combo.listIndex())
        combo.pick(picked);
}

void ADiscstartApp::stepForm1()
{
    // The form is shown once per round; the questions that follow are short.
    chooseEntry(m_form1.Combo1, m_form1.describe() + "Dialog language:");
    // With an empty language list chooseEntry asked nothing, so this question has to carry the
    // form's description instead.
    const int action = choose(m_form1.Combo1.listCount() ? "Button:" : m_form1.describe() + "Button:",
                              {m_form1.Command2.caption(), m_form1.Command1.caption()}, 0);
    // Cancelling the form (the end of a terminal's input) leaves the program like its exit button.
    (action == 0 ? m_form1.Command2 : m_form1.Command1).click();
}

// The form's description goes with the first question really asked: the package, else the product
// language, else the button. The package comes first, so its click handler has run before the
// language entries are read.
void ADiscstartApp::stepForm5()
{
    const bool packages = m_form5.Combo2.listCount() > 0;
    const bool languages = m_form5.Combo1.listCount() > 0;
    chooseEntry(m_form5.Combo2, m_form5.describe() + "Package:");
    chooseEntry(m_form5.Combo1, packages ? "Product language:" : m_form5.describe() + "Product language:");
    const int action =
        choose(packages || languages ? "Button:" : m_form5.describe() + "Button:",
               {m_form5.Command3.caption(), m_form5.Command2.caption(), m_form5.Command1.caption()}, 0);
    if (action < 0) {
        // Nobody is left to answer the exit question: the program ends without installing.
        log("the choice was cancelled; ending without installing");
        endProgram();
    }
    (action == 0 ? m_form5.Command3 : action == 1 ? m_form5.Command2 : m_form5.Command1).click();
}
