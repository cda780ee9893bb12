// What the recording cutter driver of the device tests does and saw; the test reaches it through
// the driver library's "vxTestCutterControl" export (the library stays loaded while the test
// holds it, so the state lives across the setups' loads).
#pragma once

#include "quellix/devices/CutterDriver.h"

#include <string>
#include <vector>

struct TestCutterCall {
    std::string operation; // "show", "interactive", "poll", "dialog", "hasdialog"
    ACutterDriverRecord record;
    std::vector<std::string> list1; // the list blocks as handed over
    std::vector<std::string> list2;
};

struct TestCutterControl {
    // Behaviour.
    bool createFails = false; // createNewCutterDriver gives null
    bool memoryFails = false; // the memory service gives no block
    int hasDialog = 0;        // slot 7's answer
    double pollWidth = 0.0;   // written back by the size poll
    double pollHeight = 0.0;
    // Called inside the option dialog (may change the record, or open a second dialog).
    void (*onDialog)(ACutterDriverRecord* record) = nullptr;
    // Written through the port callback by each show, interactive and poll call (empty: none).
    std::string writeOnCall;

    // What happened.
    std::vector<TestCutterCall> calls;
    int liveObjects = 0;
    int liveBlocks = 0;
    int callbackResult = 0; // of the last write through the callback
};

extern "C" TestCutterControl* vxTestCutterControl();
