/*
 * Keeps one process-wide pointer to the agent that answers for the user, and decodes message box
 * styles into buttons, a default button and an icon name. vxMessageBox looks up the current agent
 * at the time of the call and passes the box on; while no agent is set, a lazily made default
 * agent steps in. Agents set here are only pointed to, so they must outlive their time as the
 * current one.
 */
#include "ui/AUserAgent.h"

#include "ui/ADefaultAgent.h"
#include "ui/AMessageBox.h"

#include <atomic>
#include <iostream>

namespace
{

std::atomic<AUserAgent*> g_current{nullptr};

AUserAgent& fallbackAgent()
{
    static ADefaultAgent* agent = new ADefaultAgent(&std::cerr); // never destroyed: usable at exit
    return *agent;
}

} // namespace

AUserAgent& AUserAgent::current()
{
    // Loaded once into a local, so the test and the use see the same pointer even if another
    // thread replaces it in between.
    AUserAgent* agent = g_current.load();
    return agent ? *agent : fallbackAgent();
}

void AUserAgent::setCurrent(AUserAgent* agent)
{
    g_current.store(agent);
}

std::vector<int> AUserAgent::buttonsOf(unsigned style)
{
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE:
        return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default:
        return {IDOK};
    }
}

int AUserAgent::defaultButtonOf(unsigned style)
{
    // The list is never empty, so front() is valid. MB_YESNO | MB_DEFBUTTON2 is 0x104: index 1
    // gives IDNO. MB_OK | MB_DEFBUTTON3 gives index 2 of one button and falls back to IDOK.
    const std::vector<int> buttons = buttonsOf(style);
    const std::size_t index = (style & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

const char* AUserAgent::buttonName(int id)
{
    switch (id) {
    case IDOK:
        return "OK";
    case IDCANCEL:
        return "Cancel";
    case IDABORT:
        return "Abort";
    case IDRETRY:
        return "Retry";
    case IDIGNORE:
        return "Ignore";
    case IDYES:
        return "Yes";
    case IDNO:
        return "No";
    case IDTRYAGAIN:
        return "Try Again";
    case IDCONTINUE:
        return "Continue";
    default:
        return "?";
    }
}

const char* AUserAgent::iconName(unsigned style)
{
    // Compared as a whole value, not bit by bit: the warning icon 0x30 contains the bits of both
    // 0x10 and 0x20.
    switch (style & MB_ICONMASK) {
    case MB_ICONERROR:
        return "Error";
    case MB_ICONQUESTION:
        return "Question";
    case MB_ICONWARNING:
        return "Warning";
    case MB_ICONINFORMATION:
        return "Information";
    default:
        return "";
    }
}

// With three choices, 2 stays 2 while 5 or -1 becomes 0; -1 comes back only for an empty list.
int AUserAgent::validDefaultChoice(const std::vector<std::string>& choices, int defaultIndex)
{
    if (choices.empty())
        return -1;
    if (defaultIndex >= 0 && static_cast<std::size_t>(defaultIndex) < choices.size())
        return defaultIndex;
    return 0;
}

// Swaps and remembers in one atomic step. Nested scopes must end in reverse order, or an older
// agent is put back too early.
AUserAgentScope::AUserAgentScope(AUserAgent& agent) : m_previous(g_current.exchange(&agent)) {}

AUserAgentScope::~AUserAgentScope()
{
    g_current.store(m_previous);
}

int vxMessageBox(const char* text, const char* caption, unsigned style)
{
    return AUserAgent::current().messageBox(text ? text : "", caption ? caption : "", style);
}

AMenuAnswer AUserAgent::trackMenu(const AUserPrompt&)
{
    return {};
}

ADialogAnswer AUserAgent::runDialog(const AUserPrompt&)
{
    return {};
}

std::optional<ADragStep> AUserAgent::dragStep(HWND, int)
{
    return std::nullopt;
}
