// The play clock and the picture times, and the play path driven by them on a clock the test
// controls: the test moves its clock to the next record's arrival or to when the scheduler asked
// to be woken, whichever comes first, as the window's timer would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "playpath_fixture.h"
#include "viewer/view/playclock.h"

using namespace strandel;
using namespace strandel::testing_playpath;

namespace {

// Record second s counted from a start date, months of 31 days as the record times count them.
RecorderTime TimeAt(int64_t s)
{
    const int64_t day = s / 86400, rest = s % 86400;
    return RecorderTime{20, 26, uint8_t(1 + day / 31), uint8_t(1 + day % 31), uint8_t(rest / 3600),
                        uint8_t(rest / 60 % 60), uint8_t(rest % 60)};
}

// A channel's record: n pictures of one recorder second, presentation times from picture index.
TestRecord Mpeg(int channel, int64_t second, int n, uint64_t firstPicture, uint32_t ptsStep, uint8_t kind = 0)
{
    TestRecord r = Record(channel, {}, uint32_t(second));
    for (int k = 0; k < n; ++k) {
        const auto p = Packet(uint32_t((firstPicture + uint64_t(k)) * ptsStep), 0, 80);
        r.data.insert(r.data.end(), p.begin(), p.end());
    }
    r.header.partSize[0] = uint32_t(r.data.size());
    r.header.time = TimeAt(second);
    r.header.kind = kind;
    return r;
}

// A JPEG record of channel c dated `second`, as recorders and the simulator send it: its area
// in the 00 00 01 Dx form and marked for showing at once; `marked` false leaves the mark only
// (no Dx prefix).
TestRecord Jpeg(int channel, int64_t second, uint8_t kind, bool dxForm = true)
{
    TestRecord r = Record(channel, {}, uint32_t(second));
    r.data.assign(300, 0xFF);
    if (dxForm) {
        r.data[0] = 0, r.data[1] = 0, r.data[2] = 1, r.data[3] = uint8_t(0xD0 | (channel - 1));
    }
    r.header.partSize[0] = uint32_t(r.data.size());
    r.header.jpegLength = r.header.partSize[0];
    r.header.directShow = 1;
    r.header.time = TimeAt(second);
    r.header.kind = kind;
    return r;
}

struct Painted {
    int ring;
    uint32_t pts;
    uint32_t at;
};

// Drives a fixture: records are queued at their arrival; between arrivals the scheduler runs
// when it asked to. Every picture painted is reported with the time it was painted.
struct Driver {
    Fixture &f;
    size_t seen = 0;
    uint64_t ticks = 0;
    std::vector<Painted> painted;
    bool keep = true; // keep what was painted (long runs only count)
    std::function<void(const Painted &)> onPaint;

    std::vector<uint32_t> jpegAt; // when each JPEG picture was shown
    void Collect()
    {
        for (size_t k = jpegAt.size(); k < f.host.jpegPanes.size(); ++k)
            jpegAt.push_back(f.now);
        for (; seen < f.host.decodedPts.size(); ++seen) {
            const Painted p{f.host.decodedRings[seen], f.host.decodedPts[seen], f.now};
            if (onPaint)
                onPaint(p);
            if (keep)
                painted.push_back(p);
        }
        if (!keep) {
            f.host.decodedPts.clear();
            f.host.decodedRings.clear();
            seen = 0;
        }
    }
    // Runs the scheduler until the clock reaches `until`, firing as a periodic timer does.
    uint64_t restarts = 0;
    uint32_t fire = 0;
    void RunUntil(uint32_t until)
    {
        for (;;) {
            if (!f.host.running)
                break;
            if (f.host.restarts != restarts) {
                restarts = f.host.restarts;
                fire = f.host.startedAt + uint32_t(f.host.interval);
            }
            if (int32_t(fire - until) > 0)
                break;
            f.now = fire;
            fire += uint32_t(f.host.interval);
            ++ticks;
            f.path.Tick();
            Collect();
        }
        f.now = until;
    }
    void Queue(const TestRecord &r, uint32_t at)
    {
        RunUntil(at);
        f.path.QueueMpegFrame(r.header, r.data);
        Collect();
    }
};

} // namespace

