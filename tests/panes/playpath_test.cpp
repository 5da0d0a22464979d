#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "playpath_fixture.h"

using namespace strandel;
using namespace strandel::testing_playpath;

TEST(PlayPathFields, PacketFieldsAndRecordTimes)
{
    const auto p = Packet(0x1ABCDEF1u, 3, 100);
    EXPECT_TRUE(IsMpegVideoStart(p.data(), p.size()));
    EXPECT_FALSE(IsDirectStart(p.data(), p.size()));
    EXPECT_EQ(MpegPts(p.data()), 0x1ABCDEF1u);
    EXPECT_EQ(MpegFrameDelay(p.data()), 3u);
    EXPECT_EQ(MpegLength(p.data()), 100u);
    EXPECT_EQ(p.size(), 132u);
    const auto big = Packet(0, 0, 0x2FFFFF);
    EXPECT_EQ(MpegLength(big.data()), 0x2FFFFFu);

    struct Case {
        uint32_t a, b;
        int result;
    } cases[] = {{5, 5, 0}, {6, 5, 1}, {5, 6, -1}, {0, 0x7FFFFFF, 1}, {0, 0x7FFFFFE, -1}, {0x7FFFFFF0, 0x10, -1}, {0x10, 0x7FFFFFF0, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(CompareRecordTime(c.a, c.b), c.result) << c.a << " " << c.b;
    EXPECT_EQ(RingDistance(5, 2), 3);
    EXPECT_EQ(RingDistance(2, 88), 4);
}

TEST(PlayPath, RecordOfThreePacketsFillsThreeSlotsAndFastSpeedShowsTheFirst)
{
    Fixture f(2);
    f.path.SetMode(1);
    const auto rec = PlayRecord(1, {Packet(100, 2, 80), Packet(101, 2, 80), Packet(102, 2, 80)}, 10);
    EXPECT_EQ(f.path.QueueMpegFrame(rec.header, rec.data), QueueResult::Queued);
    EXPECT_EQ(f.path.Ring(0).Distance(), 3);
    EXPECT_EQ(f.path.QueuedFirstFrames(), 1);
    EXPECT_EQ(f.path.Ring(0).Front()->header.timeValue, 10u | kFrameTimeFirstMark);
    EXPECT_EQ(f.path.Ring(0).Front()->header.partSize[0], 112u);
    EXPECT_EQ(f.host.leds, (std::vector<std::pair<int, bool>>{{0, false}}));

    f.path.SetPlaySpeed(4, 0, 31); // fast: only record-first frames are shown
    f.path.Tick();
    EXPECT_EQ(f.host.decodedPts, std::vector<uint32_t>{100});
    EXPECT_TRUE(f.path.Ring(0).Empty());
    EXPECT_EQ(f.path.QueuedFirstFrames(), 0);
}

// Backward play at normal speed: the multi view waits for a record of every channel that
// delivers, so that channels play in record-time order, but never for channels that send
// nothing or have gone quiet.
TEST(PlayPath, BackwardPlayWaitsForTheChannelsThatDeliver)
{
    Fixture f(16);
    f.path.SetMode(1);
    f.path.SetPlaySpeed(0, 0, 32);
    for (int c = 1; c <= 4; ++c) {
        const auto rec = PlayRecord(c, {Packet(uint32_t(c), 0, 80)}, uint32_t(10 + c));
        f.path.QueueMpegFrame(rec.header, rec.data);
    }
    f.path.Tick();
    EXPECT_EQ(f.host.decodedPts, std::vector<uint32_t>{1}) << "then channel 1 has nothing queued";
    f.now = 100;
    f.path.Tick();
    EXPECT_EQ(f.host.decodedPts.size(), 1u);
    const auto next = PlayRecord(1, {Packet(5, 0, 80)}, 20);
    f.path.QueueMpegFrame(next.header, next.data);
    f.path.Tick();
    EXPECT_EQ(f.host.decodedPts, (std::vector<uint32_t>{1, 2}));
    f.now = kQuietChannelMs - 1;
    f.path.Tick();
    EXPECT_EQ(f.host.decodedPts, (std::vector<uint32_t>{1, 2}));
    f.now = kQuietChannelMs; // channels 2 to 4 went quiet: only channel 1 is waited for
    f.path.Tick();
    EXPECT_EQ(f.host.decodedPts, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

// Fewer channels deliver than the view has, or one channel is shown alone, and records hold
// more frames than the ring has room for beside the records the scheduler would wait for: the
// producer waiting for room never waits for ever, and every frame is shown in order.
TEST(PlayPath, ADeliveringThreadNeverWaitsForRecordsThatCannotCome)
{
    struct Case {
        int channels, shown, channel, frames;
    } cases[] = {{16, 0, 5, 8}, {16, 0, 1, 30}, {4, 2, 2, 30}, {1, 0, 1, 45}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.frames << " frames a record");
        FakeHost host;
        PlayPath *self = nullptr;
        std::atomic<bool> stop{false};
        uint32_t now = 0;
        int slept = 0;
        // Each pause of the producer lets time pass and the scheduler take what it may.
        PlayPath path{host, {[&] { return now; }, [&](int ms) {
                                 slept += ms;
                                 now += uint32_t(ms);
                                 if (slept > 20000)
                                     stop = true; // a wait for ever: the frames are lost
                                 self->Tick();
                             }}};
        self = &path;
        path.SetStopFlag(&stop);
        path.SetFormat(c.channels, 0, false);
        path.SetCurrentChannel(c.shown);
        path.SetConnected(true);
        const int records = 12;
        uint32_t pts = 0;
        for (int r = 0; r < records; ++r) {
            TestRecord rec = Record(c.channel, {}, uint32_t(10 + r));
            for (int i = 0; i < c.frames; ++i) {
                const auto p = Packet(pts++, 0, 80);
                rec.data.insert(rec.data.end(), p.begin(), p.end());
            }
            rec.header.partSize[0] = uint32_t(rec.data.size());
            path.QueueMpegFrame(rec.header, rec.data);
            path.Tick();
            now += 10;
        }
        EXPECT_FALSE(stop);
        now += kQuietChannelMs + kPlayClockMarginMs; // the channel stopped sending: the last records are due too
        for (int i = 0; i < 100 && host.allPts.size() < pts; ++i)
            path.Tick();
        ASSERT_EQ(host.allPts.size(), size_t(pts));
        for (uint32_t i = 0; i < pts; ++i)
            ASSERT_EQ(host.allPts[i], i);
    }
}

TEST(PlayPath, EarliestTimeThenSmallerPtsThenHigherChannel)
{
    Fixture f(4);
    f.path.SetMode(1);
    f.path.SetPlaySpeed(4, 0, 31); // no waiting for a full set
    const struct {
        int channel;
        uint32_t time, pts;
    } records[] = {{1, 20, 1}, {2, 10, 9}, {3, 10, 5}, {4, 10, 5}};
    for (const auto &r : records) {
        const auto rec = PlayRecord(r.channel, {Packet(r.pts, 0, 80)}, r.time);
        f.path.QueueMpegFrame(rec.header, rec.data);
    }
    f.path.Tick();
    EXPECT_EQ(f.host.decodedRings, (std::vector<int>{3, 2, 1, 0}));

    // Record times wrap: 0x10 after 0x7FFFFFF0.
    Fixture w(2);
    w.path.SetMode(1);
    w.path.SetPlaySpeed(4, 0, 31);
    const auto later = PlayRecord(1, {Packet(1, 0, 80)}, 0x10), earlier = PlayRecord(2, {Packet(1, 0, 80)}, 0x7FFFFFF0);
    w.path.QueueMpegFrame(later.header, later.data);
    w.path.QueueMpegFrame(earlier.header, earlier.data);
    w.path.Tick();
    EXPECT_EQ(w.host.decodedRings, (std::vector<int>{1, 0}));
}

// Slow play keeps the rule of the frame delay.
TEST(PlayPath, OneChannelShownIsPacedByItsFrameDelay)
{
    Fixture f(4, /*ntsc*/ true);
    f.path.SetMode(1);
    f.path.SetPlaySpeed(0, 2, 31);
    f.path.SetCurrentChannel(1);
    // Another channel's ring-path record is not queued.
    const auto other = PlayRecord(2, {Packet(1, 3, 80)}, 1);
    f.path.QueueMpegFrame(other.header, other.data);
    EXPECT_TRUE(f.path.Ring(1).Empty());
    for (uint32_t i = 0; i < 4; ++i) {
        const auto rec = PlayRecord(1, {Packet(i, 3, 80)}, 10 + i);
        f.path.QueueMpegFrame(rec.header, rec.data);
    }
    f.now = 1000;
    f.path.Tick();
    EXPECT_EQ(f.host.decodedPts, std::vector<uint32_t>{0});
    EXPECT_EQ(f.path.Delay(0), 3);
    f.now = 1049; // 3 x 1000 / 60 = 50 ms not yet over
    f.path.Tick();
    EXPECT_EQ(f.host.decodedPts.size(), 1u);
    f.now = 1050;
    f.path.Tick();
    EXPECT_EQ(f.host.decodedPts, (std::vector<uint32_t>{0, 1}));
}

TEST(PlayPath, AbsentChannelsAreBlankedWithEveryShownFrame)
{
    Fixture f(4);
    f.path.SetMode(1);
    f.path.SetPlaySpeed(4, 0, 31);
    auto rec = PlayRecord(1, {Packet(1, 0, 80)}, 10);
    rec.header.playMask = 0b0101;
    f.path.QueueMpegFrame(rec.header, rec.data);
    f.path.Tick();
    EXPECT_EQ(f.host.blanked, (std::vector<int>{1, 3}));
}

TEST(PlayPath, DroppedWhenTheModeDiffers)
{
    Fixture f(4);
    auto rec = Record(1, {Packet(1, 0, 80)}, 10);
    rec.header.kind = 1;
    EXPECT_EQ(f.path.QueueMpegFrame(rec.header, rec.data), QueueResult::Dropped);
    EXPECT_TRUE(f.host.leds.empty());
    EXPECT_TRUE(f.path.Ring(0).Empty());
}

TEST(PlayPath, DirectPathShowsAtOnce)
{
    // A 16-channel model-1 recorder in live mode: every record is shown directly.
    Fixture f(16, false, 1);
    const auto rec = Record(3, {Packet(7, 0, 80), Packet(8, 0, 80)}, 10);
    EXPECT_EQ(f.path.QueueMpegFrame(rec.header, rec.data), QueueResult::Shown);
    EXPECT_TRUE(f.path.Ring(2).Empty());
    EXPECT_EQ(f.host.decodedPts, std::vector<uint32_t>{7}); // the first frame only
    EXPECT_EQ(f.host.captions, 1);
    EXPECT_EQ(f.host.schedulerStates, std::vector<bool>{false});

    // A JPEG record there goes to the panes of both its channels.
    Fixture j(16, false, 1);
    auto jpeg = Record(5, {}, 10);
    jpeg.data.assign(200, 0xFF);
    jpeg.header.partSize[0] = 200;
    jpeg.header.channel2 = 6;
    jpeg.header.directShow = 1;
    jpeg.header.liveMask = 0xFFFF;
    EXPECT_EQ(j.path.QueueMpegFrame(jpeg.header, jpeg.data), QueueResult::Shown);
    EXPECT_EQ(j.host.jpegPanes, (std::vector<int>{4, 5}));
    EXPECT_TRUE(j.host.blanked.empty());
}

TEST(PlayPath, BadPacketsEndTheWalk)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> data;
        int queued;
    };
    auto bad = Packet(3, 0, 80);
    bad[3] = 0xC0; // not a video stream
    auto tooLong = Packet(4, 0, 80);
    tooLong[26] = 0xFF; // longer than the record
    std::vector<Case> cases = {
        {"bad second start code", Join({Packet(1, 0, 80), bad, Packet(5, 0, 80)}), 1},
        {"length beyond the record", Join({Packet(1, 0, 80), tooLong}), 1},
        {"short lengths are skipped, the walk goes on", Join({Packet(1, 0, 20), Packet(2, 0, 80)}), 1},
        {"a header cut short", std::vector<uint8_t>{0, 0, 1, 0xE0, 0, 0}, 0},
        {"a JPEG on the ring path", std::vector<uint8_t>(300, 0xFF), 0},
    };
    for (const Case &c : cases) {
        Fixture g(2);
        auto rec = Record(1, {}, 10);
        rec.data = c.data;
        rec.header.partSize[0] = uint32_t(c.data.size());
        g.path.QueueMpegFrame(rec.header, rec.data);
        EXPECT_EQ(g.path.Ring(0).Distance(), c.queued) << c.name;
    }
}

TEST(PlayPath, SwitchFlushesBlanksAndPauses)
{
    Fixture f(4);
    const auto rec = Record(1, {Packet(1, 0, 80), Packet(2, 0, 80)}, 10);
    f.path.QueueMpegFrame(rec.header, rec.data);
    f.path.RequestFlush(1);
    const auto next = Record(2, {Packet(3, 0, 80)}, 11);
    f.path.QueueMpegFrame(next.header, next.data);
    EXPECT_TRUE(f.path.Ring(0).Empty());
    EXPECT_EQ(f.path.Ring(1).Distance(), 1);
    EXPECT_EQ(f.path.QueuedFirstFrames(), 1);
    EXPECT_EQ(f.host.blanked.size(), 16u);
    EXPECT_EQ(f.slept, 500);
}

TEST(PlayPath, AStoppedLinkNeverWaitsForAFullRing)
{
    Fixture f(1);
    f.path.SetConnected(false); // nothing drains the ring here
    // The ring and its spill both full.
    const int most = kPlayRingSlots - 1 + kPlaySpillFrames;
    for (int i = 0; i < most; ++i) {
        const auto rec = Record(1, {Packet(uint32_t(i), 0, 80)}, 10);
        f.path.QueueMpegFrame(rec.header, rec.data);
    }
    ASSERT_TRUE(f.path.Ring(0).Full());
    ASSERT_EQ(f.path.Ring(0).Distance(), most);
    EXPECT_TRUE(f.path.IsPlayBufferHigh());
    f.path.SetConnected(true);
    std::atomic<bool> stop{true};
    f.path.SetStopFlag(&stop);
    const auto more = Record(1, {Packet(99, 0, 80)}, 11);
    f.path.QueueMpegFrame(more.header, more.data);
    EXPECT_EQ(f.slept, 0);
    EXPECT_EQ(f.path.Ring(0).Distance(), most);
}

// A group of pictures is never cut: a picture lost inside it smears the channel up to the next
// intra picture.
TEST(PlayPath, EveryFrameOfALongRecordKeepsItsPlace)
{
    FakeHost host;
    PlayPath *self = nullptr;
    int slept = 0;
    uint32_t now = 0;
    // Each pause of the producer lets time pass and the scheduler take what it may.
    PlayPath path{host, {[&] { return now; }, [&](int ms) {
                             slept += ms;
                             now += uint32_t(ms);
                             ASSERT_LT(slept, 100000);
                             self->Tick();
                         }}};
    self = &path;
    path.SetFormat(1, 0, false);
    path.SetConnected(true);
    path.SetMode(0);
    uint32_t pts = 0;
    auto record = [&](int frames, uint32_t time) {
        TestRecord r = Record(1, {}, time);
        for (int i = 0; i < frames; ++i) {
            const auto p = Packet(pts++, 0, 80);
            r.data.insert(r.data.end(), p.begin(), p.end());
        }
        r.header.partSize[0] = uint32_t(r.data.size());
        return r;
    };
    // A group past the ring goes into its spill at once; one past the spill's bound waits.
    const int most = kPlayRingSlots - 1 + kPlaySpillFrames;
    for (int room : {kPlaySpillFrames, 2}) {
        SCOPED_TRACE(room);
        slept = 0;
        host.allPts.clear();
        pts = 0;
        for (int left = most - room; left > 0; left -= std::min(left, 29)) {
            const TestRecord r = record(std::min(left, 29), 10);
            path.QueueMpegFrame(r.header, r.data);
        }
        ASSERT_EQ(path.Ring(0).Distance(), most - room);
        ASSERT_TRUE(host.allPts.empty());
        const TestRecord group = record(12, 20); // one group of pictures
        path.QueueMpegFrame(group.header, group.data);
        EXPECT_EQ(slept > 0, room < 12);
        const TestRecord next = record(1, 21);
        path.QueueMpegFrame(next.header, next.data);
        now += kPlayClockMarginMs;
        const size_t all = size_t(most - room + 12 + 1);
        for (int i = 0; i < 1000 && host.allPts.size() < all; ++i, ++now)
            path.Tick();
        ASSERT_EQ(host.allPts.size(), all);
        for (size_t i = 0; i < all; ++i)
            EXPECT_EQ(host.allPts[i], uint32_t(i));
    }
}

// Recordings as the local player and the simulator deliver them: each second eight JPEG
// channels and eight MPEG channels of four pictures a quarter second apart. The local player
// hands the records over 60 ms apart; the simulator sends the MPEG records 0.9 s after the JPEG
// ones; live, where it sends them in step and the JPEG pictures wait for the clock too; and
// channels whose presentation clocks start at unrelated values. Every MPEG channel is handed its pictures a quarter second apart, the MPEG channels
// show the same record time, and every JPEG channel is within its second of them.
TEST(PlayPath, EveryChannelPlaysAtItsRecordedPaceInStepWithTheOthers)
{
    struct Case {
        const char *name;
        uint8_t mode;
        bool jpeg;
        uint32_t jpegAt, jpegStep, mpegAt, mpegStep; // arrival within the second
        uint32_t ptsBase;                             // channel c's clock starts at c x this
    } cases[] = {
        {"local player", 1, true, 0, 60, 480, 60, 0},
        {"simulator playback", 1, true, 0, 10, 900, 10, 0},
        {"simulator live", 0, true, 0, 10, 80, 10, 0},
        {"unrelated clocks", 1, true, 0, 60, 480, 60, 7654321},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(16);
        f.path.SetMode(c.mode);
        f.path.SetPlaySpeed(1, 1, 31);
        auto base = [&](int ch) { return uint32_t(ch) * c.ptsBase; };
        std::array<int64_t, 16> shown;
        shown.fill(-1);
        std::array<std::vector<uint32_t>, 16> showAt;
        size_t jpegSeen = 0, mpegSeen = 0;
        const int64_t first = RecordSecond(RecorderTime{20, 26, 1, 1, 12, 0, 0});
        int64_t widest = 0, jpegFarthest = 0;
        auto tickUntil = [&](uint32_t wall) {
            for (; f.now < wall; f.now += 5) {
                f.path.Tick();
                for (; jpegSeen < f.host.jpegPanes.size(); ++jpegSeen)
                    shown[size_t(f.host.jpegPanes[jpegSeen])] = (f.host.jpegSeconds[jpegSeen] - first) * 1000;
                for (; mpegSeen < f.host.decodedRings.size(); ++mpegSeen) {
                    const int ring = f.host.decodedRings[mpegSeen];
                    shown[size_t(ring)] = (f.host.decodedPts[mpegSeen] - base(ring + 1)) / 90;
                    showAt[size_t(ring)].push_back(f.now);
                }
                if (f.now < 3000)
                    continue;
                int64_t lo = INT64_MAX, hi = INT64_MIN;
                for (int ch = 8; ch < 16; ++ch) {
                    lo = std::min(lo, shown[size_t(ch)]);
                    hi = std::max(hi, shown[size_t(ch)]);
                }
                widest = std::max(widest, hi - lo);
                for (int ch = 0; ch < 8 && c.jpeg; ++ch)
                    jpegFarthest = std::max({jpegFarthest, shown[size_t(ch)] - lo, hi - shown[size_t(ch)]});
            }
        };
        for (uint32_t t = 0; t < 8; ++t) {
            struct Arrival {
                uint32_t at;
                int channel;
            };
            std::vector<Arrival> arrivals;
            for (int ch = 1; ch <= 16; ++ch) {
                if (ch <= 8 && c.jpeg)
                    arrivals.push_back({t * 1000 + c.jpegAt + uint32_t(ch - 1) * c.jpegStep, ch});
                else if (ch > 8)
                    arrivals.push_back({t * 1000 + c.mpegAt + uint32_t(ch - 9) * c.mpegStep, ch});
            }
            for (const Arrival &a : arrivals) {
                tickUntil(a.at);
                TestRecord r;
                if (a.channel <= 8) {
                    r = Record(a.channel, {}, t);
                    r.data.assign(300, 0xFF);
                    r.header.partSize[0] = 300;
                    r.header.directShow = 1;
                } else {
                    const uint32_t pts = base(a.channel) + t * 90000;
                    r = Record(a.channel, {Packet(pts, 15, 80), Packet(pts + 22500, 15, 80), Packet(pts + 45000, 15, 80),
                                           Packet(pts + 67500, 15, 80)},
                               t);
                }
                r.header.kind = c.mode;
                r.header.time = RecorderTime{20, 26, 1, 1, 12, 0, uint8_t(t)};
                f.path.QueueMpegFrame(r.header, r.data);
            }
        }
        tickUntil(9000);
        EXPECT_TRUE(f.host.hiddenPts.empty()) << "no picture came late";
        for (int ch = 8; ch < 16; ++ch) {
            const auto &at = showAt[size_t(ch)];
            ASSERT_GE(at.size(), 28u) << "channel " << ch + 1;
            for (size_t k = 1; k < at.size(); ++k)
                EXPECT_NEAR(double(at[k] - at[k - 1]), 250.0, 10.0) << "channel " << ch + 1 << " picture " << k;
        }
        if (c.mode == 1) {
            EXPECT_LE(widest, 0) << "MPEG channels apart in record time";
        } else {
            // Live records carry only their second: each is placed where in it it came, so MPEG
            // channels whose records came 10 ms apart show their pictures as far apart.
            for (size_t k = 0; k < 28; ++k) {
                uint32_t lo = UINT32_MAX, hi = 0;
                for (int ch = 8; ch < 16; ++ch) {
                    lo = std::min(lo, showAt[size_t(ch)][k]);
                    hi = std::max(hi, showAt[size_t(ch)][k]);
                }
                EXPECT_LE(hi - lo, 7 * c.mpegStep + 5) << "picture " << k;
            }
        }
        if (c.jpeg)
            EXPECT_LE(jpegFarthest, 1000) << "a JPEG channel beyond its picture interval";
    }
}

// A recorder that sends two records a second of two pictures each: each picture is due at its
// offset from the first picture of its second, a quarter second apart.
TEST(PlayPath, SeveralRecordsASecondKeepTheirPace)
{
    Fixture f(1);
    std::vector<uint32_t> at;
    for (uint32_t k = 0; k < 6; ++k) {
        for (; f.now < k * 500; f.now += 5) {
            f.path.Tick();
            at.resize(f.host.decodedPts.size(), f.now);
        }
        const uint32_t pts = 1000 + k * 45000;
        auto r = Record(1, {Packet(pts, 0, 80), Packet(pts + 22500, 0, 80)}, k);
        r.header.time = RecorderTime{20, 26, 1, 1, 12, 0, uint8_t(k / 2)};
        f.path.QueueMpegFrame(r.header, r.data);
    }
    for (; f.now < 5000; f.now += 5) {
        f.path.Tick();
        at.resize(f.host.decodedPts.size(), f.now);
    }
    ASSERT_EQ(f.host.decodedPts.size(), 12u);
    EXPECT_TRUE(f.host.hiddenPts.empty());
    for (size_t k = 1; k < at.size(); ++k)
        EXPECT_EQ(at[k] - at[k - 1], 250u) << k;
}

// Pictures that arrive after they were due: each is decoded, since the next depends on it, and
// only the newest of those due together is shown; the rest keep their pace.
TEST(PlayPath, LatePicturesAreDecodedAndOnlyTheNewestShown)
{
    Fixture f(2);
    f.path.SetMode(1);
    auto record = [&](int channel, uint32_t pts) {
        TestRecord r = Record(channel, {Packet(pts, 0, 80), Packet(pts + 22500, 0, 80), Packet(pts + 45000, 0, 80),
                                        Packet(pts + 67500, 0, 80)},
                              0);
        r.header.kind = 1;
        r.header.time = RecorderTime{20, 26, 1, 1, 12, 0, 0};
        return r;
    };
    const TestRecord early = record(1, 1000);
    f.path.QueueMpegFrame(early.header, early.data); // starts the clock behind it
    for (; f.now <= kPlayClockMarginMs + 600; f.now += 5)
        f.path.Tick();
    EXPECT_EQ(f.host.decodedPts, (std::vector<uint32_t>{1000, 23500, 46000}));
    const TestRecord late = record(2, 5000); // 600 ms into its second
    f.path.QueueMpegFrame(late.header, late.data);
    f.path.Tick();
    EXPECT_EQ(f.host.hiddenPts, (std::vector<uint32_t>{5000, 27500}));
    EXPECT_EQ(f.host.decodedPts, (std::vector<uint32_t>{1000, 23500, 46000, 50000}));
    const uint32_t lastDue = kPlayClockMarginMs + 750;
    for (; f.now < lastDue; f.now += 5) {
        f.path.Tick();
        EXPECT_EQ(f.host.decodedPts.size(), 4u);
    }
    f.now = lastDue;
    f.path.Tick();
    EXPECT_EQ(f.host.decodedPts, (std::vector<uint32_t>{1000, 23500, 46000, 50000, 68500, 72500}));
}

// A record stepped to while paused (the recorder says it plays, sends the record, and says it
// paused again) is shown at once, its pictures at their pace.
TEST(PlayPath, ARecordSteppedToWhilePausedIsShownAtOnce)
{
    Fixture f(2);
    f.path.SetMode(1);
    auto r = Record(1, {Packet(0, 0, 80), Packet(22500, 0, 80)}, 0);
    r.header.kind = 1;
    f.path.NoteStepAsked();
    f.path.QueueMpegFrame(r.header, r.data);
    f.path.Tick();
    EXPECT_TRUE(f.host.decodedPts.empty());
    f.path.SetPlaySpeed(0, 0, 31, false);
    f.path.Tick();
    EXPECT_EQ(f.host.decodedPts, std::vector<uint32_t>{0});
    f.now += 249;
    f.path.Tick();
    EXPECT_EQ(f.host.decodedPts.size(), 1u);
    f.now += 1;
    f.path.Tick();
    EXPECT_EQ(f.host.decodedPts, (std::vector<uint32_t>{0, 22500}));
}

// Pause freezes the picture at once: records still on their way when it came (in the link, or
// held by the reader's pacing) are not steps and stay unseen until play goes on or a step is asked.
TEST(PlayPath, APauseFreezesThePictureWhateverStillArrives)
{
    Fixture f(1);
    f.path.SetMode(1);
    auto record = [&](int second) {
        auto r = Record(1, {Packet(uint32_t(second) * 90000, 0, 80), Packet(uint32_t(second) * 90000 + 45000, 0, 80)},
                        uint8_t(second));
        r.header.kind = 1;
        r.header.time = RecorderTime{20, 26, 1, 1, 12, 0, uint8_t(second)};
        return r;
    };
    for (int s = 0; s < 2; ++s) {
        const TestRecord r = record(s);
        f.path.QueueMpegFrame(r.header, r.data);
    }
    for (; f.host.decodedPts.size() < 2; f.now += 5)
        f.path.Tick();
    f.path.SetPlaySpeed(0, 0, 31, false);
    f.path.Tick();
    const size_t frozen = f.host.decodedPts.size();
    for (int s = 2; s < 4; ++s) { // sent before the recorder paused
        f.now += 100;
        const TestRecord r = record(s);
        f.path.QueueMpegFrame(r.header, r.data);
        f.path.Tick();
    }
    for (const uint32_t end = f.now + 3000; f.now < end; f.now += 5)
        f.path.Tick();
    EXPECT_EQ(f.host.decodedPts.size(), frozen) << "a picture moved after the pause";
    // A step asked for: the next record that comes is shown at once.
    f.path.NoteStepAsked();
    const TestRecord step = record(4);
    f.path.QueueMpegFrame(step.header, step.data);
    f.path.Tick();
    ASSERT_GT(f.host.decodedPts.size(), frozen);
    EXPECT_EQ(f.host.decodedPts.back(), 4u * 90000);
}

// A jump back (the recorder's clock set back an hour, or the slider moved) while the rings are
// full of later frames: those are dropped unseen, the delivering thread never waits for them,
// and the new place plays from its first pictures.
TEST(PlayPath, AJumpDropsWhatWasQueuedForTheOldPlace)
{
    for (int jump : {-3600, 3600}) {
        SCOPED_TRACE(jump);
        FakeHost host;
        PlayPath *self = nullptr;
        std::atomic<bool> stop{false};
        uint32_t now = 0;
        int slept = 0;
        PlayPath path{host, {[&] { return now; }, [&](int ms) {
                                 slept += ms;
                                 now += uint32_t(ms);
                                 if (slept > 20000)
                                     stop = true; // a wait for ever
                                 self->Tick();
                             }}};
        self = &path;
        path.SetStopFlag(&stop);
        path.SetFormat(2, 0, false);
        path.SetConnected(true);
        // Records of four pictures; the new place's presentation times start at 5,000,000.
        auto record = [&](int channel, int second, uint32_t pts) {
            TestRecord r = Record(channel, {Packet(pts, 0, 80), Packet(pts + 22500, 0, 80), Packet(pts + 45000, 0, 80),
                                            Packet(pts + 67500, 0, 80)},
                                  0);
            const int s = 12 * 3600 + second;
            r.header.time = RecorderTime{20, 26, 1, 1, uint8_t(s / 3600), uint8_t(s / 60 % 60), uint8_t(s % 60)};
            return r;
        };
        for (int k = 0; k < 6; ++k) { // 3 x channel count records: the next record's frames wait
            const TestRecord r = record(1 + k % 2, k / 2, uint32_t(k) * 90000);
            ASSERT_EQ(path.QueueMpegFrame(r.header, r.data), QueueResult::Queued);
        }
        ASSERT_EQ(slept, 0);
        const size_t before = host.decodedPts.size();
        // The second channel's record agrees with the first: a new place.
        for (int channel : {1, 2}) {
            const TestRecord jumped = record(channel, jump, 5000000);
            path.QueueMpegFrame(jumped.header, jumped.data);
        }
        EXPECT_FALSE(stop) << "the delivering thread waited for ever";
        path.Tick(); // the old place's frames go at the scheduler's next look
        EXPECT_EQ(path.Ring(0).Distance(), 4);
        EXPECT_EQ(path.Ring(1).Distance(), 4);
        for (int i = 0; i < 1000 && host.decodedPts.size() < before + 8; ++i, now += 5)
            path.Tick();
        const std::vector<uint32_t> after(host.decodedPts.begin() + std::ptrdiff_t(before), host.decodedPts.end());
        EXPECT_EQ(after, (std::vector<uint32_t>{5000000, 5000000, 5022500, 5022500, 5045000, 5045000, 5067500, 5067500}));
    }
}


// A recorder's playback read on a reader thread: each record's pause is kept against the
// recording's own time line, so what each record costs and each sleep's overshoot do not add up
// into a slower play (at sixty records a second that halved the pictures painted).
TEST(PlayPath, ReaderThreadPausesKeepTheRecordingsPace)
{
    FakeHost host;
    std::atomic<uint32_t> now{1000};
    std::atomic<bool> stop{false};
    PlayPath path{host, {[&] { return now.load(); }, [&](int ms) {
                             now += uint32_t(ms) + 4;
                             if (now > 100000)
                                 stop = true; // a reader that waits for ever ends the test, not CI
                         }}};
    path.SetStopFlag(&stop);
    path.SetFormat(16, 0, false);
    path.SetConnected(true);
    path.SetMode(1);
    const int records = 40; // fewer than the rings hold before the reader waits for the scheduler
    const uint32_t start = now;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (int i = 0; i < records; ++i) {
            TestRecord r = Record(1 + i % 16, {Packet(uint32_t(i / 16), 0, 80)}, 10 + uint32_t(i / 50));
            r.header.kind = 1;
            r.header.delay = 2; // 20 ms to the next record
            path.QueueMpegFrame(r.header, r.data);
            now += 3; // what taking a record costs
        }
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    reader.join();
    const uint32_t took = now - start;
    EXPECT_GE(took, uint32_t(records * 20));
    EXPECT_LE(took, uint32_t(records * 20 + 20)) << "the pauses added up to more than the recording's time";
}
