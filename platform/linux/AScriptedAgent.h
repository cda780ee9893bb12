#pragma once

// Answers from a script, in order, and records every question with the answer given. A question
// for which the script holds no answer of its kind takes the default and is flagged
// (answeredByDefault); tests check prompts() and unscripted().
//
//     AScriptedAgent agent;
//     AUserAgentScope scope(agent);
//     agent.answerMessageBox(AButton::no);
//     ... code under test ...
//     EXPECT_EQ(agent.prompts().at(0).text, "Save changes?");

#include "linux/AUserAgent.h"

#include <deque>
#include <mutex>

class AScriptedAgent : public AUserAgent
{
  public:
    void answerMessageBox(int button);
    void answerChoice(int index);
    // Nothing: the user cancels the prompt.
    void answerText(std::optional<std::string> text);
    // A tracked menu: the command picked (0: cancelled).
    void answerMenu(unsigned command);
    // A tracked menu: `input` runs with the pop-up window of the innermost open menu (outside the
    // agent's lock) and feeds input through AInput; the menu loop then runs on it and asks again
    // when it has run out.
    void answerMenuWithInput(std::function<void(AWindowRef menuWindow)> input);
    // A modal dialog: `input` runs with the live dialog (outside the agent's lock): it sets texts,
    // clicks, feeds input through AInput or ends the dialog; the dialog's loop then runs on it
    // and asks again when its queue is empty.
    void answerDialog(std::function<void(AWindowRef dialog)> input);
    // A modal dialog: the default button, or a cancel.
    void answerDialogDefault();
    void answerDialogCancel();

    int messageBox(const std::string& text, const std::string& caption, unsigned style) override;
    int choose(const std::string& prompt, const std::vector<std::string>& choices, int defaultIndex) override;
    std::optional<std::string> askText(const std::string& prompt, const std::string& defaultText) override;
    AMenuAnswer trackMenu(const AUserPrompt& prompt) override;
    ADialogAnswer runDialog(const AUserPrompt& prompt) override;

    // Every question asked so far, in order.
    std::vector<AUserPrompt> prompts() const;
    // Questions answered by default because the script had no answer for them.
    int unscripted() const;
    // Answers still waiting in the script.
    std::size_t pendingAnswers() const;
    void clear();

  private:
    struct Answer {
        AUserPrompt::Kind kind;
        int value = 0;
        std::optional<std::string> text;
        std::function<void(AWindowRef)> input;
    };
    // The next scripted answer when it is of `kind`.
    std::optional<Answer> take(AUserPrompt::Kind kind);

    mutable std::mutex m_mutex;
    std::deque<Answer> m_script;
    std::vector<AUserPrompt> m_prompts;
    int m_unscripted = 0;
};
