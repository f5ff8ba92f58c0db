// Test tools for recorded files: reading a whole file, walking the movi list
// and the idx1 index, and a file whose disk fills up after a given size.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "recorder/avi_writer.h"
#include "stream_tools.h"

namespace rec_test {

constexpr size_t kHeaderBytes = 326;
constexpr size_t kMoviBase = 322;

inline Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ChunkInfo {
    std::string id;
    size_t position = 0;  // of the chunk id
    uint32_t size = 0;
};

struct IndexEntry {
    std::string id;
    uint32_t flags = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// The chunks of the movi list and the index that follows it, found by
// walking the file from the end of the header; fails the test on any
// malformed chunk or pad byte.
struct AviLayout {
    std::vector<ChunkInfo> chunks;
    size_t movi_end = kHeaderBytes;  // end of the last chunk, pad included
    bool has_index = false;
    std::vector<IndexEntry> index;
};

inline AviLayout walk_avi(const Bytes& file) {
    AviLayout layout;
    size_t at = kHeaderBytes;
    while (at + 8 <= file.size()) {
        const std::string id = get_fourcc(file, at);
        const uint32_t size = get_u32(file, at + 4);
        if (id == "idx1") {
            layout.has_index = true;
            EXPECT_EQ(at + 8 + size, file.size()) << "the index ends the file";
            for (size_t e = at + 8; e + 16 <= at + 8 + size && e + 16 <= file.size(); e += 16) {
                layout.index.push_back({get_fourcc(file, e), get_u32(file, e + 4), get_u32(file, e + 8),
                                        get_u32(file, e + 12)});
            }
            break;
        }
        if (at + 8 + size > file.size()) break;  // cut off by a failure
        layout.chunks.push_back({id, at, size});
        at += 8 + size;
        if (size & 1) {
            EXPECT_LT(at, file.size());
            if (at < file.size()) {
                EXPECT_EQ(file[at], 0) << "pad byte after chunk at " << layout.chunks.back().position;
            }
            ++at;
        }
        layout.movi_end = at;
    }
    return layout;
}

inline Bytes chunk_data(const Bytes& file, const ChunkInfo& c) {
    return Bytes(file.begin() + static_cast<long>(c.position + 8),
                 file.begin() + static_cast<long>(c.position + 8 + c.size));
}

// A file on a disk that holds at most `capacity` bytes: writes past it fail
// as on a full disk, writes inside it (the header patches) succeed. Once
// `broken` is set, every write and seek fails; with `close_fails` the file
// reports a failure when it is closed.
struct LimitedDisk {
    Bytes data;
    size_t position = 0;
    size_t capacity = static_cast<size_t>(-1);
    bool broken = false;
    bool close_fails = false;
    bool closed = false;
};

inline LimitedDisk* limited_disk = nullptr;

// The recorder's file on such a disk.
class DiskFile final : public RecordingFile {
public:
    explicit DiskFile(LimitedDisk& disk) : d_(disk) {}
    size_t append(const void* bytes, size_t count) override {
        size_t n = count;
        if (d_.broken || d_.position >= d_.capacity) {
            n = 0;
        } else if (d_.position + n > d_.capacity) {
            n = d_.capacity - d_.position;
        }
        put(d_.position, bytes, n);
        d_.position += n;
        if (n < count) errno = ENOSPC;
        return n;
    }
    bool write_at(uint64_t position, const void* bytes, size_t count) override {
        if (d_.broken || position + count > d_.capacity) {
            errno = d_.broken ? EIO : ENOSPC;
            return false;
        }
        put(static_cast<size_t>(position), bytes, count);
        return true;
    }
    bool cut(uint64_t length) override {
        if (d_.broken) return false;
        d_.data.resize(static_cast<size_t>(length));
        return true;
    }
    uint64_t size_before() const override { return 0; }
    bool close() override {
        d_.closed = true;
        if (d_.close_fails) errno = EIO;
        return !d_.close_fails;
    }

private:
    void put(size_t at, const void* bytes, size_t count) {
        const uint8_t* from = static_cast<const uint8_t*>(bytes);
        if (d_.data.size() < at + count) d_.data.resize(at + count);
        std::copy(from, from + count, d_.data.begin() + static_cast<long>(at));
    }
    LimitedDisk& d_;
};

inline std::unique_ptr<RecordingFile> open_on_limited_disk(const char*, const char**) {
    return std::make_unique<DiskFile>(*limited_disk);
}

// A writer whose file is a disk in memory, begun (its header written) for
// the lifetime of the object.
class MemoryOutput {
public:
    explicit MemoryOutput(uint32_t size_limit = kDefaultSizeLimit) : writer(error, reallocate, size_limit) {
        writer.allocate();
        writer.begin(std::make_unique<DiskFile>(disk_));
    }
    MemoryOutput(const MemoryOutput&) = delete;
    MemoryOutput& operator=(const MemoryOutput&) = delete;

