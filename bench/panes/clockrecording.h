#pragma once
// Recordings for measuring the play clock, made with the viewer's own recording writer: every
// picture carries the time it was recorded at, burned in as digits for the eye and as a row of
// black and white blocks that a measurement reads back from what a pane shows.
#include <cstdint>
#include <string>
#include <vector>

namespace strandel::bench {

// One camera: JPEG pictures one to a record, or MPEG-4 in records of perRecord pictures (a group
// that begins with an intra picture).
struct Camera {
    bool mpeg = false;
    int fps = 1;
    int perRecord = 1;
    std::string Name() const;
};

struct Plan {
    std::string name;
    bool ntsc = true;
    std::vector<Camera> cameras; // channel 1, 2, ...
    // Each channel's presentation clock starts at its own, unrelated value.
    bool unrelatedClocks = false;
    int seconds = 20;
};

// Writes the recording; MPEG-4 is encoded by Debian's ffmpeg. False with a reason.
bool WriteRecording(const Plan &plan, const std::string &path, std::string &error);

// The burned-in time: 10 ms steps from the recording's start, wrapping at 2^24 steps.
constexpr int64_t kClockStepMs = 10;
// The time burned into a picture of 0xAARRGGBB pixels (any size: the row of blocks scales with
// it), in ms from the recording's start; false where the row cannot be read.
bool ReadClock(const uint32_t *px, int width, int height, int stride, int64_t &ms);

} // namespace strandel::bench
