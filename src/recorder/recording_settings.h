// What the host decides for a recording and hands down before the show
// starts: how many encoder threads, and whether a progress line may be
// rewritten in place on standard error.
#pragma once

#include <cstdint>

constexpr uint32_t kMaxRecordingJobs = 64;
// 1 encodes on the show's thread; more start a pool. 0 restores the default
// of 1; values above kMaxRecordingJobs are cut to it.
void set_recording_jobs(uint32_t jobs);
uint32_t recording_jobs();

// A change the host makes to each recorded picture, in frame order, after
// the palette: 320 x 200 pixels 0x00RRGGBB. With one set, the show's thread
// encodes every frame itself and converts it, even one that repeats the
// picture before. None by default.
using RecordedPictureFilter = void (*)(uint32_t* pixels);
void set_recorded_picture_filter(RecordedPictureFilter filter);
RecordedPictureFilter recorded_picture_filter();

void set_progress_line_wanted(bool wanted);
bool progress_line_wanted();