    // Ends the file and returns it whole.
    Bytes end() {
        writer.end();
        return disk_.data;
    }
    static void* reallocate(void* block, std::size_t bytes) { return std::realloc(block, bytes); }

    StickyError error;
    AviWriter writer;

private:
    LimitedDisk disk_;
};

// The values of the header fields that are patched at the end.
struct PatchedFields {
    uint32_t riff_size = 0;
    uint32_t max_bytes_per_sec = 0;
    uint32_t total_frames = 0;
    uint32_t avih_buffer_size = 0;
    uint32_t video_length = 0;
    uint32_t video_buffer_size = 0;
    uint32_t audio_length = 0;
    uint32_t audio_buffer_size = 0;
    uint32_t movi_size = 0;
};

// Checks the 326 header bytes field by field.
inline void expect_header(const Bytes& file, const PatchedFields& p) {
    struct Field {
        size_t offset;
        int width;  // 2 or 4 bytes, or 0 for four characters
        uint32_t value;
        const char* text;
    };
    const Field fields[] = {
        {0, 0, 0, "RIFF"}, {4, 4, p.riff_size, nullptr}, {8, 0, 0, "AVI "},
        {12, 0, 0, "LIST"}, {16, 4, 294, nullptr}, {20, 0, 0, "hdrl"},
        {24, 0, 0, "avih"}, {28, 4, 56, nullptr}, {32, 4, 14285, nullptr},
        {36, 4, p.max_bytes_per_sec, nullptr}, {40, 4, 0, nullptr}, {44, 4, 0x110, nullptr},
        {48, 4, p.total_frames, nullptr}, {52, 4, 0, nullptr}, {56, 4, 2, nullptr},
        {60, 4, p.avih_buffer_size, nullptr}, {64, 4, 320, nullptr}, {68, 4, 200, nullptr},
        {72, 4, 0, nullptr}, {76, 4, 0, nullptr}, {80, 4, 0, nullptr}, {84, 4, 0, nullptr},
        {88, 0, 0, "LIST"}, {92, 4, 116, nullptr}, {96, 0, 0, "strl"},
        {100, 0, 0, "strh"}, {104, 4, 56, nullptr}, {108, 0, 0, "vids"}, {112, 0, 0, "ZMBV"},
        {116, 4, 0, nullptr}, {120, 2, 0, nullptr}, {122, 2, 0, nullptr}, {124, 4, 0, nullptr},
        {128, 4, 1, nullptr}, {132, 4, 70, nullptr}, {136, 4, 0, nullptr},
        {140, 4, p.video_length, nullptr}, {144, 4, p.video_buffer_size, nullptr},
        {148, 4, 0xFFFFFFFFu, nullptr}, {152, 4, 0, nullptr},
        {156, 2, 0, nullptr}, {158, 2, 0, nullptr}, {160, 2, 320, nullptr}, {162, 2, 200, nullptr},
        {164, 0, 0, "strf"}, {168, 4, 40, nullptr}, {172, 4, 40, nullptr}, {176, 4, 320, nullptr},
        {180, 4, 200, nullptr}, {184, 2, 1, nullptr}, {186, 2, 32, nullptr}, {188, 0, 0, "ZMBV"},
        {192, 4, 256000, nullptr}, {196, 4, 0, nullptr}, {200, 4, 0, nullptr}, {204, 4, 0, nullptr},
        {208, 4, 0, nullptr},
        {212, 0, 0, "LIST"}, {216, 4, 94, nullptr}, {220, 0, 0, "strl"},
        {224, 0, 0, "strh"}, {228, 4, 56, nullptr}, {232, 0, 0, "auds"}, {236, 4, 0, nullptr},
        {240, 4, 0, nullptr}, {244, 2, 0, nullptr}, {246, 2, 0, nullptr}, {248, 4, 0, nullptr},
        {252, 4, 1, nullptr}, {256, 4, 22050, nullptr}, {260, 4, 0, nullptr},
        {264, 4, p.audio_length, nullptr}, {268, 4, p.audio_buffer_size, nullptr},
        {272, 4, 0xFFFFFFFFu, nullptr}, {276, 4, 2, nullptr},
        {280, 2, 0, nullptr}, {282, 2, 0, nullptr}, {284, 2, 0, nullptr}, {286, 2, 0, nullptr},
        {288, 0, 0, "strf"}, {292, 4, 18, nullptr}, {296, 2, 1, nullptr}, {298, 2, 1, nullptr},
        {300, 4, 22050, nullptr}, {304, 4, 44100, nullptr}, {308, 2, 2, nullptr}, {310, 2, 16, nullptr},
        {312, 2, 0, nullptr},
        {314, 0, 0, "LIST"}, {318, 4, p.movi_size, nullptr}, {322, 0, 0, "movi"},
    };
    ASSERT_GE(file.size(), kHeaderBytes);
    size_t next = 0;
    for (const Field& f : fields) {
        EXPECT_EQ(f.offset, next) << "the table leaves a gap";
        if (f.width == 0) {
            EXPECT_EQ(get_fourcc(file, f.offset), f.text) << "at " << f.offset;
            next = f.offset + 4;
        } else if (f.width == 2) {
            EXPECT_EQ(get_u16(file, f.offset), f.value) << "at " << f.offset;
            next = f.offset + 2;
        } else {
            EXPECT_EQ(get_u32(file, f.offset), f.value) << "at " << f.offset;
            next = f.offset + 4;
        }
    }
    EXPECT_EQ(next, kHeaderBytes);
}

// A completed recording of `frames` frames: the header's patched fields
// agree with the chunks, the chunks alternate video and sound, and the index
// lists every chunk with its offset, size and flags.
inline AviLayout expect_complete_file(const Bytes& file, uint32_t frames) {
    const AviLayout layout = walk_avi(file);
    EXPECT_TRUE(layout.has_index);
    uint32_t largest_video = 0;
    for (const ChunkInfo& c : layout.chunks)
        if (c.id == "00dc") largest_video = std::max(largest_video, c.size);
    PatchedFields p;
    p.riff_size = static_cast<uint32_t>(file.size() - 8);
    p.max_bytes_per_sec = (largest_video + 630) * 70;
    p.total_frames = frames;
    p.avih_buffer_size = (frames ? std::max(largest_video, 630u) : 0) + 8;
    p.video_length = frames;
    p.video_buffer_size = largest_video + 8;
    p.audio_length = frames * 315;
    p.audio_buffer_size = 638;
    p.movi_size = static_cast<uint32_t>(layout.movi_end - 322);
    expect_header(file, p);

    EXPECT_EQ(layout.chunks.size(), 2u * frames);
    EXPECT_EQ(layout.index.size(), layout.chunks.size());
    for (size_t i = 0; i < layout.chunks.size() && i < layout.index.size(); ++i) {
        const ChunkInfo& c = layout.chunks[i];
        const IndexEntry& e = layout.index[i];
        const bool video = i % 2 == 0;
        EXPECT_EQ(c.id, video ? "00dc" : "01wb") << i;
        EXPECT_EQ(e.id, c.id) << i;
        EXPECT_EQ(e.offset, c.position - kMoviBase) << i;
        EXPECT_EQ(e.size, c.size) << i;
        if (video) {
            const bool key = (i / 2) % 300 == 0;
            EXPECT_EQ(e.flags, key ? 0x10u : 0u) << i;
            EXPECT_EQ(file[c.position + 8], key ? 0x01 : 0x00) << i;
        } else {
            EXPECT_EQ(e.flags, 0x10u) << i;
            EXPECT_EQ(c.size, 630u) << i;
        }
    }
    return layout;
}

}  // namespace rec_test
