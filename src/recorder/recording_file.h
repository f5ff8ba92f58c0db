// Where a recording's bytes go: a file written at its end, written again in
// place, cut to its length and closed. Each operation says whether it
// failed, with errno set, so that the writer knows what reached the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

class RecordingFile {
public:
    virtual ~RecordingFile() = default;
    // Writes at the end; returns the bytes the file took, fewer than
    // `count` (errno set) when it takes no more.
    virtual size_t append(const void* bytes, size_t count) = 0;
    virtual bool write_at(uint64_t position, const void* bytes, size_t count) = 0;
    virtual bool cut(uint64_t length) = 0;
    // The bytes the file held before the recording wrote over it.
    virtual uint64_t size_before() const = 0;
    virtual bool close() = 0;
};

// A file of this host, taken over from the stream that opened it (which the
// file closes).
std::unique_ptr<RecordingFile> host_recording_file(std::FILE* stream);
// Whether `stream` is the file that standard output or standard error
// writes to (/dev/stdout redirected to a file): the report would land in
// the recording.
bool is_standard_output(std::FILE* stream);
