// DOS file names on the host: "audios\\point.wav" becomes audios/point.wav,
// looked up beside the executable (a build tree, a copied folder), then in
// ../share/amour/ from it (an installed tree, whatever its prefix), then in
// the current directory, with each component matched regardless of case when
// the exact name is absent. A path to write is used as given.
// Files are opened without blocking, so that a FIFO or a device in place of
// a data file cannot stall the show; only regular files are read. A file
// opened for writing holds an exclusive lock while it is open.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pc/pc.h"

namespace {

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The entry of `dir` equal to `name` apart from ASCII case; the smallest such
// name when several differ only in case, so that the choice is repeatable.
// False with errno set when `dir` cannot be read, with errno 0 when it holds
// no such entry.
bool find_folded(const std::string& dir, const std::string& name, std::string* found) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    errno = 0;
    bool any = false;
    while (const dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
        if (!any || std::strcmp(e->d_name, found->c_str()) < 0) *found = e->d_name;
        any = true;
    }
    closedir(d);
    errno = 0;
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

// Resolves `relative` under `base` component by component, matching each
// regardless of case where the exact name is absent. A path to write is
// used as given, folders and all (SHOW.AVI never replaces a show.avi, and a
// recording goes nowhere but the folder named). Returns 0, or the errno
// that stopped the search: a folder that cannot be read says more than a
// name found nowhere.
int resolve(const std::string& base, const std::string& relative, bool creating, std::string* out) {
    const std::vector<std::string> parts = components(relative);
    if (parts.empty()) return ENOENT;
    std::string path = base;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string exact = join(path, parts[i]);
        std::string folded;
        struct stat st;
        if (creating || stat(exact.c_str(), &st) == 0) {
            path = exact;
        } else if (errno != ENOENT) {
            return errno;
        } else if (find_folded(path, parts[i], &folded)) {
            path = join(path, folded);
        } else {
            return errno != 0 ? errno : ENOENT;
        }
    }
    *out = path;
    return 0;
}

// Why the last dos_fopen of this thread failed, for the report of an
// unusable data file.
thread_local std::string last_failure;

// Keeps the most telling reason: a file that is there but unusable says more
// than a name found in no folder.
void note_failure(const char* reason) {
    if (last_failure.empty() || reason != std::string(std::strerror(ENOENT))) last_failure = reason;
}

// How a file is opened: for reading, for writing after emptying it, or for
// writing over it in place (its writer cuts it to its length at the end).
enum class Use { read, write_emptied, write_in_place };

int open_flags(const char* mode, Use use) {
    const bool both = std::strchr(mode, '+') != nullptr;
    const bool writing = use != Use::read;
    int flags = O_NONBLOCK | O_CLOEXEC | (both ? O_RDWR : (writing ? O_WRONLY : O_RDONLY));
    if (writing) flags |= O_CREAT;
    if (std::strchr(mode, 'a')) flags |= O_APPEND;
    return flags;
}

// Why an opened file cannot serve, or null.
const char* refusal_of(int fd, const struct stat& st, bool known, const std::string& path, const char* mode, Use use) {
    const bool regular = known && S_ISREG(st.st_mode);
    if ((use == Use::read || use == Use::write_in_place) && !regular) {
        return known && S_ISDIR(st.st_mode) ? "a directory" : "not a regular file";
    }
    if (use == Use::read || !regular) return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        // A file system without locks leaves the file unlocked rather than unwritable.
        const char* refusal = "in use by another recording";
        if (use == Use::write_emptied) std::fprintf(stderr, "amour: %s: %s\n", path.c_str(), refusal);
        return refusal;
    }
    // Emptying a file that is empty already would only cost its close a flush.
    if (use == Use::write_emptied && std::strchr(mode, 'w') && st.st_size > 0 && ftruncate(fd, 0) != 0) return std::strerror(errno);
    return nullptr;
}

