/*
 * Opens the library on each call and looks up one symbol; the handle is never closed, so returned
 * pointers stay valid.
 */
#include "host/shared_library.h"

#include <dlfcn.h>

void* library_function(const char* library, const char* name, std::string* why) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *why = std::string("cannot load ") + library + ": " + dlerror();
        return nullptr;
    }
    void* function = dlsym(handle, name);
    if (!function) *why = std::string(library) + " has no function " + name;
    return function;
}
