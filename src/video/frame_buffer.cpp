// The frame buffer and its presentation: one copy to video memory per frame,
// right after the tick counted at the start of the retrace.
#include "video/frame_buffer.h"

#include <cstdlib>
#include <cstring>

#include "clock/frame_clock.h"
#include "pc/pc.h"
#include "video/present_stats.h"

// Holds the zero-filled 64,000-byte picture that present_frame copies to video memory.
// alloc_frame_buffer has to succeed before the first present_frame, which uses the pointer
// unchecked; calling it again keeps the existing buffer and its contents.
uint8_t* frame_buffer = nullptr;

namespace {

struct Presentation {
    PresentHook pre_present = nullptr;
    PresentHook post_present = nullptr;
    uint32_t frames_presented = 0;
};

Presentation presentation;

}  // namespace

bool alloc_frame_buffer() {
    if (frame_buffer) return true;
    frame_buffer = static_cast<uint8_t*>(std::calloc(kFrameBytes, 1));
    return frame_buffer != nullptr;
}

void free_frame_buffer() {
    std::free(frame_buffer);
    frame_buffer = nullptr;
}

void present_frame() {
    if (clock_locked()) {
        // The hook runs before current_tick is read, so a tick that passes during the hook is not
        // taken for the one awaited.
        if (presentation.pre_present) presentation.pre_present();
        wait_tick_change(current_tick());
    }
    std::memcpy(video_memory(), frame_buffer, kFrameBytes);
    ++presentation.frames_presented;
    if (presentation.post_present) presentation.post_present();
}

void set_pre_present_hook(PresentHook hook) { presentation.pre_present = hook; }
void set_present_hook(PresentHook hook) { presentation.post_present = hook; }

uint32_t frames_presented() { return presentation.frames_presented; }

void hide_cursor() { bios_set_cursor_shape(0x1400); }
void show_cursor() { bios_set_cursor_shape(0x0607); }
