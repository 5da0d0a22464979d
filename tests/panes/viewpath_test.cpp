#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <cstdlib>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include "graphics/widgets/rx32_image.h"
#include "platform/jpeg.h"
#include "tests/common/recordinglink.h"
#include "playpath_fixture.h"
#include "viewer/view/dvrch.h"
#include "viewer/view/dvrwin.h"
#include "viewer/view/dvrwinhost.h"
#include "viewer/protocol/dvrcommand.h"
#include "viewer/protocol/dvrwincore.h"

using namespace strandel;
using namespace strandel::testing_playpath;

namespace {

// The decoder stand-in records every call; the view then decodes nothing itself.
RecordingDecoderHost *StandIn(TfrmDvrWin &view)
{
    if (!dynamic_cast<RecordingDecoderHost *>(view.DecoderHost()))
        view.SetDecoderHost(std::make_unique<RecordingDecoderHost>());
    return static_cast<RecordingDecoderHost *>(view.DecoderHost());
}

// A clock the test moves; sleeping lets it run.
PlayPath::Clock TestClock(uint32_t &now)
{
    return {[&now] { return now; }, [&now](int ms) { now += uint32_t(ms); }};
}

// Serves the window's thread until done() or a generous limit (a hang guard, not a bound).
bool ServeUntil(const std::function<bool()> &done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The program's views as a stand-in: count views are open, this one among them. Installed for
// its own lifetime, the program's host back after.
struct OtherViews : DvrWinHost {
    explicit OtherViews(int count) : count_(count), program_(GetDvrWinHost()) { SetDvrWinHost(this); }
    ~OtherViews() override { SetDvrWinHost(program_); }
    bool IsSwitchingLayout() override { return false; }
    int GetDvrWinCount() const override { return count_; }
    bool AddDvrWin(TfrmDvrWin *) override { return true; }
    void RemoveDvrWin(TfrmDvrWin *) override {}
    void SetCurrentDvrWin(TfrmDvrWin *) override {}
    void SetDvrCaption(TfrmDvrWin *, const QString &) override {}
    void UpdateToolbar(TfrmDvrWin *) override {}
    void ShowPanTilt() override {}
    void ShowKeyPad() override {}
    void ShowNotice(const QString &) override {}
    void UpdateListedMac(DvrListRecord *, const uint8_t *) override {}

private:
    int count_;
    DvrWinHost *program_;
};

} // namespace

TEST(ViewPicturePath, DirectJpegRecordReachesItsPaneAndLed)
{
    TfrmDvrWin view;
    view.SetVideoFormat(16, 0x11); // model 1: every live record is shown as it comes
    view.Path().SetConnected(true);
    std::vector<uint32_t> px(720 * 240, 0xFF204060);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(JpegEncode(px.data(), 720, 240, 720, 90, jpeg));
    FrameRecordHeader h;
    h.channel = 2;
    h.event = 4;
    h.sizeCode = 1;
    h.directShow = 1;
    h.liveMask = 0x0002; // only channel 2 present: the others are blanked
    std::vector<uint8_t> part0(32 + jpeg.size(), 0);
    std::memcpy(part0.data() + 32, jpeg.data(), jpeg.size());
    h.partSize[0] = uint32_t(part0.size());
    h.jpegLength = h.partSize[0];
    EXPECT_EQ(view.QueueMpegFrame(h, part0), QueueResult::Shown);
    EXPECT_TRUE(view.Pane(1)->IsShowing());
    EXPECT_EQ(view.Pane(1)->FullBitmap().Width(), 708);
    EXPECT_EQ(view.Pane(1)->FullBitmap().Height(), 236);
    EXPECT_EQ(view.LedColour(1), 0x0000FFu);
    EXPECT_EQ(view.LedColour(0), 0x008000u);
    EXPECT_FALSE(view.tmrMpeg->isActive());
}

TEST(ViewPicturePath, RingFramesGoToTheDecoderHost)
{
    TfrmDvrWin view;
    uint32_t now = 0;
    view.Path().SetClock(TestClock(now));
    view.SetVideoFormat(4, 0x01); // NTSC
    view.Path().SetConnected(true);
    StandIn(view)->result = 80;
    view.SetSplit(0);
    for (int c = 1; c <= 4; ++c) {
        auto rec = Record(c, {Packet(uint32_t(c), 0, 80)}, 10);
        EXPECT_EQ(view.QueueMpegFrame(rec.header, rec.data), QueueResult::Queued);
    }
    EXPECT_TRUE(view.tmrMpeg->isActive());
    view.tmrMpegTimer();
    const auto &calls = StandIn(view)->calls;
    EXPECT_TRUE(calls.empty()) << "shown before the play clock reached them";
    now += kPlayClockMarginMs;
    view.tmrMpegTimer();
    ASSERT_EQ(calls.size(), 4u); // each channel on its own
    EXPECT_EQ(calls[0].length, 32 + 80); // the whole packet: its header and the frame's 80 bytes
    EXPECT_EQ(calls[0].width, 704);
    EXPECT_EQ(calls[0].height, 480);
    EXPECT_EQ(calls[0].fixedBuffer, 0);
    // A drawn picture goes to the pane of its channel.
    EXPECT_TRUE(view.Pane(calls[0].channel)->IsShowing());

    view.Path().SetConnected(false);
    view.tmrMpegTimer();
    EXPECT_FALSE(view.tmrMpeg->isActive());
}

TEST(ViewPicturePath, SixteenChannelModelOneDecodesDirectlyWithTheFixedBuffer)
{
    TfrmDvrWin view;
    StandIn(view);
    view.SetVideoFormat(16, 0x10); // model 1, PAL
    view.Path().SetConnected(true);
    auto rec = Record(5, {Packet(1, 0, 100), Packet(2, 0, 100)}, 10);
    rec.header.sizeCode = 2;
    EXPECT_EQ(view.QueueMpegFrame(rec.header, rec.data), QueueResult::Shown);
    const auto &calls = StandIn(view)->calls;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].channel, 4);
    EXPECT_EQ(calls[0].width, 352);
    EXPECT_EQ(calls[0].height, 288);
    EXPECT_EQ(calls[0].fixedBuffer, 1);
    EXPECT_FALSE(view.tmrMpeg->isActive());
}

