#pragma once

// The user agent answers the questions the system puts to its user: message boxes, a choice
// from a list, a line of text. The process has one current agent:
//   - ATerminalAgent asks on a terminal (interactive hosts);
//   - ADefaultAgent takes the default answer and logs the question (non-interactive runs; the
//     current agent until another is set);
//   - AScriptedAgent answers from a script and records every question (tests).
// Agents are called from any thread; each agent serialises its own work.

#include "linux/ADesktopTypes.h"

#include <cstdint>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The style of a message box: its button set, icon and default button. The message box callers'
// MB_* style bits are these values.
namespace AMessageStyle
{
inline constexpr unsigned ok = 0x0;
inline constexpr unsigned okCancel = 0x1;
inline constexpr unsigned abortRetryIgnore = 0x2;
inline constexpr unsigned yesNoCancel = 0x3;
inline constexpr unsigned yesNo = 0x4;
inline constexpr unsigned retryCancel = 0x5;
inline constexpr unsigned cancelTryContinue = 0x6;
inline constexpr unsigned buttonMask = 0xF;
inline constexpr unsigned iconError = 0x10;
inline constexpr unsigned iconQuestion = 0x20;
inline constexpr unsigned iconWarning = 0x30;
inline constexpr unsigned iconInformation = 0x40;
inline constexpr unsigned iconMask = 0xF0;
// The default button's index (0: the first), shifted.
inline constexpr unsigned defaultButtonMask = 0xF00;
inline constexpr unsigned defaultButtonShift = 8;
} // namespace AMessageStyle

// The buttons of a message box, as its answer names them (the callers' ID* answers).
namespace AButton
{
inline constexpr int ok = 1;
inline constexpr int cancel = 2;
inline constexpr int abort = 3;
inline constexpr int retry = 4;
inline constexpr int ignore = 5;
inline constexpr int yes = 6;
inline constexpr int no = 7;
inline constexpr int tryAgain = 10;
inline constexpr int continueOn = 11;
} // namespace AButton

// One question, as agents report and record it.
struct AUserPrompt {
    enum class Kind { MessageBox, Choice, Text, Menu, Dialog };

    Kind kind = Kind::MessageBox;
    std::string text;    // message or prompt
    std::string caption; // message boxes
    unsigned style = 0;  // message boxes: AMessageStyle bits
    std::vector<std::string> choices;
    int defaultChoice = 0;
    std::string defaultText;
    // Menus: the pop-up window of the menu that shows (choices are its items' texts, "-" for a
    // separator); answer is the command chosen, 0 when cancelled.
    AWindowRef menuWindow = nullptr;
    // Dialogs: the live modal dialog (text is its caption); answer is 1 when the script ran, 0 for
    // the default button, 2 for a cancel.
    AWindowRef dialogWindow = nullptr;

    // Filled in by agents that record: the answer given.
    int answer = 0;                        // button id or choice index (-1 cancelled)
    std::optional<std::string> answerText; // text prompts (empty optional: cancelled)
    bool answeredByDefault = false;        // the agent took the default
};

// The answer to a menu being tracked: a command, a cancel, or input fed to the display (through
// AInput) that the menu loop then runs on.
struct AMenuAnswer {
    enum class Kind { Command, Cancel, Input };
    Kind kind = Kind::Cancel;
    unsigned command = 0;
};

// The answer to a modal dialog waiting for its user: input given to the live dialog (texts set,
// controls clicked, perhaps the dialog ended) that the dialog's loop then runs on, the default
// button, or a cancel (AButton::cancel).
struct ADialogAnswer {
    enum class Kind { Input, DefaultButton, Cancel };
    Kind kind = Kind::DefaultButton;
};

// One step of a headless drag: where the pointer is now (screen coordinates), the buttons and
// keys held (the window layer's MK_* bits) and whether Escape was pressed.
struct ADragStep {
    AScreenPoint screen{0, 0};
    std::uint32_t keyState = 0;
    bool escape = false;
};

class AUserAgent
{
  public:
    virtual ~AUserAgent() = default;

    // One of the buttons the style offers (AButton::ok, AButton::cancel, ...).
    virtual int messageBox(const std::string& text, const std::string& caption, unsigned style) = 0;
    // The index of the entry chosen, or -1 when the user cancels.
    virtual int choose(const std::string& prompt, const std::vector<std::string>& choices,
                       int defaultIndex) = 0;
    // The text entered, or nothing when the user cancels.
    virtual std::optional<std::string> askText(const std::string& prompt, const std::string& defaultText) = 0;
    // A menu shows and waits for the user (kind Menu). Agents that cannot pick cancel.
    virtual AMenuAnswer trackMenu(const AUserPrompt& prompt);
    // A modal dialog runs headless and its queue is empty (kind Dialog, dialogWindow set): what the
    // user does next. It is asked again each time the dialog's loop runs out of messages. Agents
    // that cannot act take the default button.
    virtual ADialogAnswer runDialog(const AUserPrompt& prompt);
    // A headless drag from `source` asks for the pointer's next step (`step` counts from 0);
    // nothing ends the path. Agents that cannot drag end it at once (the drag is cancelled).
    virtual std::optional<ADragStep> dragStep(AWindowRef source, int step);

    // The current agent: the one set last, else the display's agent, else a default agent that
    // logs to stderr.
    static AUserAgent& current();
    // Sets the current agent (not owned; it must outlive its use). Null restores the display's
    // agent or the default agent.
    static void setCurrent(AUserAgent* agent);
    // The agent that answers while no agent is set: a display that is open installs one that asks
    // on the screen (not owned; it must outlive its use); null when it closes.
    static void setDisplayAgent(AUserAgent* agent);
    static AUserAgent* displayAgent();
    // Whether a question put now reaches someone who chooses: an agent that was set (a script,
    // a terminal) or the display's agent. False in a run without a display where only the
    // default agent would answer, taking every default unseen.
    static bool canAsk();

    // The buttons of a style, in display order, and its default button.
    static std::vector<int> buttonsOf(unsigned style);
    static int defaultButtonOf(unsigned style);
    // "OK", "Cancel", "Yes", ... ("?" for an unknown id).
    static const char* buttonName(int id);
    // "Error", "Question", "Warning", "Information", or "" without an icon.
    static const char* iconName(unsigned style);
    // The default answer a non-interactive run takes for a choice: the default index when it is
    // valid, else the first entry, else -1.
    static int validDefaultChoice(const std::vector<std::string>& choices, int defaultIndex);
};

// Sets an agent for the lifetime of the scope and restores the previous one afterwards.
class AUserAgentScope
{
  public:
    explicit AUserAgentScope(AUserAgent& agent);
    ~AUserAgentScope();
    AUserAgentScope(const AUserAgentScope&) = delete;
    AUserAgentScope& operator=(const AUserAgentScope&) = delete;

  private:
    AUserAgent* m_previous;
};
