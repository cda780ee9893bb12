// Fresh messages by identifier or class name, for whoever decodes what arrives on the link.
#pragma once

#include "comm/AMsg.h"

#include <cstdint>
#include <memory>

// A fresh message of the class that carries `id`; null for identifiers without a class.
std::unique_ptr<AMsg> vxCreateMsg(uint32_t id);
// A fresh message of the named class (every ACM* message class, ACMSignature included); null when
// the name is unknown.
std::unique_ptr<AMsg> vxCreateMsgByClass(const char* className);