// Opens one host path: never waits (a FIFO without a writer, a device),
// reads only regular files, and locks a regular file that it writes,
// emptying it for "w" only once the lock is held, so that a file another
// recording is writing stays whole.
std::FILE* open_host_file(const std::string& path, const char* mode, Use use) {
    // What is there and not a regular file is not even opened: a FIFO
    // without a reader would say only "No such device or address", and a
    // device may act on being opened.
    struct stat there {};
    if (use == Use::write_in_place && stat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) {
        note_failure(S_ISDIR(there.st_mode) ? "a directory" : "not a regular file");
        return nullptr;
    }
    const int fd = open(path.c_str(), open_flags(mode, use), 0666);
    if (fd < 0) {
        note_failure(std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    const bool known = fstat(fd, &st) == 0;
    if (const char* refusal = refusal_of(fd, st, known, path, mode, use)) {
        close(fd);
        note_failure(refusal);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = fdopen(fd, mode);
    if (!f) {
        note_failure(std::strerror(errno));
        close(fd);
    }
    return f;
}

// The host's form of a DOS name: backslashes become slashes.
std::string slashed(const char* dos_name) {
    std::string name(dos_name);
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    return name;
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

// Where data files are read from, in order: beside the executable, then
// share/amour/ beside its folder (the executable's path has no links, so its
// folder's parent is found by cutting the name), then the current directory
// ("").
std::vector<std::string> data_folders() {
    const std::string& exe = executable_dir();
    const size_t slash = exe.rfind('/');
    const std::string parent = slash == std::string::npos || slash == 0 ? std::string("/") : exe.substr(0, slash);
    return {exe, join(parent, "share/amour"), ""};
}

// The folder part of a data file's name ("audios" of "audios/point.wav"),
// when it is found in none of the data folders; empty otherwise.
std::string folder_found_nowhere(const std::string& name) {
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos || slash == 0 || name[0] == '/') return "";
    const std::string folder = name.substr(0, slash);
    for (const std::string& base : data_folders()) {
        std::string path;
        struct stat st;
        if (resolve(base, folder, false, &path) == 0 && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "";
    }
    return folder;
}

// "A, B or the current directory (C)", the data folders as a user reads them.
std::string data_folders_named() {
    std::string text;
    for (const std::string& base : data_folders()) {
        if (!base.empty()) {
            text += base + ", ";
            continue;
        }
        char cwd[4096];
        text.resize(text.size() - 2);
        text += std::string(" or the current directory") + (getcwd(cwd, sizeof cwd) ? " (" + std::string(cwd) + ")" : "");
    }
    return text;
}

}  // namespace

namespace {

std::FILE* open_dos_name(const char* dos_name, const char* mode, Use use) {
    last_failure.clear();
    if (!dos_name || !mode || !*dos_name) return nullptr;
    const std::string name = slashed(dos_name);
    const bool creating = use != Use::read;
    std::vector<std::string> bases;
    if (name[0] == '/') {
        bases.push_back("/");
    } else if (creating) {
        bases.push_back("");
    } else {
        bases = data_folders();
    }
    for (const std::string& base : bases) {
        std::string path;
        if (const int error = resolve(base, name, creating, &path); error != 0) {
            note_failure(std::strerror(error));
            continue;
        }
        if (std::FILE* f = open_host_file(path, mode, use)) return f;
    }
    return nullptr;
}

}  // namespace

std::FILE* dos_fopen(const char* dos_name, const char* mode) {
    const bool creating = mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a'));
    return open_dos_name(dos_name, mode, creating ? Use::write_emptied : Use::read);
}

std::FILE* dos_fopen_to_rewrite(const char* dos_name) { return open_dos_name(dos_name, "wb", Use::write_in_place); }

const char* dos_last_failure() { return last_failure.empty() ? std::strerror(ENOENT) : last_failure.c_str(); }

namespace {

std::atomic<bool (*)(const char*)> arrival_check{nullptr};

}  // namespace

void dos_set_arrival_check(bool (*on_its_way)(const char* name)) { arrival_check.store(on_its_way); }

namespace {

// The data files (and folders) already reported, each once.
std::mutex reported_lock;
std::set<std::string> reported;

}  // namespace

// A file whose whole folder is found nowhere is not named by itself: the
// folder is, once, with the places it was looked for.
void dos_report_unusable_file(const char* dos_name, const char* problem) {
    const std::string name = slashed(dos_name ? dos_name : "");
    bool (*on_its_way)(const char*) = arrival_check.load();
    if (!problem && on_its_way && on_its_way(name.c_str())) return;
    const bool not_found = !problem && last_failure == std::strerror(ENOENT);
    const std::string folder = not_found ? folder_found_nowhere(name) : "";
    std::lock_guard<std::mutex> hold(reported_lock);
    if (!folder.empty()) {
        if (!reported.insert(folder + "/").second) return;
        std::fprintf(stderr, "amour: no %s/ folder in %s: playing without its files\n", folder.c_str(),
                     data_folders_named().c_str());
        return;
    }
    const std::string what = problem ? problem : "cannot open (" + last_failure + ")";
    if (!reported.insert(name).second) return;
    std::fprintf(stderr, "amour: %s: %s; playing without it\n", name.c_str(), what.c_str());
}

void dos_report_partial_file(const char* dos_name, const char* problem) {
    const std::string name = slashed(dos_name ? dos_name : "");
    std::lock_guard<std::mutex> hold(reported_lock);
    if (!reported.insert(name).second) return;
    std::fprintf(stderr, "amour: %s: %s; playing what it holds\n", name.c_str(), problem ? problem : "damaged");
}