TEST(PlayClock, RunsRestsPausesAndNeverWraps)
{
    PlayClock c;
    EXPECT_FALSE(c.Started());
    c.Start(5000, 100);
    EXPECT_EQ(c.Now(350), 5250);
    c.Rest(5300, 400);
    EXPECT_EQ(c.Now(900), 5300);
    c.Start(6000, 1000);
    c.Pause(1200);
    EXPECT_EQ(c.Now(9000), 6200) << "a paused clock stands";
    c.Resume(9000);
    EXPECT_EQ(c.Now(9100), 6300) << "and goes on from where it stood";

    // The 32-bit tick wraps every 49.7 days: the wall clock runs on through 70 days.
    WallClock wall;
    uint32_t tick = 0xFFFFF000u;
    const int64_t from = wall.Extend(tick);
    c.Start(0, from);
    for (int64_t step = 0; step < 70 * 24; ++step) {
        tick += 3600000u;
        ASSERT_EQ(c.Now(wall.Extend(tick)), (step + 1) * 3600000) << "hour " << step + 1;
    }
}

// Where pictures go on a channel's time line: a table of records as recorders make them, each
// with the times its pictures must get.
TEST(PlayClock, PicturesArePlacedAtTheirRecordedTimes)
{
    struct Rec {
        int64_t second;
        std::vector<uint32_t> pts; // empty: a JPEG record
        int64_t recordMs;
        int64_t arrived;
        std::vector<int64_t> want; // ms after second 100
    };
    struct Case {
        const char *name;
        std::vector<Rec> records;
    } cases[] = {
        // Six one-picture records a second, the first pushed just after the second's edge: the
        // seventh of that second's label is the next second's first and keeps its spacing.
        {"one picture a record across a second's edge",
         {{100, {0}, -1, 0, {0}},
          {100, {15000}, -1, 167, {166}},
          {100, {30000}, -1, 333, {333}},
          {100, {45000}, -1, 500, {500}},
          {100, {60000}, -1, 667, {666}},
          {100, {75000}, -1, 833, {833}},
          {100, {90000}, -1, 1000, {1000}},
          {101, {105000}, -1, 1167, {1166}}}},
        {"two records of two pictures a second",
         {{100, {0, 22500}, -1, 0, {0, 250}}, {100, {45000, 67500}, -1, 500, {500, 750}},
          {101, {90000, 112500}, -1, 1000, {1000, 1250}}}},
        // JPEG records carry only their second: spaced as the delay fields say, else as they came.
        {"JPEG, four a second, by the delay fields",
         {{100, {}, 0, 0, {0}}, {100, {}, 250, 0, {250}}, {100, {}, 500, 0, {500}}, {100, {}, 750, 0, {750}},
          {101, {}, 1000, 0, {1000}}}},
        {"JPEG, four a second, as they came",
         {{100, {}, -1, 10, {0}}, {100, {}, -1, 260, {250}}, {100, {}, -1, 510, {500}}, {100, {}, -1, 760, {750}}}},
        // Unusable presentation times: placed by order over the record's span.
        {"presentation times that repeat",
         {{100, {500, 500, 500, 500}, -1, 0, {0, 250, 500, 750}},
          {101, {500, 500, 500, 500}, -1, 1000, {1000, 1250, 1500, 1750}}}},
        {"presentation times that run backward",
         {{100, {90000, 67500, 45000, 22500}, -1, 0, {0, 250, 500, 750}},
          {101, {0, 900000, 1800000, 2700000}, -1, 1000, {1000, 1250, 1500, 1750}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChannelTimes times;
        for (const Rec &r : c.records) {
            std::vector<int64_t> out(r.pts.empty() ? 1 : r.pts.size());
            times.Place(r.second, r.pts.empty() ? nullptr : r.pts.data(), int(out.size()), r.recordMs, r.arrived,
                        out.data());
            for (int64_t &t : out)
                t -= 100000;
            EXPECT_EQ(out, r.want);
        }
    }
}

// A recorder whose clock runs 1% fast or slow, for an hour of live view: the delay from capture
// to screen stays within half a second of what it was at the start, every picture is painted in
// turn, and the scheduler is woken about once a picture, not every few milliseconds.
TEST(PlayClock, LiveDelayHoldsForAnHourWithTheRecordersClockOff)
{
    for (double secondMs : {990.0, 1010.0}) {
        SCOPED_TRACE(testing::Message() << "a recorder second lasts " << secondMs << " ms");
        Fixture f(1);
        f.now = 0xFFFFFFFFu - 600000; // the tick wraps within the hour too
        const uint32_t start = f.now;
        Driver d{f};
        d.keep = false;
        int64_t lo = INT64_MAX, hi = INT64_MIN, count = 0;
        uint32_t next = 0;
        bool inOrder = true;
        d.onPaint = [&](const Painted &p) {
            const uint32_t picture = p.pts / 22500;
            inOrder = inOrder && picture == next;
            next = picture + 1;
            // Captured at its place in its recorder second.
            const int64_t captured = std::llround(picture / 4.0 * secondMs);
            const int64_t delay = int64_t(uint32_t(p.at - start)) - captured;
            if (picture >= 40) {
                lo = std::min(lo, delay);
                hi = std::max(hi, delay);
            }
            ++count;
        };
        const int seconds = 3600;
        for (int s = 0; s < seconds; ++s) {
            // Sent as the recorder's second ends.
            const uint32_t at = start + uint32_t(std::llround((s + 1) * secondMs)) + 5;
            d.Queue(Mpeg(1, 1000 + s, 4, uint64_t(s) * 4, 22500), at);
        }
        d.RunUntil(f.now + 3000);
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(count, 4 * seconds);
        EXPECT_TRUE(f.host.hiddenPts.empty());
        EXPECT_LE(hi - lo, 500) << "delay from " << lo << " to " << hi << " ms";
        EXPECT_LT(d.ticks, uint64_t(3 * 4 * seconds)) << "the timer woke more than it needed";
        EXPECT_EQ(f.slept, 0) << "the delivering thread waited for room";
    }
}

// Thirty days of live view without a restart (the 32-bit millisecond clock's half, 24.9 days,
// is long past): every picture is painted, in turn, at its pace.
TEST(PlayClock, ThirtyDaysOfLiveViewPaintEveryPicture)
{
    Fixture f(1);
    Driver d{f};
    d.keep = false;
    uint64_t count = 0, offPace = 0;
    uint32_t last = 0, lastPts = 0;
    d.onPaint = [&](const Painted &p) {
        if (count > 0 && (p.pts - lastPts != 30000 || p.at - last < 333 || p.at - last > 334))
            ++offPace;
        last = p.at;
        lastPts = p.pts;
        ++count;
    };
    const int64_t seconds = 30 * 86400;
    const uint32_t start = f.now;
    for (int64_t s = 0; s < seconds; ++s)
        d.Queue(Mpeg(1, s, 3, uint64_t(s) * 3, 30000), start + uint32_t(s * 1000 + 80));
    d.RunUntil(f.now + 3000);
    EXPECT_EQ(count, uint64_t(3 * seconds));
    EXPECT_EQ(offPace, 0u);
    EXPECT_TRUE(f.host.hiddenPts.empty());
}

// Sixteen cameras sending one picture a record at 25 a second: the records are taken as they
// come (held in the link they would come late, and the view stay behind by that for good), and
// every picture is painted in turn, at its pace, soon after it came.
TEST(PlayClock, LiveRecordsOfOnePictureAreTakenAsTheyCome)
{
    constexpr int kChannels = 16, kRate = 25, kSeconds = 10;
    Fixture f(kChannels);
    Driver d{f};
    std::map<int, std::vector<Painted>> byChannel;
    d.onPaint = [&](const Painted &p) { byChannel[p.ring].push_back(p); };
    for (int k = 0; k < kRate * kSeconds; ++k) {
        const uint32_t at = uint32_t(k * 1000 / kRate);
        for (int c = 1; c <= kChannels; ++c)
            d.Queue(Mpeg(c, 5000 + k / kRate, 1, uint64_t(k), 90000 / kRate), at);
    }
    d.RunUntil(f.now + 3000);
    EXPECT_EQ(f.slept, 0) << "the delivering thread waited for room";
    EXPECT_TRUE(f.host.hiddenPts.empty());
    for (int r = 0; r < kChannels; ++r) {
        SCOPED_TRACE(testing::Message() << "channel " << r + 1);
        const auto &v = byChannel[r];
        ASSERT_EQ(v.size(), size_t(kRate * kSeconds));
        for (size_t k = 0; k < v.size(); ++k) {
            EXPECT_EQ(v[k].pts, uint32_t(k * (90000 / kRate))) << k;
            const uint32_t came = uint32_t(k * 1000 / kRate);
            EXPECT_LE(v[k].at - came, uint32_t(kLiveClockMarginMs + 40)) << k;
        }
    }
}

namespace {

// Live records of four pictures a second from several channels, sent 10 ms apart at the start
// of each second; each channel's pictures painted, by channel.
struct LiveRun {
    Fixture f;
    Driver d{f};
    std::map<int, std::vector<Painted>> byChannel;
    explicit LiveRun(int channels) : f(channels)
    {
        d.onPaint = [this](const Painted &p) { byChannel[p.ring + 1].push_back(p); };
    }
    // The record of channel c for recorder second s; `second` is the second it is dated.
    void Send(int c, int s, int64_t second, uint32_t at)
    {
        d.Queue(Mpeg(c, second, 4, uint64_t(s) * 4, 22500), at);
    }
    // Every picture of channel c from picture `from` on, painted a quarter second apart.
    void ExpectPace(int c, size_t from, size_t pictures)
    {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        const auto &v = byChannel[c];
        ASSERT_EQ(v.size(), pictures);
        for (size_t k = from + 1; k < v.size(); ++k) {
            EXPECT_EQ(v[k].pts - v[k - 1].pts, 22500u) << k;
            EXPECT_NEAR(double(v[k].at - v[k - 1].at), 250.0, 2.0) << k;
        }
    }
};

} // namespace

// One record dated an hour off, among records of three channels: it moves no clock, no picture
// of the other channels is lost or held, and its channel goes on at its pace; its own pictures
// are decoded in turn (the next ones depend on them).
TEST(PlayClock, AStrayRecordMovesNothing)
{
    for (int64_t off : {3600, -3600}) {
        SCOPED_TRACE(off);
        LiveRun run(3);
        const int seconds = 12, stray = 6;
        for (int s = 0; s < seconds; ++s)
            for (int c = 1; c <= 3; ++c)
                run.Send(c, s, 5000 + s + (c == 2 && s == stray ? off : 0), uint32_t(s * 1000 + c * 10));
        run.d.RunUntil(run.f.now + 3000);
        run.ExpectPace(1, 0, size_t(4 * seconds));
        run.ExpectPace(3, 0, size_t(4 * seconds));
        std::vector<uint32_t> decoded(run.f.host.allPts);
        for (int k = 0; k < 4 * seconds; ++k)
            EXPECT_EQ(std::count(decoded.begin(), decoded.end(), uint32_t(k * 22500)), 3) << k;
        const auto &two = run.byChannel[2];
        for (size_t k = 1; k < two.size(); ++k) {
            EXPECT_GT(two[k].pts, two[k - 1].pts);
            if (two[k].pts / 90000 != stray && two[k - 1].pts / 90000 != stray)
                EXPECT_NEAR(double(two[k].at - two[k - 1].at), 250.0, 2.0) << k;
        }
    }
}

// A camera dated a day ahead of the others: every channel, that one too, at its own pace.
TEST(PlayClock, AChannelADayAheadIsShownAtItsPace)
{
    LiveRun run(4);
    const int seconds = 12;
    for (int s = 0; s < seconds; ++s)
        for (int c = 1; c <= 4; ++c)
            run.Send(c, s, 5000 + s + (c == 3 ? 86400 : 0), uint32_t(s * 1000 + c * 10));
    run.d.RunUntil(run.f.now + 3000);
    for (int c = 1; c <= 4; ++c)
        if (c != 3)
            run.ExpectPace(c, 0, size_t(4 * seconds));
    // Its first record waits for the second to say it is no stray.
    run.ExpectPace(3, 0, size_t(4 * seconds));
}

// Records shown at once (direct ones) between paced ones: the paced pictures keep their pace.
TEST(PlayClock, DirectRecordsLeaveThePacedPicturesTheirPace)
{
    LiveRun run(2);
    const int seconds = 8;
    for (int s = 0; s < seconds; ++s) {
        run.Send(1, s, 5000 + s, uint32_t(s * 1000 + 10));
        for (int k = 0; k < 5; ++k) {
            TestRecord direct = Mpeg(2, 5000 + s, 1, uint64_t(s * 5 + k), 18000);
            direct.header.directShow = 1; // shown as it comes
            run.d.Queue(direct, uint32_t(s * 1000 + 20 + k * 200));
        }
    }
    run.d.RunUntil(run.f.now + 3000);
    run.ExpectPace(1, 0, size_t(4 * seconds));
}

// Forward play after backward play: a new place, whose clock rests until its pictures come, also
// when their delivery stalls; every picture is shown at its pace.
TEST(PlayClock, ForwardPlayAfterBackwardPlayShowsEveryPicture)
{
    Fixture f(1);
    f.path.SetMode(1);
    Driver d{f};
    f.path.SetPlaySpeed(1, 1, 32);
    for (int s = 0; s < 5; ++s)
        d.Queue(Mpeg(1, 5100 - s, 4, uint64_t(100 - s) * 4, 22500, 1), uint32_t(s * 1000));
    d.RunUntil(6000);
    const size_t before = d.painted.size();
    f.path.SetPlaySpeed(1, 1, 31);
    for (int s = 0; s < 15; ++s) // the recorder stalls three seconds after the fourth record
        d.Queue(Mpeg(1, 5096 + s, 4, uint64_t(96 + s) * 4, 22500, 1), uint32_t(6000 + (s < 4 ? s : s + 3) * 1000));
    d.RunUntil(f.now + 3000);
    EXPECT_TRUE(f.host.hiddenPts.empty());
    ASSERT_EQ(d.painted.size() - before, 60u);
    for (size_t k = before + 1; k < d.painted.size(); ++k) {
        EXPECT_EQ(d.painted[k].pts - d.painted[k - 1].pts, 22500u) << k;
        EXPECT_GE(d.painted[k].at - d.painted[k - 1].at, 248u) << k;
    }
}

// Going live with playback frames queued: they go at once, whatever record comes next (here a
// live record shown as it comes), and none is painted in live.
TEST(PlayClock, GoingLiveDropsThePlaybackFramesAtOnce)
{
    Fixture f(2);
    f.path.SetMode(1);
    Driver d{f};
    for (int s = 0; s < 3; ++s)
        for (int c = 1; c <= 2; ++c)
            d.Queue(Mpeg(c, 5000 + s, 4, uint64_t(s) * 4, 22500, 1), uint32_t(s * 10 + c));
    ASSERT_FALSE(f.path.Ring(0).Empty());
    f.path.SetMode(0);
    EXPECT_TRUE(f.path.Ring(0).Empty());
    EXPECT_TRUE(f.path.Ring(1).Empty());
    EXPECT_EQ(f.path.QueuedFirstFrames(), 0);
    TestRecord direct = Mpeg(1, 9000, 1, 1000, 22500);
    direct.header.directShow = 1;
    d.Queue(direct, 100);
    d.RunUntil(5000);
    EXPECT_EQ(d.painted.size(), 1u);
    EXPECT_TRUE(f.host.hiddenPts.empty());
}

// Pause stops the clock: the picture freezes at once, and play goes on from it.
TEST(PlayClock, PauseFreezesAtOnceAndPlayGoesOnFromThere)
{
    Fixture f(1);
    f.path.SetMode(1);
    Driver d{f};
    for (int s = 0; s < 3; ++s)
        d.Queue(Mpeg(1, 5000 + s, 4, uint64_t(s) * 4, 22500, 1), uint32_t(s * 1000));
    d.RunUntil(kPlayClockMarginMs + 500);
    const size_t shown = d.painted.size();
    ASSERT_GE(shown, 2u);
    f.path.SetPlaySpeed(1, 1, 31, false);
    d.RunUntil(f.now + 5000);
    EXPECT_EQ(d.painted.size(), shown) << "painted while paused";
    f.path.SetPlaySpeed(1, 1, 31, true);
    d.RunUntil(f.now + 3000);
    EXPECT_TRUE(f.host.hiddenPts.empty());
    ASSERT_EQ(d.painted.size(), 12u);
    EXPECT_NEAR(double(d.painted[shown].at - d.painted[shown - 1].at), 5000 + 250.0, 2.0);
}

// A camera whose pictures are due three seconds after the others' (30 a second) has more queued
// than its ring holds: the delivering thread never waits on it, every picture of the other
// channels is painted at its pace, and none of its own is lost or late.
TEST(PlayClock, AChannelFarAheadNeverHoldsUpTheOthers)
{
    struct Case {
        const char *name;
        int perRecord; // pictures in each of the fast camera's records
        uint8_t kind;  // live or recorder playback
    } cases[] = {{"one picture a record, live", 1, 0},
                 {"thirty pictures a record, live", 30, 0},
                 {"one picture a record, playback", 1, 1},
                 {"thirty pictures a record, playback", 30, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LiveRun run(3);
        run.f.path.SetMode(c.kind);
        const int seconds = 10;
        for (int s = 0; s < seconds; ++s) {
            const uint32_t at = uint32_t(s * 1000);
            for (int ch = 2; ch <= 3; ++ch)
                run.d.Queue(Mpeg(ch, 5000 + s, 4, uint64_t(s) * 4, 22500, c.kind), at + uint32_t(ch * 10));
            for (int k = 0; k < 30; k += c.perRecord)
                run.d.Queue(Mpeg(1, 5000 + s + 3, c.perRecord, uint64_t(s * 30 + k), 3000, c.kind),
                            at + 40 + uint32_t(k * 33));
        }
        run.d.RunUntil(run.f.now + 6000);
        EXPECT_EQ(run.f.slept, 0) << "the delivering thread waited for the fast camera's ring";
        run.ExpectPace(2, 0, size_t(4 * seconds));
        run.ExpectPace(3, 0, size_t(4 * seconds));
        const auto &fast = run.byChannel[1];
        ASSERT_EQ(fast.size(), size_t(30 * seconds));
        // Once the others have ended, live view follows the fast camera's own lead (the pace
        // bends by up to 3%).
        const uint32_t othersEnd = run.byChannel[2].back().at;
        for (size_t k = 1; k < fast.size(); ++k) {
            ASSERT_EQ(fast[k].pts - fast[k - 1].pts, 3000u) << k;
            ASSERT_NEAR(double(fast[k].at - fast[k - 1].at), 100.0 / 3, fast[k].at <= othersEnd ? 1.0 : 2.5) << k;
        }
        EXPECT_TRUE(run.f.host.hiddenPts.empty());
        EXPECT_TRUE(run.f.path.Ring(0).Empty());
    }
}

// A JPEG camera and an MPEG-4 camera of one picture a record, both capturing at the same moments;
// the records come as they are captured. JPEG pictures wait for the play clock as MPEG ones do,
// in either form a JPEG record comes in, also when a fast JPEG camera keeps far more records
// queued than three a channel; each JPEG picture is painted with the MPEG picture captured with
// it, in playback and live (where records carry only their second, and the first ones may come
// 0.6 s into theirs), the clock's margin after it was taken, also after the link was held up for
// longer than live view looks back.
TEST(PlayClock, JpegAndMpegPanesAreInStep)
{
    struct Case {
        const char *name;
        uint8_t mode;
        bool dxForm;
        int fps;
        int64_t from = 600; // the first pictures are taken this far into their second
        int seconds = 6;
        int64_t stallFrom = 0, stallTo = 0; // records taken then come together at its end
    } cases[] = {
        {"playback from a searched second, the Dx form, 30 a second", 1, true, 30, 0},
        {"playback from a searched second, marked only, 30 a second", 1, false, 30, 0},
        {"live, the Dx form, 4 a second", 0, true, 4},
        {"live, marked only, 30 a second", 0, false, 30},
        {"live, a link held up for five seconds", 0, true, 8, 600, 14, 2000, 7000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(2);
        f.path.SetMode(c.mode);
        Driver d{f};
        const int pictures = c.seconds * c.fps;
        auto captured = [&](int j) { return c.from + j * 1000 / c.fps; };
        for (int j = 0; j < pictures; ++j) {
            const int64_t t = captured(j), second = 5000 + t / 1000;
            TestRecord jpeg = Jpeg(1, second, c.mode, c.dxForm);
            TestRecord mpeg = Mpeg(2, second, 1, uint64_t(j), 90000 / uint32_t(c.fps), c.mode);
            // Playback: the delay fields say when the next record comes.
            mpeg.header.delay = c.mode == 1 ? uint32_t(captured(j + 1) / 10 - t / 10) : 0;
            const int64_t at = t >= c.stallFrom && t < c.stallTo ? c.stallTo : t;
            d.Queue(jpeg, uint32_t(at));
            d.Queue(mpeg, uint32_t(at));
        }
        d.RunUntil(f.now + 3000);
        EXPECT_FALSE(f.stop) << "the delivering thread waited for room";
        // Pictures of the first second, placed before it was known where the recorder's seconds
        // begin, may be passed over; from then on every picture is painted.
        const size_t lost = c.from == 0 ? 0 : size_t(c.fps + (c.stallTo - c.stallFrom) * c.fps / 1000);
        ASSERT_GE(d.jpegAt.size() + lost, size_t(pictures));
        ASSERT_GE(d.painted.size() + lost, size_t(pictures));
        ASSERT_EQ(d.painted.back().pts, uint32_t(pictures - 1) * (90000 / uint32_t(c.fps)));
        for (int k = 1; k < 4 * c.fps; ++k) { // the last four seconds, from the end
            const int j = pictures - k;
            const uint32_t jpegAt = d.jpegAt[d.jpegAt.size() - size_t(k)];
            const Painted &mpeg = d.painted[d.painted.size() - size_t(k)];
            EXPECT_EQ(mpeg.pts, uint32_t(j) * (90000 / uint32_t(c.fps)));
            EXPECT_NEAR(double(jpegAt), double(mpeg.at), c.mode == 1 ? 10.0 : 2.0) << "picture " << j;
            // Painted the clock's margin after it was taken; after a held-up link, where the clock
            // starts again is known to a picture's spacing.
            EXPECT_NEAR(double(mpeg.at) - double(captured(j)),
                        double(c.mode == 1 ? kPlayClockMarginMs : kLiveClockMarginMs),
                        c.stallTo > 0 ? 1000.0 / c.fps : 10.0)
                << "picture " << j;
            // Playback spaces JPEG pictures by the delay fields, in 10 ms steps.
            EXPECT_NEAR(double(jpegAt - d.jpegAt[d.jpegAt.size() - size_t(k) - 1]), double(captured(j) - captured(j - 1)),
                        c.mode == 1 ? 10.0 : 2.0)
                << "picture " << j;
        }
    }
}
