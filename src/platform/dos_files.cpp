// DOS file names on the host: "audios\\point.wav" becomes audios/point.wav,
// looked up beside the executable (a build tree, a copied folder), then in
// ../share/amour/ from it (an installed tree, whatever its prefix), then in
// the current directory, with each component matched regardless of case when
// the exact name is absent.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The entry of `dir` equal to `name` apart from ASCII case; the smallest such
// name when several differ only in case, so that the choice is repeatable.
bool find_folded(const std::string& dir, const std::string& name, std::string* found) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool any = false;
    while (const dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
        if (!any || std::strcmp(e->d_name, found->c_str()) < 0) *found = e->d_name;
        any = true;
    }
    closedir(d);
    return any;
}

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Resolves `relative` under `base` component by component. With `creating`
// the last component may be missing and keeps the case it was given.
bool resolve(const std::string& base, const std::string& relative, bool creating, std::string* out) {
    const std::vector<std::string> parts = components(relative);
    if (parts.empty()) return false;
    std::string path = base;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string exact = join(path, parts[i]);
        std::string folded;
        if (exists(exact)) {
            path = exact;
        } else if (find_folded(path, parts[i], &folded)) {
            path = join(path, folded);
        } else if (creating && i + 1 == parts.size()) {
            path = exact;
        } else {
            return false;
        }
    }
    *out = path;
    return true;
}

const std::string& executable_dir() {
    static const std::string dir = [] {
        char buffer[4096];
        const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0) return std::string(".");
        std::string path(buffer, static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        return slash == 0 ? std::string("/") : path.substr(0, slash);
    }();
    return dir;
}

}  // namespace

std::FILE* dos_fopen(const char* dos_name, const char* mode) {
    if (!dos_name || !mode || !*dos_name) return nullptr;
    std::string name(dos_name);
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    const bool creating = std::strchr(mode, 'w') || std::strchr(mode, 'a');
    std::vector<std::string> bases;
    if (name[0] == '/') {
        bases.push_back("/");
    } else if (creating) {
        bases.push_back("");
    } else {
        bases.push_back(executable_dir());
        bases.push_back(join(executable_dir(), "../share/amour"));
        bases.push_back("");
    }
    for (const std::string& base : bases) {
        std::string path;
        if (!resolve(base, name, creating, &path)) continue;
        if (std::FILE* f = std::fopen(path.c_str(), mode)) return f;
    }
    return nullptr;
}
