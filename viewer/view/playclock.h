#pragma once
// The play clock of a recorder view and the record times of the pictures it shows.
//
// Where a picture's time comes from (ChannelTimes, one per channel, on the delivering thread):
// - A record carries the second it was recorded in. Its pictures are placed on one time line per
//   channel, in milliseconds: the record's second x 1000 plus the picture's offset.
// - MPEG pictures: their 90 kHz presentation times, counted from an anchor the channel keeps
//   (the first picture of a record, at its second), so records of one or two pictures and
//   records across a second's edge keep their spacing. A presentation time is unusable when it
//   repeats, runs backward, or lands outside the record's second (one second either side): the
//   record is then anchored anew at its own place in its second, and a picture inside it that is
//   still unusable goes after the one before it by the channel's picture interval.
// - A record's own place in its second (a JPEG record, or an MPEG record anchored anew): in live
//   view, when it came after its second began on the recorder's clock (SecondEdge: where the
//   recorder's seconds begin, from the earliest any record of the view came after its second's
//   start over the last few seconds; a camera dated whole seconds ahead of the others counts on
//   their seconds), so cameras of every kind and rate share one time line; in
//   playback the time since the channel's first record of that second, as the recording says it
//   (the sum of the delay fields between them) or, where it says nothing, as the records arrived.
//   Never before the channel's previous record, never past the second.
//
// The clock (PlayClock, on the window's thread), record milliseconds against a 64-bit wall clock
// that never wraps:
// - Starts behind the first pictures of a place (by a margin the caller gives), at their arrival.
// - Runs at the wall clock's pace.
// - Rests at the newest picture delivered rather than run past it, and starts again behind the
//   pictures that come next.
// - Stops while playback is paused and goes on from the same record time.
// - In live view it follows the source: the earliest lead of the records in each two seconds
//   (their first picture's time less the clock when they came) is kept where it was in the first
//   two seconds after the start, by bending the clock's pace by at most 3%, so a recorder clock
//   running fast or slow never moves the delay from capture to screen. A record already due when
//   it came (held up on its way) counts for nothing there. After resting it starts again as far ahead
//   as a channel's newest record came ahead of its oldest one queued, so pictures that came late
//   together (a held-up link) are passed over and the newest is shown.
// - In live view, when where the recorder's seconds begin turns out more than kEdgeLearnMs
//   earlier than first thought (the first records of a place came late in their second), the
//   pictures to come and the clock move later by as much, so the delay stays the margin.
// - Restarts at a new place (Reset, then Start).
#include <array>
#include <climits>
#include <cstdint>

namespace strandel {

// The 32-bit millisecond tick extended to 64 bits: steps between calls must stay under 24 days.
class WallClock {
public:
    int64_t Extend(uint32_t tick)
    {
        if (!started_) {
            started_ = true;
            last_ = tick;
            wall_ = tick;
        }
        wall_ += int32_t(tick - last_);
        last_ = tick;
        return wall_;
    }
    // A tick near the last one given (an arrival stamp) on the same 64-bit scale.
    int64_t Near(uint32_t tick) const { return wall_ + int32_t(tick - last_); }

private:
    bool started_ = false;
    uint32_t last_ = 0;
    int64_t wall_ = 0;
};

class PlayClock {
public:
    // How often live view looks at the leads, and how far the clock's pace may bend to follow.
    static constexpr int64_t kFollowWindowMs = 2000;
    static constexpr int64_t kFollowMaxPpm = 30000;
    static constexpr int64_t kFollowSlackMs = 10;

    bool Started() const { return started_; }
    bool Resting() const { return resting_; }
    bool Paused() const { return paused_; }
    // The clock shows recordMs at wall.
    void Start(int64_t recordMs, int64_t wall);
    void Reset();
    int64_t Now(int64_t wall) const;
    // Stands at recordMs until Start.
    void Rest(int64_t recordMs, int64_t wall);
    void Pause(int64_t wall);
    void Resume(int64_t wall);
    // Moves the clock by ms from now on; live view takes the lead it keeps anew.
    void Shift(int64_t ms, int64_t wall);
    // Live view: a record whose first picture is due at dueMs came at wall arrived.
    void NoteLead(int64_t dueMs, int64_t arrived, int64_t wall);
    int64_t PacePpm() const { return ppm_; }

private:
    bool started_ = false, resting_ = false, paused_ = false;
    int64_t recordMs_ = 0, at_ = 0;
    int64_t ppm_ = 0; // the pace's bend, parts per million
    bool leadSeen_ = false, hasBaseline_ = false;
    int64_t leadMin_ = 0, windowFrom_ = 0, baseline_ = 0;
    int64_t followFrom_ = INT64_MIN;
};

// Live view: where the recorder's seconds begin on the wall clock. Records come a little after
// they were recorded, so the earliest any record came after its second's start, over the last
// few seconds, marks the start; a recorder clock running fast or slow moves it as the seconds go,
// later by at most kRisePerSecondMs a second (records held up for a while move it no further).
class SecondEdge {
public:
    static constexpr int kSeconds = 4;
    static constexpr int64_t kEdgeLearnMs = 100;
    // How fast the start may move later: a recorder clock running up to 3% slow.
    static constexpr int64_t kRisePerSecondMs = 30;
    // A record of `second` came at wall: its place in its second, 0 to 999 ms.
    int64_t Note(int64_t second, int64_t wall);
    // The same against the edge as it stands, without noting (a channel whose clock is off).
    int64_t Within(int64_t second, int64_t wall) const;
    // How many whole seconds a record of `second` that came at wall is dated ahead of where the
    // seconds begin (0 before anything was noted, or less than a second early).
    int64_t SecondsApart(int64_t second, int64_t wall) const;
    void Reset() { *this = SecondEdge{}; }
    // Where seconds begin as last noted: wall - second x 1000.
    int64_t Edge() const { return edge_; }

private:
    bool known_ = false;
    int64_t edge_ = 0, edgeSecond_ = 0;
    std::array<int64_t, kSeconds> second_{INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN};
    std::array<int64_t, kSeconds> least_{}; // per second: the least of wall - second x 1000
};

class ChannelTimes {
public:
    // Record times (ms) of the n pictures of one record. pts: their presentation times, or null
    // for a JPEG record (one picture). recordMs: the record's place on the recording's time line
    // (the sum of the delay fields before it), or -1 when the recording gives none. arrived: when
    // it came, on the wall clock. within: the record's place in its second where that is known
    // (live view, from SecondEdge), else -1.
    void Place(int64_t second, const uint32_t *pts, int n, int64_t recordMs, int64_t arrived, int64_t *out,
               int64_t within = -1);
    void Reset() { *this = ChannelTimes{}; }
    int64_t Last() const { return last_; }
    // The pictures to come are placed ms later on the time line (live view learnt where the
    // recorder's seconds begin).
    void Move(int64_t ms) { anchorMs_ += ms; }

private:
    int64_t RecordOffset(int64_t second, int64_t recordMs, int64_t arrived, int64_t within);
    bool hasLast_ = false, hasLastPts_ = false;
    int64_t last_ = 0;
    uint32_t lastPts_ = 0;
    int64_t interval_ = 0; // between the channel's last two pictures, ms
    // The anchor of the presentation times.
    bool anchored_ = false;
    int64_t anchorMs_ = 0;
    uint32_t anchorPts_ = 0;
    // The channel's first record of its current second.
    int64_t second_ = INT64_MIN;
    int64_t secondRecordMs_ = -1, secondArrived_ = 0, offset_ = 0;
};

} // namespace strandel