// A decoder host whose control is missing: the view says why once and decodes nothing.
TEST(ViewPicturePath, AMissingDecoderIsReportedInTheMessagePanel)
{
    struct Missing : RecordingDecoderHost {
        QString Unavailable() const override { return "The decoder control is not registered"; }
    };
    TfrmDvrWin view;
    uint32_t now = 0;
    view.Path().SetClock(TestClock(now));
    view.SetVideoFormat(4, 0x01);
    view.Path().SetConnected(true);
    view.SetDecoderHost(std::make_unique<Missing>());
    view.SetSplit(0);
    for (int c = 1; c <= 4; ++c) {
        auto rec = Record(c, {Packet(uint32_t(c), 0, 80)}, 10);
        view.QueueMpegFrame(rec.header, rec.data);
    }
    now += kPlayClockMarginMs;
    view.tmrMpegTimer();
    EXPECT_EQ(view.pnlMsg->text(), "The decoder control is not registered");
    EXPECT_TRUE(static_cast<Missing *>(view.DecoderHost())->calls.empty());
}

// A view closed while its decoding thread finishes a channel's first picture: that picture has
// a new size, so the thread asks the window's thread to draw it, which is closing the view and
// waiting for the thread. The decoder here takes long enough for the close to begin first. The
// decode runs to its end before the host that runs it goes, and the close returns.
TEST(ViewPicturePath, ClosingWhileTheFirstPictureIsDrawnStopsTheDecodingThreadSafely)
{
    struct SlowDecoder : MpegDecoderHost {
        std::atomic<int> *state; // 1 decoding, 2 done
        bool *goneWhileDecoding;
        SlowDecoder(std::atomic<int> *s, bool *gone) : state(s), goneWhileDecoding(gone) {}
        ~SlowDecoder() override { *goneWhileDecoding = *state == 1; }
        int32_t DecodeFrame(int32_t, const uint8_t *, int32_t length, QImage *, uint8_t) override { return length; }
        // On the decoding thread the host decodes into the planar form.
        int32_t DecodeFrame(int32_t, const uint8_t *, int32_t length, PlanarPicture *, uint8_t) override
        {
            *state = 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            *state = 2;
            return length;
        }
        bool DecodesOnWorker() const override { return true; }
    };
    for (bool viaNewHost : {false, true}) {
        SCOPED_TRACE(viaNewHost ? "a new decoder host" : "the view closes");
        std::atomic<int> state{0};
        bool gone = true;
        auto view = std::make_unique<TfrmDvrWin>();
        view->SetVideoFormat(4, 0x01);
        view->SetDecoderHost(std::make_unique<SlowDecoder>(&state, &gone));
        const auto rec = Record(1, {Packet(1, 0, 80)}, 10);
        ASSERT_TRUE(view->DecodeMpeg(0, rec.header, rec.data.data(), rec.data.size()));
        while (state == 0)
            std::this_thread::yield();
        if (viaNewHost) {
            view->SetDecoderHost(std::make_unique<RecordingDecoderHost>());
            EXPECT_EQ(state, 2) << "the host went before its decode ended";
            EXPECT_FALSE(gone);
            EXPECT_TRUE(static_cast<RecordingDecoderHost *>(view->DecoderHost())->calls.empty());
        }
        view.reset();
        EXPECT_EQ(state, 2);
        EXPECT_FALSE(gone) << "the host was freed while it decoded";
    }
}

