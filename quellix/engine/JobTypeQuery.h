#pragma once

// The host's format query (`AJobDatabase::CheckJobType`): the format code that the imaging library
// "LTFIL80N.DLL" (ordinal 100) gives for a file, -1 when it reports an error or cannot be loaded.
// The codes: docs/file-identification.md. Nothing in the core calls it; it is there for the host.

int PMCheckJobType(const char* path);
