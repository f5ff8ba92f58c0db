// A decoder of the recorder's video frames for tests, built on zlib: it
// follows the stream from key frame to key frame and applies the XOR blocks.
#pragma once

#include <memory>
#include <set>

#include "stream_tools.h"

namespace rec_test {

constexpr size_t kRgbBytes = 320 * 200 * 4;
// 20 columns by 13 rows of 16 x 16 blocks; the 13th row is cut to 8 lines.
constexpr int kBlocks = 260;

class ZmbvDecoder {
public:
    // Decodes one frame's data (the chunk contents); false with a message on
    // any deviation from the format.
    bool decode(const Bytes& data, std::string* why) {
        // Cleared before any check, so the set is empty after a key frame.
        changed_.clear();
        if (data.empty()) return fail(why, "empty frame");
        if (data[0] == 0x01) {
            // The last two bytes already belong to the zlib stream, which is why inflating starts
            // at offset 7 and not 9.
            const Bytes header = {0x01, 0x00, 0x01, 0x01, 0x08, 0x10, 0x10, 0x78, 0x01};
            if (data.size() < 9 || !std::equal(header.begin(), header.end(), data.begin()))
                return fail(why, "bad key frame header");
            // A key frame starts a new stream. The deltas that follow keep using this inflater, as
            // their matches may reach back into earlier frames.
            inflater_ = std::make_unique<StreamInflater>();
            bool ok = false;
            payload_ = inflater_->feed(data.data() + 7, data.size() - 7, &ok);
            if (!ok || payload_.size() != kRgbBytes) return fail(why, "key frame does not inflate to a picture");
            frame_ = payload_;
            key_ = true;
            return true;
        }
        if (data[0] != 0x00) return fail(why, "bad frame flags");
        if (!inflater_) return fail(why, "delta frame before any key frame");
        bool ok = false;
        payload_ = inflater_->feed(data.data() + 1, data.size() - 1, &ok);
        if (!ok || payload_.size() < 520) return fail(why, "delta frame does not inflate");
        size_t at = 520;
        for (int block = 0; block < kBlocks; ++block) {
            if (payload_[2 * block + 1] != 0) return fail(why, "motion vector byte set");
            // An unchanged block has no XOR data, so the read position stays where it is.
            if (payload_[2 * block] == 0) continue;
            if (payload_[2 * block] != 1) return fail(why, "bad block flag");
            changed_.insert(block);
            const int row = block / 20, column = block % 20;
            const int height = row == 12 ? 8 : 16;
            for (int k = 0; k < height; ++k) {
                if (at + 64 > payload_.size()) return fail(why, "XOR data too short");
                uint8_t* pixels = frame_.data() + (row * 16 + k) * 1280 + column * 64;
                for (int n = 0; n < 64; ++n) pixels[n] ^= payload_[at + n];
                at += 64;
            }
        }
        // The flags must account for the whole payload.
        if (at != payload_.size()) return fail(why, "extra data after the blocks");
        // Set only on success; a delta that fails midway keeps the old value but may have altered
        // part of frame_.
        key_ = false;
        return true;
    }

    const Bytes& frame() const { return frame_; }
    const Bytes& payload() const { return payload_; }
    const std::set<int>& changed() const { return changed_; }
    bool key() const { return key_; }

private:
    static bool fail(std::string* why, const char* text) {
        *why = text;
        return false;
    }
    std::unique_ptr<StreamInflater> inflater_;
    Bytes frame_;
    // The last inflated data: a whole picture after a key frame, the block table and XOR data
    // after a delta.
    Bytes payload_;
    std::set<int> changed_;
    bool key_ = false;
};

}  // namespace rec_test