// A picture the decoding thread finishes after the view changed its mode (it blanks the panes)
// belongs to the live view that ended: it is never shown, nor does the title go back with it.
// A picture decoded after the change is.
TEST(ViewPicturePath, APictureDecodedForAnEndedModeIsNeverShown)
{
    struct GateDecoder : MpegDecoderHost {
        std::atomic<bool> *open;
        explicit GateDecoder(std::atomic<bool> *o) : open(o) {}
        int32_t DecodeFrame(int32_t, const uint8_t *, int32_t length, QImage *, uint8_t) override { return length; }
        int32_t DecodeFrame(int32_t, const uint8_t *, int32_t length, PlanarPicture *, uint8_t) override
        {
            while (!*open)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return length;
        }
        bool DecodesOnWorker() const override { return true; }
    };
    std::atomic<bool> open{false};
    TfrmDvrWin view;
    view.SetVideoFormat(16, 0x01);
    view.SetDecoderHost(std::make_unique<GateDecoder>(&open));
    auto rec = Record(9, {Packet(1, 0, 80)}, 10);
    rec.header.sizeCode = 2;
    ASSERT_TRUE(view.DecodeMpeg(8, rec.header, rec.data.data(), rec.data.size()));
    view.SetMode(1); // playback: the panes are blanked
    open = true;
    ServeUntil([&] { return view.DecodeBacklog() == 0; });
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(view.Pane(8)->IsShowing()) << "a live picture came back after the switch";

    rec.header.kind = 1;
    ASSERT_TRUE(view.DecodeMpeg(8, rec.header, rec.data.data(), rec.data.size()));
    EXPECT_TRUE(ServeUntil([&] { return view.Pane(8)->IsShowing(); }));
}

// A local player delivers on the window's thread: a new playback (a search, a play start)
// empties the rings and blanks the panes at once there, without the pause a reader thread
// takes, and a direct record beside other views does not pause it either.
TEST(ViewPicturePath, ANewPlaybackOnTheWindowsThreadNeverSleepsThere)
{
    TfrmDvrWin view;
    uint32_t now = 0;
    int slept = 0;
    view.Path().SetClock({[&now] { return now; }, [&](int ms) {
                              slept += ms;
                              now += uint32_t(ms);
                          }});
    view.SetVideoFormat(4, 0x01);
    view.Path().SetConnected(true);
    StandIn(view);
    auto live = Record(2, {Packet(1, 0, 80)}, 10);
    ASSERT_EQ(view.QueueMpegFrame(live.header, live.data), QueueResult::Queued);
    view.SetMode(1);
    auto rec = Record(1, {Packet(1, 0, 80)}, 20);
    rec.header.kind = 1;
    ASSERT_EQ(view.QueueMpegFrame(rec.header, rec.data), QueueResult::Queued);
    EXPECT_EQ(slept, 0) << "the window's thread slept for the flush";
    EXPECT_TRUE(view.Path().Ring(1).Empty()) << "the old mode's frames were kept";
    EXPECT_EQ(view.Path().Ring(0).Distance(), 1);

    // An MPEG record marked for showing at once (live JPEG records wait for the play clock).
    auto direct = Record(3, {Packet(1, 0, 80)}, 30);
    direct.header.directShow = 1;
    view.SetMode(0);
    QueueResult shown;
    {
        OtherViews views(4);
        shown = view.QueueMpegFrame(direct.header, direct.data);
    }
    EXPECT_EQ(shown, QueueResult::Shown);
    EXPECT_EQ(slept, 0) << "the window's thread slept for the other views";
}

