#pragma once

// The launcher as a whole: its screen, its module state, its two forms, and what it takes from
// the system (the folder it runs in, paths, files, message boxes and choices through the user
// agent, the start of the setup program).
//
// run() performs the start-up sequence and then lets the person at the disc work the forms through
// the user agent until the program ends: on Form1 a dialog language and then Exit or Next; on
// Form5 a package, a product language and then Exit, Back or Install. The agent's default is
// the current selection and the forward button (Next, Install), so a run without a terminal
// installs the defaults.

#include "discstart/Form1.h"
#include "discstart/Form5.h"
#include "discstart/KITRUN1.h"
#include "ui/forms/AFormScreen.h"
#include "win/WinHandle.h"

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Thrown by endProgram to leave every procedure at once; run() catches it.
struct AEndProgram {
};

class ADiscstartApp
{
  public:
    struct Options {
        // Host folder the program runs in (the disc root); empty: the process's current folder.
        std::string currentDirectory;
        // The Windows form of that folder; empty: the path layer's form of currentDirectory.
        std::string windowsCurrentDirectory;
        // The user's language id; unset: from the locale.
        std::optional<uint16_t> langId;
        // Where notes about skipped steps go (unreadable definitions, the setup start); null: none.
        std::ostream* log = &std::cerr;
    };

    ADiscstartApp();
    explicit ADiscstartApp(Options options);
    ~ADiscstartApp();
    ADiscstartApp(const ADiscstartApp&) = delete;
    ADiscstartApp& operator=(const ADiscstartApp&) = delete;

    // Exit codes of run(): kExitDone when the setup program was started or the person ended the
    // program; kExitNothingStarted when the launcher could start nothing (started outside a disc,
    // the start-up ended the program, or the setup program could not be started).
    static constexpr int kExitDone = 0;
    static constexpr int kExitNothingStarted = 1;

    // Runs the program to its end; returns the process exit code. Outside a disc (no "discstart"
    // folder where it runs) it shows the start-up's first message only and starts nothing.
    int run();
    // The start-up sequence alone (Form1's load); false when the program ended during it.
    bool start();
    // One round of the person's choices on the form now shown; false once the program has ended.
    bool step();
    bool ended() const { return m_ended; }

    AFormScreen& screen() { return m_screen; }
    KITRUN1& kit() { return m_kit; }
    Form1& form1() { return m_form1; }
    Form5& form5() { return m_form5; }

    // --- what the procedures take from the system ---
    // The program's own title for message boxes.
    std::string title() const { return "Discstart"; }
    // The Windows form of the folder the program runs in.
    std::string currentDirectory() const;
    // The host path of a Windows path; relative paths are taken from the program's folder.
    std::string hostPath(const std::string& windowsPath) const;
    // Names of the plain files in a (Windows-style) folder, sorted; empty when it cannot be listed.
    std::vector<std::string> listFiles(const std::string& windowsFolder) const;
    uint16_t userDefaultLangId() const;
    // Shows a message box through the user agent; returns the button pressed (1 OK, 6 Yes, 7 No).
    int msgBox(const std::string& text, int style, const std::string& title);
    void log(const std::string& line);
    // Deletes a file, silently failing.
    void deleteFile(const std::string& windowsPath);
    // Starts a program without waiting for it; failures are logged only.
    void startProgram(const std::string& windowsPath);
    // Ends the program at once.
    [[noreturn]] void endProgram();

    // The process id of the setup program started, when one was.
    std::optional<pid_t> setupPid() const { return m_setupPid; }
    // Its process handle (waitable; null when none was started), open while the launcher lives.
    HANDLE setupProcess() const { return m_setupProcess; }

  private:
    // Offers `choices` to the person; returns the index taken, -1 when the person cancels.
    int choose(const std::string& prompt, const std::vector<std::string>& choices, int def);
    // Offers the entries of a list box and selects the one picked (running its click handler).
    void chooseEntry(AFormComboBox& combo, const std::string& prompt);
    // Whether the folder the program runs in holds a disc's "discstart" folder.
    bool onDisc() const;
    void stepForm1();
    void stepForm5();

    Options m_options;
    std::string m_hostCurrent;
    bool m_ended = false;
    std::optional<pid_t> m_setupPid;
    bool m_startFailed = false;
    HANDLE m_setupProcess = nullptr;
    AFormScreen m_screen;
    KITRUN1 m_kit;
    Form1 m_form1;
    Form5 m_form5;
};
