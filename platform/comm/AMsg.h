// Base of every message of the link. A message is a fixed or counted block of bytes: `Get` encodes
// it into a buffer in the sender's byte order, `Save` decodes a received body and reverses the
// fields of its swap list when the peer's byte order differs. Both return 1 on success, 0 on
// failure.
#pragma once

#include <cstdint>

class AMsg
{
  public:
    AMsg() = default;
    explicit AMsg(uint32_t bodySize) : size(bodySize) {}
    AMsg(const AMsg&) = default;
    AMsg& operator=(const AMsg&) = default;
    virtual ~AMsg();

    // The body length in bytes.
    virtual uint32_t Size();
    // Writes the body into `buffer`, whose room is `length` on entry; sets `length` to the bytes
    // written. A buffer smaller than `Size()` is reported, left untouched, and gives 0.
    virtual int Get(char* buffer, uint32_t& length);
    // Fills the message from a received body of `length` bytes; sets `length` to the bytes
    // consumed. `swap` non-zero: the sender's byte order differs from ours.
    virtual int Save(const char* buffer, uint32_t& length, int swap);

    // Reverse the order of the `n` bytes at `p` in place.
    static void FlipBytes(void* p, int n);
    static void FlipShortBytes(char* p, int n);

    // The current body length (recomputed by `Size` for messages with counted parts).
    uint32_t size = 0;

  protected:
    // Reports a buffer too small for `Get` ("<class>: failed", caption "Get").
    static void ReportGetFailure(const char* className);
};
