/*
 * Plays back answers queued ahead of time. The answer calls append entries to m_script, and each
 * question method has take() remove the front entry if its kind fits, falls back to a default if
 * not, and appends the filled-in prompt to m_prompts. One mutex guards the script, the record and
 * the miss counter, so the questions are recorded in the order they took their answers. Menu and
 * dialog callbacks are moved out of the script under the lock and run after it is released.
 */
#include "linux/AScriptedAgent.h"

void AScriptedAgent::answerMessageBox(int button)
{
    std::lock_guard guard(m_mutex);
    m_script.push_back(Answer{AUserPrompt::Kind::MessageBox, button, std::nullopt, {}});
}

void AScriptedAgent::answerChoice(int index)
{
    std::lock_guard guard(m_mutex);
    m_script.push_back(Answer{AUserPrompt::Kind::Choice, index, std::nullopt, {}});
}

void AScriptedAgent::answerText(std::optional<std::string> text)
{
    std::lock_guard guard(m_mutex);
    m_script.push_back(Answer{AUserPrompt::Kind::Text, 0, std::move(text), {}});
}

void AScriptedAgent::answerMenu(unsigned command)
{
    std::lock_guard guard(m_mutex);
    // trackMenu casts the value back to unsigned, so command 100 is stored as 100 and returned as
    // 100.
    m_script.push_back(Answer{AUserPrompt::Kind::Menu, static_cast<int>(command), std::nullopt, {}});
}

void AScriptedAgent::answerMenuWithInput(std::function<void(AWindowRef menuWindow)> input)
{
    std::lock_guard guard(m_mutex);
    // The value 0 would read as a cancel, but trackMenu looks at the callback first. An empty
    // function therefore ends as a cancel.
    m_script.push_back(Answer{AUserPrompt::Kind::Menu, 0, std::nullopt, std::move(input)});
}

AMenuAnswer AScriptedAgent::trackMenu(const AUserPrompt& question)
{
    std::function<void(AWindowRef)> input;
    AMenuAnswer result;
    {
        std::lock_guard guard(m_mutex);
        AUserPrompt prompt = question;
        prompt.kind = AUserPrompt::Kind::Menu;
        auto answer = take(prompt.kind);
        prompt.answeredByDefault = !answer;
        if (answer && answer->input) {
            // Moved to a local that outlives the locked block, because the entry taken from the
            // script ends with it.
            input = std::move(answer->input);
            result.kind = AMenuAnswer::Kind::Input;
        } else if (answer && answer->value != 0) {
            result.kind = AMenuAnswer::Kind::Command;
            result.command = static_cast<unsigned>(answer->value);
        }
        // A command of 0 is recorded for a cancel and for a callback alike, since only the command
        // branch sets result.command.
        prompt.answer = static_cast<int>(result.command);
        m_prompts.push_back(prompt);
    }
    // Runs unlocked because std::mutex is not recursive: a callback that queued an answer or
    // caused another question would otherwise deadlock. This prompt is already recorded, so
    // questions raised by the callback follow it in prompts().
    if (input)
        input(question.menuWindow);
    return result;
}

void AScriptedAgent::answerDialog(std::function<void(AWindowRef dialog)> input)
{
    std::lock_guard guard(m_mutex);
    // runDialog goes by the callback and not by the 1, so an empty function here ends as the
    // default button.
    m_script.push_back(Answer{AUserPrompt::Kind::Dialog, 1, std::nullopt, std::move(input)});
}

void AScriptedAgent::answerDialogDefault()
{
    std::lock_guard guard(m_mutex);
    // The result is the same as with an empty script, but take() finds an entry, so the prompt is
    // not flagged and m_unscripted stays as it is.
    m_script.push_back(Answer{AUserPrompt::Kind::Dialog, 0, std::nullopt, {}});
}

void AScriptedAgent::answerDialogCancel()
{
    std::lock_guard guard(m_mutex);
    m_script.push_back(Answer{AUserPrompt::Kind::Dialog, 2, std::nullopt, {}});
}