// Sixteen views of 16-channel recorders whose live records are all shown as they come: a
// reader thread hands each record to the window's thread and takes the next at once, so it keeps
// up with its recorder (a pause per record and view left it behind by seconds a second).
TEST(ViewPicturePath, DirectRecordsBesideFifteenOtherViewsKeepUpWithTheirRecorder)
{
    TfrmDvrWin view;
    OtherViews views(16);
    std::atomic<uint32_t> now{0};
    std::atomic<int> slept{0};
    view.Path().SetClock({[&now] { return now.load(); }, [&](int ms) {
                              slept += ms;
                              now += uint32_t(ms);
                          }});
    view.SetVideoFormat(16, 0x10); // model 1: every live record is shown as it comes
    view.Path().SetConnected(true);
    const auto &calls = StandIn(view)->calls;
    constexpr int kRecords = 16 * 6; // a second of 16 cameras at 6 a second
    std::atomic<int> handed{0};
    std::thread reader([&] {
        for (int k = 0; k < kRecords; ++k) {
            const auto rec = Record(1 + k % 16, {Packet(uint32_t(k / 16 * 15000), 0, 80)}, uint32_t(10 + k / 16));
            EXPECT_EQ(view.QueueMpegFrame(rec.header, rec.data), QueueResult::Shown);
            ++handed;
        }
    });
    const bool done = ServeUntil([&] { return handed == kRecords; });
    reader.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(calls.size(), size_t(kRecords));
    EXPECT_EQ(slept, 0) << "the reader paused for the other views";
}

// Backward play at normal speed: while the multi view holds frames back (it shows a frame only
// while every delivering channel has a record queued), its scheduler does not tick every
// millisecond: the next record wakes it, and frames held when the records stop play on once the
// channels have gone quiet. The clock is the test's: nothing plays by time unless it moves.
TEST(ViewPicturePath, HeldBackFramesWaitWithoutTickingAndPlayOnWhenTheChannelsGoQuiet)
{
    TfrmDvrWin view;
    uint32_t now = 1000;
    view.Path().SetClock(TestClock(now));
    view.SetConnection(std::make_unique<RecordingLink>());
    view.Core().SendLogin("", "");
    const uint8_t answer[9] = {2, 4, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0xAB};
    view.Core().HandleLoginAnswer(answer, sizeof answer);
    view.Path().SetConnected(true);
    view.SetSplit(0);
    view.SetMode(1);
    PacketHeader status;
    status.cmd = DvrCmdPlay;
    const uint8_t back[5] = {PT_PLAY, 1, 0, 0, PlayDirBackward};
    status.length = sizeof back;
    view.Core().OnPacket(status, back);
    const auto &calls = StandIn(view)->calls;
    StandIn(view)->result = 80;
    uint32_t time = 10;
    auto deliver = [&] {
        ++time;
        for (int c = 1; c <= 4; ++c) {
            auto rec = Record(c, {Packet(time, 0, 80)}, time);
            rec.header.kind = 1;
            ASSERT_EQ(view.QueueMpegFrame(rec.header, rec.data), QueueResult::Queued);
        }
    };
    auto idle = [] {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    deliver();
    ASSERT_TRUE(ServeUntil([&] { return calls.size() >= 1; }));
    idle();
    EXPECT_EQ(calls.size(), 1u) << "three frames wait for the next round";
    ASSERT_TRUE(view.tmrMpeg->isActive());
    EXPECT_GT(view.tmrMpeg->interval(), 1) << "the scheduler ticks while nothing can change";
    deliver(); // the next round wakes the scheduler: the held frames play
    EXPECT_TRUE(ServeUntil([&] { return calls.size() >= 5; }));
    idle();
    EXPECT_EQ(calls.size(), 5u);
    now += kQuietChannelMs; // no more records: the channels go quiet and the last frames play
    EXPECT_TRUE(ServeUntil([&] { return calls.size() >= 8; }));
    EXPECT_EQ(calls.size(), 8u);
}

namespace {

// A JPEG record of one colour for a channel at a record second (12:00:ss); a direct one carries
// the 00 00 01 D0 mark that has it shown as it comes.
TestRecord JpegRecord(int channel, uint32_t colour, int second, uint8_t kind, bool direct = false)
{
    static std::map<uint32_t, std::vector<uint8_t>> encoded;
    std::vector<uint8_t> &jpeg = encoded[colour];
    if (jpeg.empty()) {
        std::vector<uint32_t> px(720 * 240, 0xFF000000u | colour);
        EXPECT_TRUE(JpegEncode(px.data(), 720, 240, 720, 90, jpeg));
    }
    TestRecord r;
    r.data.assign(32, 0);
    if (direct)
        r.data[2] = 1, r.data[3] = 0xD0;
    r.data.insert(r.data.end(), jpeg.begin(), jpeg.end());
    r.header.channel = uint8_t(channel);
    r.header.kind = kind;
    r.header.sizeCode = 1;
    r.header.directShow = 1;
    r.header.liveMask = r.header.playMask = 0xFFFF;
    r.header.partSize[0] = uint32_t(r.data.size());
    r.header.jpegLength = r.header.partSize[0];
    r.header.time = RecorderTime{20, 26, 1, 1, 12, 0, uint8_t(second)};
    return r;
}

// The colour painted at the middle of a pane, as a repaint draws it now.
uint32_t PaintedColour(TfrmDvrWin &view, int index)
{
    TfrmDvrCh *pane = view.Pane(index);
    const QImage shot = pane->imgCh->grab().toImage();
    return shot.pixel(shot.width() / 2, shot.height() / 2) & 0xFFFFFF;
}

bool Near(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 24)
            return false;
    return true;
}

} // namespace

