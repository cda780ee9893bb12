/*
 * Supplies the defaults for a message with no content of its own: encoding and decoding succeed
 * with a length of 0.
 */
#include "comm/AMsg.h"

#include "comm/ACommLog.h"

#include <algorithm>
#include <string>

AMsg::~AMsg() = default;

uint32_t AMsg::Size()
{
    return size;
}

int AMsg::Get(char* /*buffer*/, uint32_t& length)
{
    // `Size` is virtual, so the room is checked against the length a derived class recomputes.
    if (length < Size()) {
        ReportGetFailure("AMsg");
        return 0;
    }
    length = 0;
    return 1;
}

int AMsg::Save(const char* /*buffer*/, uint32_t& length, int /*swap*/)
{
    length = 0;
    return 1;
}

void AMsg::FlipBytes(void* p, int n)
{
    if (!p || n <= 1)
        return;
    auto* b = static_cast<unsigned char*>(p);
    std::reverse(b, b + n);
}

void AMsg::FlipShortBytes(char* p, int n)
{
    FlipBytes(p, n);
}

void AMsg::ReportGetFailure(const char* className)
{
    vxCommMessageBox(std::string(className) + ": failed", "Get");
}
