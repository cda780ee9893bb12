/*
 * Keeps the process-wide choice of agent and the rules for reading a message box style. Two atomic
 * pointers, neither owning its agent, hold the agent that was set and the display's agent;
 * current() tries them in that order and ends at a built-in default, so it always has an agent to
 * return. The style helpers are shared by the agents, which keeps their buttons and defaults
 * alike.
 */
#include "linux/AUserAgent.h"

#include "linux/ADefaultAgent.h"

#include <atomic>
#include <iostream>

namespace
{

std::atomic<AUserAgent*> g_current{nullptr};
std::atomic<AUserAgent*> g_display{nullptr};

AUserAgent& fallbackAgent()
{
    // Made on the first call that needs it; the language runs this initialisation once even when
    // threads arrive together.
    static ADefaultAgent* agent = new ADefaultAgent(&std::cerr); // never destroyed: usable at exit
    return *agent;
}

} // namespace

AUserAgent& AUserAgent::current()
{
    // Each pointer is loaded once and then used, so a change by another thread cannot put a null
    // between the check and the return.
    if (AUserAgent* agent = g_current.load())
        return *agent;
    AUserAgent* agent = g_display.load();
    return agent ? *agent : fallbackAgent();
}

void AUserAgent::setDisplayAgent(AUserAgent* agent)
{
    g_display.store(agent);
}

AUserAgent* AUserAgent::displayAgent()
{
    return g_display.load();
}

bool AUserAgent::canAsk()
{
    return g_current.load() != nullptr || g_display.load() != nullptr;
}

void AUserAgent::setCurrent(AUserAgent* agent)
{
    g_current.store(agent);
}

std::vector<int> AUserAgent::buttonsOf(unsigned style)
{
    switch (style & AMessageStyle::buttonMask) {
    case AMessageStyle::okCancel:
        return {AButton::ok, AButton::cancel};
    case AMessageStyle::abortRetryIgnore:
        return {AButton::abort, AButton::retry, AButton::ignore};
    case AMessageStyle::yesNoCancel:
        return {AButton::yes, AButton::no, AButton::cancel};
    case AMessageStyle::yesNo:
        return {AButton::yes, AButton::no};
    case AMessageStyle::retryCancel:
        return {AButton::retry, AButton::cancel};
    case AMessageStyle::cancelTryContinue:
        return {AButton::cancel, AButton::tryAgain, AButton::continueOn};
    // Covers plain OK and the values without a case, so the list is never empty; defaultButtonOf
    // relies on that for front().
    default:
        return {AButton::ok};
    }
}

int AUserAgent::defaultButtonOf(unsigned style)
{
    const std::vector<int> buttons = buttonsOf(style);
    // For style 0x123, the low digit 3 gives Yes, No, Cancel and the third digit gives index 1, so
    // the default is No. With 0x204 the index is 2 but there are only two buttons, so it falls
    // back to Yes.
    const std::size_t index = (style & AMessageStyle::defaultButtonMask) >> AMessageStyle::defaultButtonShift;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

const char* AUserAgent::buttonName(int id)
{
    switch (id) {
    case AButton::ok:
        return "OK";
    case AButton::cancel:
        return "Cancel";
    case AButton::abort:
        return "Abort";
    case AButton::retry:
        return "Retry";
    case AButton::ignore:
        return "Ignore";
    case AButton::yes:
        return "Yes";
    case AButton::no:
        return "No";
    case AButton::tryAgain:
        return "Try Again";
    case AButton::continueOn:
        return "Continue";
    default:
        return "?";
    }
}

const char* AUserAgent::iconName(unsigned style)
{
    // The masked value is compared whole because the icons are not separate bits: 0x30 for a
    // warning contains the bits of both 0x10 and 0x20.
    switch (style & AMessageStyle::iconMask) {
    case AMessageStyle::iconError:
        return "Error";
    case AMessageStyle::iconQuestion:
        return "Question";
    case AMessageStyle::iconWarning:
        return "Warning";
    case AMessageStyle::iconInformation:
        return "Information";
    default:
        return "";
    }
}

int AUserAgent::validDefaultChoice(const std::vector<std::string>& choices, int defaultIndex)
{
    if (choices.empty())
        return -1;
    // The sign is checked before the cast, which would turn -1 into a huge index.
    if (defaultIndex >= 0 && static_cast<std::size_t>(defaultIndex) < choices.size())
        return defaultIndex;
    return 0;
}

// The exchange installs the new agent and fetches the old one in one step. Nested scopes must end
// in reverse order, or a destructor puts back the wrong agent.
AUserAgentScope::AUserAgentScope(AUserAgent& agent) : m_previous(g_current.exchange(&agent)) {}

AUserAgentScope::~AUserAgentScope()
{
    // A null m_previous is restored too, which hands questions back to the display's agent or the
    // default.
    g_current.store(m_previous);
}

int vxMessageBox(const char* text, const char* caption, unsigned style)
{
    // A null pointer becomes an empty string, since std::string must not be built from null.
    return AUserAgent::current().messageBox(text ? text : "", caption ? caption : "", style);
}

AMenuAnswer AUserAgent::trackMenu(const AUserPrompt&)
{
    // Empty braces take the struct's initial values, here a cancel with command 0; changing those
    // initialisers changes this answer.
    return {};
}

ADialogAnswer AUserAgent::runDialog(const AUserPrompt&)
{
    // The initial kind is DefaultButton, so unlike a menu the dialog is not cancelled.
    return {};
}

std::optional<ADragStep> AUserAgent::dragStep(AWindowRef, int)
{
    return std::nullopt;
}
