// Writes the show's two modules.
#include "music_modules.h"

#include <string>

namespace {

// A composition whose score was inconsistent comes back without patterns.
bool write_one(const s3m::Module& module, const std::string& path) {
    return !module.patterns.empty() && s3m::write_module_file(module, path);
}

}  // namespace

bool write_music_modules(const char* directory) {
    const std::string dir = directory;
    return write_one(compose_nappe(), dir + "/nappe.s3m") && write_one(compose_abysse(), dir + "/abysse.s3m");
}
