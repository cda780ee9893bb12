// The production host's run through its own communication server: a client of the server sends a
// page to a printer setup in blocks, follows the job it becomes (held), and the job is deleted
// with its file again.
#pragma once

#include <functional>
#include <string>

// `page` is the file to send (empty: a small print-ready page of our own); `loop` runs the host's
// messages until its condition holds or the time is up. Returns true when the page became a held
// job of `setupName`, which the client heard of; a server that does not listen is said and passed.
bool vxRunServerJob(const std::string& page, const std::string& setupName,
                    const std::function<bool(const std::function<bool()>&, unsigned)>& loop,
                    void (*log)(const std::string& line));
