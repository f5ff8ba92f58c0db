// Functions of shared libraries that the program does not link, looked up
// by name when first wanted (dlopen, dlsym).
#pragma once

#include <string>

// The function `name` of the shared library `library` (a file name such as
// "libX11.so.6", found as the dynamic loader finds libraries), which stays
// loaded for good; null, with the reason in *why, when either cannot be
// found.
void* library_function(const char* library, const char* name, std::string* why);