ADialogAnswer AScriptedAgent::runDialog(const AUserPrompt& question)
{
    std::function<void(AWindowRef)> input;
    ADialogAnswer result;
    {
        std::lock_guard guard(m_mutex);
        AUserPrompt prompt = question;
        prompt.kind = AUserPrompt::Kind::Dialog;
        auto answer = take(prompt.kind);
        prompt.answeredByDefault = !answer;
        if (answer && answer->input) {
            input = std::move(answer->input);
            result.kind = ADialogAnswer::Kind::Input;
        } else if (answer && answer->value == 2) {
            result.kind = ADialogAnswer::Kind::Cancel;
        }
        prompt.answer = result.kind == ADialogAnswer::Kind::Input    ? 1
                        : result.kind == ADialogAnswer::Kind::Cancel ? 2
                                                                     : 0;
        m_prompts.push_back(prompt);
    }
    if (input)
        input(question.dialogWindow);
    return result;
}

// The caller must hold m_mutex. An entry of another kind stays at the front: with a choice queued
// before a message box answer, a message box question takes its default and counts as unscripted,
// and the choice still waits for the next choose().
std::optional<AScriptedAgent::Answer> AScriptedAgent::take(AUserPrompt::Kind kind)
{
    if (m_script.empty() || m_script.front().kind != kind) {
        ++m_unscripted;
        return std::nullopt;
    }
    Answer answer = std::move(m_script.front());
    m_script.pop_front();
    return answer;
}

int AScriptedAgent::messageBox(const std::string& text, const std::string& caption, unsigned style)
{
    std::lock_guard guard(m_mutex);
    AUserPrompt prompt;
    prompt.kind = AUserPrompt::Kind::MessageBox;
    prompt.text = text;
    prompt.caption = caption;
    prompt.style = style;
    const auto answer = take(prompt.kind);
    prompt.answeredByDefault = !answer;
    // A scripted button is returned as given; style matters only for the default.
    prompt.answer = answer ? answer->value : defaultButtonOf(style);
    m_prompts.push_back(prompt);
    return prompt.answer;
}

int AScriptedAgent::choose(const std::string& text, const std::vector<std::string>& choices, int defaultIndex)
{
    std::lock_guard guard(m_mutex);
    AUserPrompt prompt;
    prompt.kind = AUserPrompt::Kind::Choice;
    prompt.text = text;
    prompt.choices = choices;
    prompt.defaultChoice = defaultIndex;
    const auto answer = take(prompt.kind);
    prompt.answeredByDefault = !answer;
    // Without a scripted answer, three choices and a default index of 5 give 0, and an empty list
    // gives -1.
    prompt.answer = answer ? answer->value : validDefaultChoice(choices, defaultIndex);
    m_prompts.push_back(prompt);
    return prompt.answer;
}

std::optional<std::string> AScriptedAgent::askText(const std::string& text, const std::string& defaultText)
{
    std::lock_guard guard(m_mutex);
    AUserPrompt prompt;
    prompt.kind = AUserPrompt::Kind::Text;
    prompt.text = text;
    prompt.defaultText = defaultText;
    const auto answer = take(prompt.kind);
    prompt.answeredByDefault = !answer;
    // Two kinds of nothing meet here: no entry gives the default text, while an entry whose text
    // is empty passes on as a cancel.
    prompt.answerText = answer ? answer->text : std::optional<std::string>(defaultText);
    m_prompts.push_back(prompt);
    return prompt.answerText;
}

std::vector<AUserPrompt> AScriptedAgent::prompts() const
{
    std::lock_guard guard(m_mutex);
    // Copied under the lock, so the caller can walk the result while other threads go on asking.
    return m_prompts;
}

int AScriptedAgent::unscripted() const
{
    std::lock_guard guard(m_mutex);
    return m_unscripted;
}

std::size_t AScriptedAgent::pendingAnswers() const
{
    std::lock_guard guard(m_mutex);
    return m_script.size();
}

void AScriptedAgent::clear()
{
    std::lock_guard guard(m_mutex);
    m_script.clear();
    m_prompts.clear();
    m_unscripted = 0;
}