// Going live from playback with pictures still queued: the panes are blanked once, at the
// change. The first live record of the ring path (here from a reader thread) blanks nothing
// again, so a picture live already showed stays; and no picture of the playback is painted in
// live, neither when its time comes nor on a repaint.
TEST(ViewPicturePath, EnteringLiveBlanksThePanesOnceAndPaintsNothingOfThePlayback)
{
    constexpr uint32_t kRed = 0xE02020, kBlue = 0x2020E0, kGreen = 0x20E020;
    TfrmDvrWin view;
    uint32_t now = 1000;
    view.Path().SetClock(TestClock(now));
    view.SetFrameMode(false, nullptr);
    view.SetCaptionText("gate");
    view.SetVideoFormat(4, 0x01);
    view.SetSplit(0);
    view.resize(800, 600);
    view.show();
    view.Path().SetConnected(true);
    StandIn(view)->result = 80;
    view.SetMode(1);
    auto queue = [&](const TestRecord &r) { ASSERT_EQ(view.QueueMpegFrame(r.header, r.data), QueueResult::Queued); };
    queue(JpegRecord(1, kRed, 10, 1));
    now += kPlayClockMarginMs;
    view.tmrMpegTimer();
    ASSERT_TRUE(Near(PaintedColour(view, 0), kRed)) << std::hex << PaintedColour(view, 0);
    // Playback pictures still queued when the view goes live.
    for (int s = 11; s <= 13; ++s) {
        queue(JpegRecord(1, kRed, s, 1));
        queue(JpegRecord(2, kBlue, s, 1));
    }
    ASSERT_EQ(view.GetFrame()->windowTitle().toStdString(), "gate - 2026/01/01 12:00:10");
    view.SetMode(0);
    EXPECT_FALSE(Near(PaintedColour(view, 0), kRed)) << "not blanked at the change";
    EXPECT_EQ(view.GetFrame()->windowTitle().toStdString(), "gate") << "the title kept the playback's time";

    // A live picture: it waits for the play clock as every picture does.
    const TestRecord green = JpegRecord(3, kGreen, 30, 0, true);
    ASSERT_EQ(view.QueueMpegFrame(green.header, green.data), QueueResult::Queued);
    now += kLiveClockMarginMs;
    view.tmrMpegTimer();
    ASSERT_TRUE(Near(PaintedColour(view, 2), kGreen));
    // The playback pictures' time passes.
    now += 5000;
    for (int i = 0; i < 5; ++i) {
        view.tmrMpegTimer();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The first live record of the ring path comes from a reader thread.
    std::atomic<bool> delivered{false};
    std::thread reader([&] {
        auto mpeg = Record(4, {Packet(1, 0, 80)}, 31);
        mpeg.header.time = RecorderTime{20, 26, 1, 1, 12, 0, 31};
        view.QueueMpegFrame(mpeg.header, mpeg.data);
        delivered = true;
    });
    const bool done = ServeUntil([&] { return delivered.load(); });
    reader.join();
    ASSERT_TRUE(done);
    now += 5000;
    for (int i = 0; i < 5; ++i) {
        view.tmrMpegTimer();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_TRUE(Near(PaintedColour(view, 2), kGreen)) << "the live picture was blanked again";
    EXPECT_EQ(view.GetFrame()->windowTitle().toStdString(), "gate - 2026/01/01 12:00:31") << "the live picture painted last";
    for (int pane : {0, 1}) {
        view.Pane(pane)->repaint();
        const uint32_t painted = PaintedColour(view, pane);
        EXPECT_FALSE(Near(painted, kRed) || Near(painted, kBlue)) << "pane " << pane << " painted playback";
        EXPECT_FALSE(view.Pane(pane)->IsShowing());
    }
}

// File playback: the local player hands records over seconds before their pictures are due;
// the title shows the time of the picture painted, never of a record only queued.
TEST(ViewPicturePath, TheTitleShowsTheTimeOfThePicturePainted)
{
    TfrmDvrWin view;
    uint32_t now = 1000;
    view.Path().SetClock(TestClock(now));
    view.SetFrameMode(false, nullptr);
    view.SetCaptionText("demo");
    view.SetVideoFormat(4, 0x01);
    view.SetSplit(0);
    view.Path().SetConnected(true);
    view.SetMode(1);
    int painted = -1;
    for (int pane = 0; pane < 2; ++pane)
        view.Pane(pane)->OnShown = [&](const FrameRecordHeader &h) { painted = std::max(painted, int(h.time.second)); };
    auto title = [&] { return view.GetFrame()->windowTitle(); };
    const QString before = title();
    // Four seconds of two cameras, four pictures a second, handed over at once.
    for (int s = 10; s < 14; ++s)
        for (int k = 0; k < 4; ++k)
            for (int c = 1; c <= 2; ++c) {
                TestRecord r = JpegRecord(c, c == 1 ? 0xE02020 : 0x2020E0, s, 1);
                r.header.delay = c == 2 ? 25 : 0; // a quarter second to the next pair
                ASSERT_EQ(view.QueueMpegFrame(r.header, r.data), QueueResult::Queued);
            }
    EXPECT_EQ(title().toStdString(), before.toStdString()) << "the title moved before anything was painted";
    int checks = 0;
    for (int step = 0; step < 80; ++step) {
        now += 100;
        view.tmrMpegTimer();
        if (painted < 0)
            continue;
        EXPECT_EQ(title().right(2).toInt(), painted) << title().toStdString() << " at step " << step;
        ++checks;
    }
    EXPECT_EQ(painted, 13);
    EXPECT_GT(checks, 30);

    // A picture to be shown at once that does not decode paints nothing: the title stays.
    StandIn(view)->result = 0;
    TestRecord direct = Record(1, {Packet(1, 0, 80)}, 40);
    direct.header.kind = 1;
    direct.header.directShow = 1;
    direct.header.time = RecorderTime{20, 26, 1, 1, 12, 0, 40};
    ASSERT_EQ(view.QueueMpegFrame(direct.header, direct.data), QueueResult::Shown);
    EXPECT_EQ(title().right(2).toInt(), 13);
    StandIn(view)->result = 80;
    ASSERT_EQ(view.QueueMpegFrame(direct.header, direct.data), QueueResult::Shown);
    EXPECT_EQ(title().right(2).toInt(), 40);
}
