// The host's answer to the pickers' table questions: the design core leaves channel 13 to the
// host. Message 1001 asks for the colour table, 1002 for the gradient table and 1003 for the
// pattern table of the active document (the data is an AReferTable** to fill; it stays null
// without an active document or such a table). When the tables may have changed (a change
// transaction ends or is undone, an attribute changes, a view is activated or closed) the answer
// tells the pickers on channel 11 with 1004 (colours), 1005 (gradients) and 1006 (patterns).
#pragma once

#include "tavion/model/AListener.h"

class AApplication;

class AReferTableAnswer : public AListener
{
  public:
    // Listens on the application's channels 11, 12 and 13.
    void install(AApplication& app);
    long listenMessage(unsigned channel, unsigned message, long param) override;

  private:
    AApplication* m_app = nullptr;
};
