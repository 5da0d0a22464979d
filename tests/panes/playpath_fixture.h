/*
 * Builds MPEG video packets and frame records for the picture-path tests, plus a host and a
 * fixture that drive a PlayPath. Packet writes a start code and the time, delay and length fields
 * into a buffer. Join and Record combine packets into one record whose header covers all of its
 * data. FakeHost logs every callback the path makes, so tests can check what it decoded, showed,
 * blanked or lit. Fixture gives the path a clock the test sets by hand and a sleep that only adds
 * up.
 */
#pragma once
// MPEG packets, records and a recording view for the picture-path tests.
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <utility>
#include <vector>

#include "viewer/view/playpath.h"

namespace strandel::testing_playpath {

// A video packet of L + 32 bytes with the given presentation time and frame delay.
inline std::vector<uint8_t> Packet(uint32_t pts, uint32_t delay, uint32_t length)
{
    // Filler 0x5A leaves every unwritten byte nonzero; for length 100 the buffer is 132 bytes.
    std::vector<uint8_t> p(length + kPesFrameOverhead, 0x5A);
    p[0] = 0, p[1] = 0, p[2] = 1, p[3] = 0xE0;
    // Presentation time is split into 2, 15 and 15 bits, each group followed by a marker bit of 1;
    // bits above 31 are always zero here.
    p[9] = uint8_t(((pts >> 30) & 3) << 1 | 1);
    p[10] = uint8_t(pts >> 22);
    p[11] = uint8_t(((pts >> 15) & 0x7F) << 1 | 1);
    p[12] = uint8_t(pts >> 7);
    p[13] = uint8_t((pts & 0x7F) << 1 | 1);
    // Delay goes in as 8 high bits and 7 low bits shifted left one; delay 3 gives bytes 0 and 6.
    p[17] = uint8_t(delay >> 7);
    p[18] = uint8_t((delay & 0x7F) << 1);
    // Length is split into 7, 4, 3 and 8 bits, so up to 22 bits fit; 100 gives bytes 0, 0, 100,
    // and 0x2FFFFF still reads back whole.
    p[24] = uint8_t((length >> 15) & 0x7F);
    p[25] = uint8_t(((length >> 11) & 0xF) << 4 | ((length >> 8) & 7));
    p[26] = uint8_t(length);
    return p;
}

inline std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct TestRecord {
    FrameRecordHeader header;
    std::vector<uint8_t> data;
};

// All mask bits are set so every channel counts as present, and partSize[0] spans the joined data
// so the path walks every packet.
inline TestRecord Record(int channel, std::initializer_list<std::vector<uint8_t>> packets, uint32_t time)
{
    TestRecord r;
    r.data = Join(packets);
    r.header.channel = uint8_t(channel);
    r.header.timeValue = time;
    r.header.liveMask = 0xFFFF;
    r.header.playMask = 0xFFFF;
    r.header.partSize[0] = uint32_t(r.data.size());
    return r;
}

// The same record from a playback.
inline TestRecord PlayRecord(int channel, std::initializer_list<std::vector<uint8_t>> packets, uint32_t time)
{
    TestRecord r = Record(channel, packets, time);
    r.header.kind = 1;
    return r;
}

struct FakeHost : PlayPathHost {
    std::vector<int> decodedRings;
    std::vector<uint32_t> decodedPts;
    std::vector<int> jpegPanes;
    std::vector<int64_t> jpegSeconds;
    std::vector<int> blanked;
    std::vector<std::pair<int, bool>> leds;
    std::vector<bool> schedulerStates;
    int captions = 0;

    void ShowJpeg(int index, const FrameRecordHeader &header, DvrRecordStream &) override
    {
        jpegPanes.push_back(index);
        jpegSeconds.push_back(RecordSecond(header.time));
    }
    std::vector<uint32_t> hiddenPts; // decoded and not shown
    std::vector<uint32_t> allPts;    // every frame decoded, shown or not
    // Every call lands in allPts; a hidden frame goes only into hiddenPts, and shown frames also
    // count as a caption. The result is always success.
    bool DecodeMpeg(int ring, const FrameRecordHeader &, const uint8_t *frame, size_t size, bool show) override
    {
        EXPECT_GE(size, kPesHeaderBytes);
        allPts.push_back(MpegPts(frame));
        if (!show) {
            hiddenPts.push_back(MpegPts(frame));
            return true;
        }
        decodedRings.push_back(ring);
        decodedPts.push_back(MpegPts(frame));
        ++captions; // the view sets the caption when it paints the picture
        return true;
    }
    void BlankChannel(int index) override { blanked.push_back(index); }
    void SetLed(int index, bool event) override { leds.push_back({index, event}); }
    // The timer as a QTimer keeps it: restarted only when off or at another interval.
    bool running = false;
    int interval = 1;
    const uint32_t *clock = nullptr;
    uint32_t startedAt = 0;
    uint64_t restarts = 0;
    // schedulerStates logs every off call but an on call only after an off or as the first entry,
    // so repeated starts appear once.
    void SetSchedulerRunning(bool on, int intervalMs) override
    {
        if (!on) {
            running = false;
        } else if (!running || interval != intervalMs) {
            running = true;
            interval = intervalMs;
            startedAt = clock ? *clock : 0;
            ++restarts;
        }
        if (!on || schedulerStates.empty() || !schedulerStates.back())
            schedulerStates.push_back(on);
    }
    void UpdateCaption(const FrameRecordHeader &) override { ++captions; }
};

// A connected view in live mode with a fake clock; sleeping only counts.
struct Fixture {
    FakeHost host;
    uint32_t now = 0;
    int slept = 0;
    std::atomic<bool> stop{false};
    // Sleeping never advances now; once 100000 ms have been slept, stop is raised so a waiting
    // producer can leave, and the assertion fails the test.
    PlayPath path{host, {[this] { return now; }, [this](int ms) {
                             slept += ms;
                             if (slept >= 100000)
                                 stop = true;
                             ASSERT_LT(slept, 100000) << "a producer waits for ever";
                         }}};
    explicit Fixture(int channels, bool ntsc = false, uint8_t model = 0)
    {
        path.SetStopFlag(&stop);
        path.SetFormat(channels, model, ntsc);
        path.SetConnected(true);
        host.clock = &now;
    }
};

} // namespace strandel::testing_playpath
