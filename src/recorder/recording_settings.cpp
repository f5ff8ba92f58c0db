/*
 * Holds the host's choices in independent process-wide atomics, so one thread may set them while
 * another reads; recorder_start copies the job count and progress choice, so later changes to
 * these wait for the next recording.
 */
#include "recorder/recording_settings.h"

#include <atomic>

namespace {

std::atomic<uint32_t> jobs_setting{1};
std::atomic<bool> progress_line{false};
std::atomic<RecordedPictureFilter> picture_filter{nullptr};

}  // namespace

void set_recording_jobs(uint32_t jobs) {
    jobs_setting = jobs == 0 ? 1 : jobs < kMaxRecordingJobs ? jobs : kMaxRecordingJobs;
}

uint32_t recording_jobs() { return jobs_setting; }

void set_recorded_picture_filter(RecordedPictureFilter filter) { picture_filter = filter; }

RecordedPictureFilter recorded_picture_filter() { return picture_filter; }

void set_progress_line_wanted(bool wanted) { progress_line = wanted; }

bool progress_line_wanted() { return progress_line; }
