// The music: one S3M module at a time, loaded into memory, played row by row
// and tick by tick, and rendered as mono 16-bit samples at the module rate.
// These are the operations the scenes and the audio engine call.
#pragma once

#include <cstdint>

// ---- music operations (scenes) ------------------------------------------
// Each first checks that the audio system runs. When it does not,
// music_free, music_playing and music_looped return 0, the loaders return
// SoundStatus 1 and the others do nothing.

// Loads a module, paused: SoundStatus 0, 3 (cannot open), 4 (not an S3M
// file, damaged) or 2 (out of memory).
int32_t music_load(const char* path);
int32_t music_load_and_start(const char* path);
void music_start();
void music_pause();
int32_t music_free();
int32_t music_playing();
// 1 once after the song has wrapped back to its first order, then 0.
int32_t music_looped();
void music_fade_in(uint32_t ms);
void music_fade_out(uint32_t ms);

// ---- used by the audio engine -------------------------------------------
// Rate the module is rendered at (0 selects 11025).
void module_set_rate(uint32_t rate);
// Writes count samples of music (zeros when nothing plays).
void music_render(int16_t* block, uint32_t count);
// Releases the module and resets the player; the music volume returns to 127.
void music_unload();
// Called after every chunk of sample or pattern data read. Null for none.
using ModuleLoadHook = void (*)();
void set_module_load_hook(ModuleLoadHook hook);

// ---- module loading -------------------------------------------------------
// 0 chooses the player mode from the module header, 1 always classic,
// 2 always extended; other values store 0.
void set_module_mode(int32_t mode);
// Reads a module (a DOS name): 0, or AudioError 1 cannot open, 2 read error
// or truncated header, 3 not an S3M file, 4 out of memory. The previous
// module is unloaded first and the tables are empty after a failure.
int32_t load_module(const char* path);
// 2 in extended mode, 1 in classic mode.
int32_t module_mode();
