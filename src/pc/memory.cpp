/*
 * Keeps the PC's physical memory in one static array and hands out conventional memory by first
 * fit. The block list, sorted by segment, is the only record of what is taken: allocation walks
 * the gaps between entries, and freeing erases an entry, which joins its space to the gaps beside
 * it. Nothing here takes a lock.
 */
#include "pc/memory.h"

#include <cstring>
#include <vector>

#include "pc/device.h"
#include "pc/pc.h"

namespace {

// Conventional memory handed out as DOS blocks, in paragraphs.
constexpr uint32_t kFirstParagraph = 0x1000;  // 64 KiB, above the BIOS and DOS areas
constexpr uint32_t kCrowdedFirstParagraph = 0x3F00;
constexpr uint32_t kEndParagraph = 0xA000;    // video memory begins here

struct Block {
    uint16_t segment;
    uint32_t paragraphs;
    uint16_t selector;
};

struct Memory {
    alignas(64) uint8_t bytes[kPhysicalBytes];
    std::vector<Block> blocks;  // sorted by segment
    uint16_t next_selector = 0x00A7;
    uint32_t first_paragraph = kFirstParagraph;
};

Memory memory;

bool selector_in_use(uint16_t selector) {
    for (const Block& b : memory.blocks) {
        if (b.selector == selector) return true;
    }
    return false;
}

// Selectors step by 8 as descriptor indices do; 0 is never given out.
uint16_t fresh_selector() {
    // The 16-bit step wraps from 0xFFFF to 0x0007, so a selector whose block is still held can
    // come round again and has to be skipped.
    uint16_t s = memory.next_selector;
    while (s == 0 || selector_in_use(s)) s = static_cast<uint16_t>(s + 8);
    memory.next_selector = static_cast<uint16_t>(s + 8);
    return s;
}

}  // namespace

void memory_reset(const uint8_t* font, bool crowded_low_memory) {
    memory.first_paragraph = crowded_low_memory ? kCrowdedFirstParagraph : kFirstParagraph;
    std::memset(memory.bytes, 0, sizeof memory.bytes);
    memory.blocks.clear();
    memory.next_selector = 0x00A7;
    // Copied after the clearing, which would otherwise wipe the glyphs.
    if (font) std::memcpy(memory.bytes + kRomFont8x8, font, 128 * 8);
}

uint8_t* physical_memory() { return memory.bytes; }

uint8_t* linear_pointer(uint32_t physical_address) {
    return physical_address < kPhysicalBytes ? memory.bytes + physical_address : nullptr;
}

uint8_t* video_memory() { return memory.bytes + kVideoMemory; }

bool alloc_low_memory(uint16_t paragraphs, LowMemoryBlock* out) {
    if (paragraphs == 0 || out == nullptr) return false;
    uint32_t candidate = memory.first_paragraph;
    size_t at = 0;
    for (; at < memory.blocks.size(); ++at) {
        const Block& b = memory.blocks[at];
        // With 0x20 paragraphs taken at 0x1000, a request for 0x10 would end at 0x1010, past that
        // block's start, so the candidate moves to 0x1020.
        if (candidate + paragraphs <= b.segment) break;
        candidate = b.segment + b.paragraphs;
    }
    if (candidate + paragraphs > kEndParagraph) return false;
    const Block block{static_cast<uint16_t>(candidate), paragraphs, fresh_selector()};
    // Here `at` is the first block above the chosen gap, or the end, so inserting there keeps the
    // order the walk relies on.
    memory.blocks.insert(memory.blocks.begin() + static_cast<std::ptrdiff_t>(at), block);
    out->segment = block.segment;
    out->selector = block.selector;
    return true;
}

// An unknown selector changes nothing, and a freed block's bytes keep their contents.
void free_low_memory(uint16_t selector) {
    for (size_t i = 0; i < memory.blocks.size(); ++i) {
        if (memory.blocks[i].selector == selector) {
            memory.blocks.erase(memory.blocks.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}
