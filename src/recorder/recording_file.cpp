// A recording file of this host: its descriptor written directly, so that
// every failure is seen where it happens.
#include "recorder/recording_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Owns the stream but writes through its descriptor, past the stdio buffer; the stream is kept for
// fclose, which also ends fd_.
class HostRecordingFile final : public RecordingFile {
public:
    explicit HostRecordingFile(std::FILE* stream) : stream_(stream), fd_(fileno(stream)) {
        struct stat st {};
        // Measured at construction, before this object writes anything; a failed fstat counts as 0
        // bytes.
        size_before_ = fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
    ~HostRecordingFile() override { close(); }

    size_t append(const void* bytes, size_t count) override {
        const char* from = static_cast<const char*>(bytes);
        size_t taken = 0;
        // One write may take only part of the bytes, so the loop resumes behind them; an
        // interrupted call is repeated, and any other stop returns the short count.
        while (taken < count) {
            const ssize_t n = write(fd_, from + taken, count - taken);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            taken += static_cast<size_t>(n);
        }
        return taken;
    }
    bool write_at(uint64_t position, const void* bytes, size_t count) override {
        const char* from = static_cast<const char*>(bytes);
        size_t done = 0;
        while (done < count) {
            // pwrite leaves the descriptor's offset alone, so patching an earlier position does
            // not move where the next append lands.
            const ssize_t n = pwrite(fd_, from + done, count - done, static_cast<off_t>(position + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    bool cut(uint64_t length) override { return ftruncate(fd_, static_cast<off_t>(length)) == 0; }
    uint64_t size_before() const override { return size_before_; }
    bool close() override {
        // A repeated close, such as the destructor's after an explicit one, does nothing and
        // returns true. The destructor drops the result, so a caller that must know of a failure
        // closes explicitly.
        if (!stream_) return true;
        const bool closed = std::fclose(stream_) == 0;
        stream_ = nullptr;
        return closed;
    }

private:
    std::FILE* stream_;
    int fd_;
    uint64_t size_before_ = 0;
};

}  // namespace

std::unique_ptr<RecordingFile> host_recording_file(std::FILE* stream) {
    return std::make_unique<HostRecordingFile>(stream);
}

bool is_standard_output(std::FILE* stream) {
    struct stat file {};
    if (fstat(fileno(stream), &file) != 0) return false;
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat standard {};
        // Device and inode together identify a file, so a match is found even when it was opened
        // separately under another name.
        if (fstat(fd, &standard) == 0 && standard.st_dev == file.st_dev && standard.st_ino == file.st_ino) return true;
    }
    return false;
}
