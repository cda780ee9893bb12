// The library's notices (failed encodes, full item tables). Each notice goes to a log sink, by
// default standard error; hosts and tests may install their own. The notices that are message
// boxes ("Get", "PSAddDdeMsgItem") are logged and then shown through a message-box sink, which
// the user-interface library installs when it is loaded (it routes them to the user agent); the
// library sits below that one, so without it a message box is the log line only.
#pragma once

#include <functional>
#include <string>

using ACommLogSink = std::function<void(const std::string& text, const std::string& caption)>;

// Reports one notice with its caption. Thread-safe.
void vxCommLog(const std::string& text, const std::string& caption);
// Replaces the sink; an empty function restores the default. Returns the previous sink.
ACommLogSink vxCommSetLogSink(ACommLogSink sink);

using ACommMessageBoxSink = std::function<void(const std::string& text, const std::string& caption)>;

// Shows a message box of the library: logs it (vxCommLog), then hands it to the message-box sink
// (outside every lock of this library, as a box may wait for its user). Thread-safe.
void vxCommMessageBox(const std::string& text, const std::string& caption);
// Replaces the message-box sink; an empty function leaves the log line only. Returns the previous.
ACommMessageBoxSink vxCommSetMessageBoxSink(ACommMessageBoxSink sink);
