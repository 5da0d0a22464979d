#include "viewer/view/playclock.h"

#include <algorithm>

namespace strandel {

// ---- PlayClock

void PlayClock::Start(int64_t recordMs, int64_t wall)
{
    started_ = true;
    resting_ = false;
    recordMs_ = recordMs;
    at_ = wall;
    ppm_ = 0;
    leadSeen_ = hasBaseline_ = false;
    followFrom_ = wall + 1; // the records there were decided the start, not the pace
}

void PlayClock::Reset() { *this = PlayClock{}; }

int64_t PlayClock::Now(int64_t wall) const
{
    if (!started_ || resting_ || paused_)
        return recordMs_;
    const int64_t ran = wall - at_;
    return recordMs_ + ran + ran * ppm_ / 1000000;
}

void PlayClock::Rest(int64_t recordMs, int64_t wall)
{
    recordMs_ = recordMs;
    at_ = wall;
    resting_ = true;
}

void PlayClock::Pause(int64_t wall)
{
    if (paused_)
        return;
    recordMs_ = Now(wall);
    at_ = wall;
    paused_ = true;
}

void PlayClock::Resume(int64_t wall)
{
    if (!paused_)
        return;
    paused_ = false;
    at_ = wall;
}

void PlayClock::Shift(int64_t ms, int64_t wall)
{
    recordMs_ = Now(wall) + ms;
    at_ = wall;
    leadSeen_ = hasBaseline_ = false;
    followFrom_ = wall;
}

void PlayClock::NoteLead(int64_t dueMs, int64_t arrived, int64_t wall)
{
    // Records that came before a start or shift were placed for the clock before it.
    if (!started_ || resting_ || paused_ || arrived < followFrom_)
        return;
    // The clock as it stood when the record came.
    const int64_t ran = wall - arrived;
    const int64_t lead = dueMs - (Now(wall) - ran - ran * ppm_ / 1000000);
    // A record late already when it came was held up on its way: that says nothing of the pace.
    if (lead < 0)
        return;
    if (!leadSeen_) {
        leadSeen_ = true;
        leadMin_ = lead;
        windowFrom_ = wall;
        return;
    }
    leadMin_ = std::min(leadMin_, lead);
    if (wall - windowFrom_ < kFollowWindowMs)
        return;
    leadSeen_ = false;
    // The record that came latest in the window sets the pace.
    if (!hasBaseline_) {
        hasBaseline_ = true;
        baseline_ = leadMin_;
        return;
    }
    const int64_t error = leadMin_ - baseline_;
    recordMs_ = Now(wall);
    at_ = wall;
    // Made up over the next window.
    ppm_ = error > kFollowSlackMs || error < -kFollowSlackMs
               ? std::clamp(error * 1000000 / kFollowWindowMs, -kFollowMaxPpm, kFollowMaxPpm)
               : 0;
}

// ---- SecondEdge

int64_t SecondEdge::Note(int64_t second, int64_t wall)
{
    const int64_t lead = wall - second * 1000;
    const size_t b = size_t(((second % kSeconds) + kSeconds) % kSeconds);
    if (second_[b] != second) {
        second_[b] = second;
        least_[b] = lead;
    } else {
        least_[b] = std::min(least_[b], lead);
    }
    int64_t least = lead;
    for (size_t k = 0; k < size_t(kSeconds); ++k)
        if (second_[k] != INT64_MIN && second_[k] <= second && second_[k] > second - kSeconds)
            least = std::min(least, least_[k]);
    if (!known_ || least < edge_) {
        edge_ = least;
        edgeSecond_ = second;
        known_ = true;
    } else if (second > edgeSecond_) {
        // Records that came late for a while (a busy link or machine) are no later seconds.
        edge_ = std::min(least, edge_ + kRisePerSecondMs * (second - edgeSecond_));
        edgeSecond_ = second;
    }
    return std::clamp<int64_t>(lead - edge_, 0, 999);
}

int64_t SecondEdge::SecondsApart(int64_t second, int64_t wall) const
{
    // A record comes late in its second, never early: one more than a second before where the
    // seconds begin is dated ahead (while the start is learnt it may seem up to a second early).
    const int64_t early = known_ ? edge_ - (wall - second * 1000) : 0;
    return early > 1000 ? (early + 999) / 1000 : 0;
}

int64_t SecondEdge::Within(int64_t second, int64_t wall) const
{
    return std::clamp<int64_t>(wall - second * 1000 - edge_, 0, 999);
}

// ---- ChannelTimes

int64_t ChannelTimes::RecordOffset(int64_t second, int64_t recordMs, int64_t arrived, int64_t within)
{
    if (second != second_) {
        second_ = second;
        secondRecordMs_ = recordMs;
        secondArrived_ = arrived;
        offset_ = std::max<int64_t>(within, 0);
        return offset_;
    }
    int64_t spacing = within >= 0 ? within
                      : recordMs >= 0 && secondRecordMs_ >= 0 && recordMs > secondRecordMs_
                          ? recordMs - secondRecordMs_
                          : arrived - secondArrived_;
    if (spacing <= offset_)
        spacing = offset_ + std::max<int64_t>(interval_, 1);
    offset_ = std::min<int64_t>(spacing, 999);
    return offset_;
}

void ChannelTimes::Place(int64_t second, const uint32_t *pts, int n, int64_t recordMs, int64_t arrived, int64_t *out,
                         int64_t within)
{
    if (n <= 0)
        return;
    const int64_t start = second * 1000;
    const int64_t recordOffset = RecordOffset(second, recordMs, arrived, within);
    // Presentation times run on: one that repeats or goes back is unusable.
    auto usable = [&](int64_t t, bool hasBefore, int64_t before, uint32_t p, bool hasPts, uint32_t beforePts) {
        return t >= start - 1000 && t < start + 2000 && (!hasBefore || t >= before) &&
               (!hasPts || int32_t(p - beforePts) > 0);
    };
    int64_t step = 0;
    for (int k = 0; k < n; ++k) {
        const bool hasBefore = k > 0 || hasLast_;
        const int64_t before = k > 0 ? out[k - 1] : last_;
        int64_t t = 0;
        bool ok = false;
        if (pts && anchored_) {
            t = anchorMs_ + int64_t(int32_t(pts[k] - anchorPts_)) / 90;
            const bool hasPts = k > 0 || hasLastPts_;
            ok = usable(t, hasBefore, before, pts[k], hasPts, k > 0 ? pts[k - 1] : lastPts_);
        }
        if (!ok && k == 0) {
            // Anchored anew at the record's own place in its second, after the picture before.
            t = start + recordOffset;
            if (hasBefore && t <= before)
                t = before + std::max<int64_t>(interval_, 1);
            if (pts) {
                anchored_ = true;
                anchorMs_ = t;
                anchorPts_ = pts[0];
            }
        } else if (!ok) {
            if (step == 0)
                step = interval_ > 0 ? interval_ : std::max<int64_t>(1, (start + 1000 - out[0]) / n);
            t = before + step;
        } else if (hasBefore && t > before && t - before < 1000) {
            interval_ = t - before;
        }
        out[k] = t;
    }
    hasLast_ = true;
    last_ = out[n - 1];
    hasLastPts_ = pts != nullptr;
    if (pts)
        lastPts_ = pts[n - 1];
}

} // namespace strandel
