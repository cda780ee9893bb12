// The library's notices (failed encodes, full item tables). The library never blocks on a dialog:
// each notice goes to a sink, by default standard error; hosts and tests may install their own.
#pragma once

#include <functional>
#include <string>

using ACommLogSink = std::function<void(const std::string& text, const std::string& caption)>;

// Reports one notice with its caption. Thread-safe.
void vxCommLog(const std::string& text, const std::string& caption);
// Replaces the sink; an empty function restores the default. Returns the previous sink.
ACommLogSink vxCommSetLogSink(ACommLogSink sink);
