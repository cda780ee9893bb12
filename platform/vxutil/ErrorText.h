// What went wrong with a file, in words a user reads ("access denied", "is a folder", "disk
// full", "not found") instead of an error number or a storage result code.
#pragma once

#include "vxutil/IStorage.h"

#include <string>

// The words for an errno value; the C library's text for values without words of their own.
std::string vxErrnoText(int error);

// The words for a failed storage result. With the path of the file concerned, an access or
// not-found failure is narrowed by what lies at that path ("is a folder", "its folder does not
// exist"). Results without words of their own keep their code in hexadecimal.
std::string vxStorageErrorText(HRESULT hr, const std::string& path = std::string());

// Why a file could not be written at path: what lies there ("is a folder"), whether its folder
// exists and can be written to, and whether the disk has room; `error` (an errno value, 0 when
// not known) is used when the path shows nothing wrong.
std::string vxWriteErrorText(const std::string& path, int error = 0);
