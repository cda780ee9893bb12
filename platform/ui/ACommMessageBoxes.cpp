// The communication library sits below this one and cannot show a message box itself: while this
// library is loaded, it routes that library's message boxes to the current user agent.
#include "comm/ACommLog.h"
#include "ui/AMessageBox.h"

namespace
{

struct CommMessageBoxes {
    CommMessageBoxes()
    {
        vxCommSetMessageBoxSink([](const std::string& text, const std::string& caption) {
            vxMessageBox(text.c_str(), caption.c_str(), MB_OK);
        });
    }
    // Nothing may call into this library once it is unloaded.
    ~CommMessageBoxes() { vxCommSetMessageBoxSink(nullptr); }
};

const CommMessageBoxes s_commMessageBoxes;

} // namespace
