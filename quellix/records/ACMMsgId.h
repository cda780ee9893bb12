// The DDE items the link's message identifiers (QuellixProtocol.h) are bound to.
#pragma once

#include "comm/ACommTypes.h"
#include "quellix/records/QuellixProtocol.h"

#include <cstddef>
#include <cstdint>

// One item of the table: identifier, DDE item name, the class carrying it (empty: none).
struct ACMMsgItem {
    uint32_t id;
    const char* itemName;
    const char* className;
};

// The 36 items in the order they are entered into a DDE object's table.
extern const ACMMsgItem kACMMsgItems[36];
constexpr size_t kACMMsgItemCount = 36;

// The item of an identifier, or null.
const ACMMsgItem* vxFindMsgItem(uint32_t id);

// Enters the 36 items at entry `*count` of `table` (64 entries), each with a string handle created
// for its name in the DDE instance, and adds 36 to `*count`. When they do not fit, nothing is
// written, the count is left, "Too many DDE messages" is reported and the result is 0.
int PSAddDdeMsgItem(uint32_t idInst, DDEMessageID* table, int32_t* count);
