/*
 * Tests how the main window tracks recorder views, using a fake view whose state is plain fields
 * the test sets and whose actions are recorded, and table tests of the free placement functions
 * CascadePoint, WholeOnOneArea and ClearOfToolbar. Each fixture case builds a TfrmMain against a
 * settings file and working directory in a temporary folder, with audio devices detached. Views go
 * in through AddDvrWin. After changing a fake's fields, a case calls UpdateToolbar,
 * SetCurrentDvrWin or a button click, then reads the buttons and the recorded calls to see that
 * the main window followed.
 */
#include "platform/settings.h"
#include "viewer/view/dvrwin.h"
#include "viewer/controls/mybutton.h"
#include "viewer/controls/placement.h"
#include "viewer/app/mainform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

using namespace strandel;

namespace {

// A stand-in view: its state is plain fields, its actions are recorded.
class FakeView : public TfrmDvrWin {
public:
    // By default the fake is a network connection named "dvr". The kind passed here decides which
    // toolbar buttons the main window enables, as ToolbarFollowsTheConnectionKind shows.
    explicit FakeView(DvrKind kind = DvrKind::Network, const char *name = "dvr")
    {
        DvrListRecord r;
        r.kind = uint8_t(kind);
        SetField(r.name, name);
        SetRecord(r);
    }
    bool IsLoggedIn() const override { return loggedIn; }
    int GetMode() const override { return mode; }
    int GetCurrentChannel() const override { return channel; }
    uint16_t GetChannelMask() const override { return mask; }
    int GetChannelCount() const override { return count; }
    bool IsRecording() const override { return recording; }
    bool IsCopying() const override { return copying; }
    bool IsAudioSend() const override { return audioSend; }
    bool IsAudioReceive() const override { return audioRecv; }
    bool IsPlaying() const override { return playing; }
    uint16_t GetFastStep() const override { return fast; }
    uint16_t GetSlowStep() const override { return slow; }
    int GetDirection() const override { return direction; }
    bool IsMasterLogin() const override { return master; }
    // Keeps the four arguments in call order, so a test can compare them with the values each
    // transport button sends, for example {1, 1, 0, 32} for fast back.
    void SendPlayControl(int a, int b, int c, int d) override { plays.push_back({a, b, c, d}); }
    // Reports success and keeps the path, so a test can check the name the main window chose for
    // the recording.
    bool StartRecord(const QString &path) override
    {
        recordPath = path;
        recording = true;
        return true;
    }
    void StopRecord() override { recording = false; }
    void CloseConnection() override { ++closed; }
    // Each call both sets the state and appends the new value, so a test sees how often audio was
    // switched and to what.
    void SetAudioSend(bool on) override { audioSends.push_back(audioSend = on); }
    void SetAudioReceive(bool on) override { audioRecvs.push_back(audioRecv = on); }

    // The defaults are a logged-in, playing master login on 16 channels, all enabled by the mask.
    // Direction 31 goes with the forward buttons and 32 with the backward ones in the transport
    // cases below.
    bool loggedIn = true, recording = false, copying = false, audioSend = false, audioRecv = false;
    bool playing = true, master = true;
    int mode = 0, channel = 0, count = 16, direction = 31, closed = 0;
    uint16_t mask = 0xFFFF, fast = 0, slow = 0;
    std::vector<std::array<int, 4>> plays;
    std::vector<bool> audioSends, audioRecvs;
    QString recordPath;
};

class MainWindowTest : public ::testing::Test {
protected:
    // The settings path and working directory change before the main window is built, so whatever
    // it reads or writes from then on lands in the temporary folder.
    void SetUp() override
    {
        // The test is the audio device, so these cases run the same with or without a sound server.
        SetDetachedAudioDevices(true);
        SetSettingsFilePath(dir.filePath("Strandel.ini"));
        oldCwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        main = new TfrmMain;
    }
    void TearDown() override
    {
        QApplication::processEvents(); // the views' queued frees run while the main window lives
        delete main;
        // Runs whatever deleting the main window queued before the working directory and settings
        // path are put back.
        QApplication::processEvents();
        QDir::setCurrent(oldCwd);
        SetSettingsFilePath({});
        SetDetachedAudioDevices(false);
    }
    // A view the main window refuses is deleted here and null is returned. Only an accepted view
    // is left to the main window to free.
    FakeView *Open(DvrKind kind = DvrKind::Network)
    {
        auto *v = new FakeView(kind);
        if (!main->AddDvrWin(v)) {
            delete v;
            return nullptr;
        }
        return v;
    }
    QTemporaryDir dir;
    QString oldCwd;
    TfrmMain *main = nullptr;
};

} // namespace

// The seventeenth Open fails while the count stays at 16, and the last accepted view is current.
// The cascade repeats every ten views, so view 10 sits where view 0 does and view 11 where view 1
// does.
TEST_F(MainWindowTest, RegisterCascadesAndRefusesTheSeventeenth)
{
    std::vector<FakeView *> views;
    for (int i = 0; i < 16; ++i)
        views.push_back(Open());
    // The cascade starts again with the eleventh view.
    EXPECT_NE(views[1]->GetFrame()->pos(), views[0]->GetFrame()->pos());
    EXPECT_EQ(views[10]->GetFrame()->pos(), views[0]->GetFrame()->pos());
    EXPECT_EQ(views[11]->GetFrame()->pos(), views[1]->GetFrame()->pos());
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(main->GetDvrWinCount(), 16);
    EXPECT_EQ(main->GetCurrentDvrWin(), views.back());
}

// New views cascade in 24-pixel steps beside the toolbar, never over it, and whole on the
// screen; a screen with no room beside the toolbar keeps them on it.
TEST(CascadePoint, BesideTheToolbarAndOnTheScreen)
{
    const QSize view(730, 581); // a view's frame window with its title bar
    const struct Case {
        const char *name;
        QRect screen, toolbar;
        QPoint first;
        bool room;
    } cases[] = {
        {"1600 x 1000, toolbar at its default place", {0, 0, 1600, 1000}, {100, 100, 357, 212}, {457, 0}, true},
        {"1280 x 1024", {0, 0, 1280, 1024}, {100, 100, 357, 212}, {457, 0}, true},
        {"toolbar at the right edge", {0, 0, 1600, 1000}, {1243, 0, 357, 212}, {0, 212}, true},
        {"toolbar on the right of a second screen", {1600, 0, 1600, 1000}, {2800, 300, 357, 212}, {1600, 0}, true},
        {"toolbar off the screen", {0, 0, 1600, 1000}, {-900, 100, 357, 212}, {0, 0}, true},
        {"800 x 600: no room beside it", {0, 0, 800, 600}, {100, 100, 357, 212}, {0, 0}, false},
    };
    // Worked cases: with the toolbar at x 100 and 357 wide, its right edge is at 457, so the first
    // view goes to (457, 0). With the toolbar at the right edge (1243 + 357 = 1600) there is no
    // room to its right, so the view goes below it at y 212. On 800 x 600, 457 + 730 exceeds 800
    // and 212 + 581 exceeds 600, so nothing can sit beside the toolbar.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The exact first point is checked only where there is room. Ten cascade steps must each
        // stay whole on the screen, and off the toolbar where room exists.
        if (c.room)
            EXPECT_EQ(CascadePoint(c.screen, c.toolbar, view, 0), c.first);
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(i);
            const QRect placed(CascadePoint(c.screen, c.toolbar, view, i), view);
            EXPECT_TRUE(c.screen.contains(placed));
            if (c.room)
                EXPECT_FALSE(placed.intersects(c.toolbar));
        }
    }
}

// A window's frame goes whole onto the screen that holds most of it; one on no screen starts on
// the first; a frame larger than its screen keeps its top left there.
TEST(WholeOnOneArea, MovesTheLeastOntoTheScreenHoldingMost)
{
    // Two screens side by side; the third argument of WholeOnOneArea, the first screen, is where a
    // frame on no screen goes, which gives (0, 0). Traced cases: a frame at y 900 and 538 high
    // ends at 1438, so it moves up to 1000 - 538 = 462. A frame at x 1200 has 400 px on the first
    // screen and 240 on the second, so it stays on the first at 1600 - 640 = 960. A frame at x
    // 1500 has only 100 px on the first, so it moves to 1600.
    const std::vector<QRect> two = {{0, 0, 1600, 1000}, {1600, 0, 1280, 1024}};
    const struct Case {
        const char *name;
        QRect frame;
        QPoint place;
    } cases[] = {
        {"whole already", {100, 100, 640, 538}, {100, 100}},
        {"frame mode saved at x = -326", {-326, 10, 640, 538}, {0, 10}},
        {"below the bottom edge", {200, 900, 640, 538}, {200, 462}},
        {"mostly on the second screen", {1500, 50, 640, 538}, {1600, 50}},
        {"mostly on the first screen", {1200, 50, 640, 538}, {960, 50}},
        {"on no screen", {-5000, 40, 640, 538}, {0, 0}},
        {"far below every screen", {100, 90000, 640, 538}, {0, 0}},
        {"larger than the screen", {-50, -50, 1800, 1100}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint got = WholeOnOneArea(c.frame, two, two[0]);
        EXPECT_EQ(got, c.place);
        // The 1280 x 1000 limit is the smallest width and height the two screens share. Only a
        // frame that fits either screen must end whole on one; the larger one just keeps its top
        // left at (0, 0).
        if (c.frame.width() <= 1280 && c.frame.height() <= 1000)
            EXPECT_TRUE(two[0].contains(QRect(got, c.frame.size())) || two[1].contains(QRect(got, c.frame.size())));
    }
}

// A tool window that would open over the toolbar moves the least way beside it, whole on the
// screen; one clear of it stays where it is.
TEST(ClearOfToolbar, MovesBesideTheToolbarTheLeastWay)
{
    // The toolbar spans x 100 to 457 and y 100 to 312. For a frame at (400, 120), moving right to
    // 457 costs 57 px and moving down to 312 costs 192, so it goes right. For one at (60, 250),
    // right costs 397 and down costs 62, so it goes down. A clear frame at x 1400, 480 wide, ends
    // at 1880 and is pulled back to 1600 - 480 = 1120.
    const QRect screen(0, 0, 1600, 1000), toolbar(100, 100, 357, 212);
    const struct Case {
        const char *name;
        QRect frame;
        QPoint place;
    } cases[] = {
        {"clear already", {700, 300, 480, 600}, {700, 300}},
        {"over it: right of it is nearest", {400, 120, 480, 600}, {457, 120}},
        {"over its bottom: below it is nearest", {60, 250, 480, 600}, {60, 312}},
        {"partly off the screen and clear", {1400, 300, 480, 600}, {1120, 300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint got = ClearOfToolbar(c.frame, screen, toolbar);
        EXPECT_EQ(got, c.place);
        EXPECT_FALSE(QRect(got, c.frame.size()).intersects(toolbar));
        EXPECT_TRUE(screen.contains(QRect(got, c.frame.size())));
    }
    // No room beside it on a small screen: whole on the screen all the same.
    const QRect small(0, 0, 800, 600);
    // The frame is as high as the 600-pixel screen, so it cannot go below the toolbar, and 457 +
    // 480 passes 800, so it cannot go to its right either. Only being whole on the screen is
    // asserted.
    EXPECT_TRUE(small.contains(QRect(ClearOfToolbar({240, 120, 480, 600}, small, toolbar), QSize(480, 600))));
}

TEST_F(MainWindowTest, ClosingTheCurrentViewMakesTheTopOneCurrentAndTheLastDisablesTheToolbar)
{
    FakeView *a = Open();
    FakeView *b = Open();
    // Both audio flags are on before b becomes current, so capture starts from the view's own
    // state. Removing b leaves a current, and a's audio send is off, so capture stops.
    b->audioSend = b->audioRecv = true;
    main->SetCurrentDvrWin(b);
    EXPECT_TRUE(main->IsCaptureRunning());
    main->RemoveDvrWin(b);
    EXPECT_EQ(b->closed, 1);
    EXPECT_EQ(main->GetCurrentDvrWin(), a);
    EXPECT_FALSE(main->IsCaptureRunning());
    main->RemoveDvrWin(a);
    EXPECT_EQ(main->GetCurrentDvrWin(), nullptr);
    EXPECT_EQ(main->windowTitle(), "Strandel");
    EXPECT_FALSE(main->btnTimeSearch->isEnabled());
    EXPECT_FALSE(main->btnAudSend->Down());
    EXPECT_FALSE(main->IsPlaybackOpen());
    QApplication::processEvents(); // frees both views
}

TEST_F(MainWindowTest, ToolbarFollowsTheConnectionKind)
{
    // A recorded file enables only time search. A recorder disk keeps event and block search and
    // record, but not log, copy, set-up or audio.
    struct Case {
        DvrKind kind;
        bool event, log, record, copy, setup, audio;
    } cases[] = {
        {DvrKind::Network, true, true, true, true, true, true},
        {DvrKind::Rs232c, true, true, true, true, true, true},
        {DvrKind::Rs485, true, true, true, true, true, true},
        {DvrKind::RecordedFile, false, false, false, false, false, false},
        {DvrKind::RecorderDisk, true, false, true, false, false, false},
    };
    for (const auto &c : cases) {
        FakeView *v = Open(c.kind);
        EXPECT_TRUE(main->btnTimeSearch->isEnabled());
        EXPECT_EQ(main->btnEventSearch->isEnabled(), c.event);
        EXPECT_EQ(main->btnBlockSearch->isEnabled(), c.event);
        EXPECT_EQ(main->btnLogSearch->isEnabled(), c.log);
        EXPECT_EQ(main->btnDvrStatus->isEnabled(), c.log);
        EXPECT_EQ(main->btnPanTilt->isEnabled(), c.log);
        EXPECT_EQ(main->btnRecord->isEnabled(), c.record);
        EXPECT_EQ(main->btnCopy->isEnabled(), c.copy);
        EXPECT_EQ(main->btnDvrEnv->isEnabled(), c.setup);
        EXPECT_EQ(main->btnDvrCtrl->isEnabled(), c.setup);
        EXPECT_EQ(main->btnAudSend->isEnabled(), c.audio);
        EXPECT_EQ(main->btnAudRecv->isEnabled(), c.audio);
        // Each view is removed before the next case opens, so the buttons show only that case's
        // kind.
        main->RemoveDvrWin(v);
    }
}

// With count 4, buttons 0 to 3 are the candidates; mask 0b1011 has bit 2 clear, so the third
// button is disabled, giving {true, true, false, true}. Channel 2 puts button index 1 down and no
// other.
TEST_F(MainWindowTest, ChannelButtonsFollowCountMaskAndCurrentChannel)
{
    FakeView *v = new FakeView;
    v->count = 4;
    v->mask = 0b1011;
    v->channel = 2;
    main->AddDvrWin(v);
    std::vector<bool> enabled, down;
    for (TMyButton *b : main->btnCh) {
        enabled.push_back(b->isEnabled());
        down.push_back(b->Down());
    }
    EXPECT_EQ(enabled, std::vector<bool>({true, true, false, true, false, false, false, false, false, false, false,
                                          false, false, false, false, false}));
    EXPECT_TRUE(down[1]);
    EXPECT_EQ(std::count(down.begin(), down.end(), true), 1);
}

TEST_F(MainWindowTest, OneTransportButtonIsDown)
{
    FakeView *v = Open();
    // Mode 1 enables the whole transport row. In these cases slow 1 shows as plain play and slow 2
    // or 3 as slow play or back. Fast 2 or 4 shows as fast play or back, direction choosing
    // between them. Every case must leave exactly one of the seven buttons down.
    v->mode = 1;
    struct Case {
        bool playing;
        uint16_t fast, slow;
        int direction;
        TMyButton *down;
    } cases[] = {
        {false, 0, 0, 31, main->btnPause},   {true, 2, 0, 31, main->btnFastPlay}, {true, 4, 0, 32, main->btnFastBack},
        {true, 0, 1, 31, main->btnPlay},     {true, 0, 0, 32, main->btnBack},     {true, 0, 2, 31, main->btnSlowPlay},
        {true, 0, 3, 32, main->btnSlowBack},
    };
    for (const auto &c : cases) {
        v->playing = c.playing;
        v->fast = c.fast;
        v->slow = c.slow;
        v->direction = c.direction;
        main->UpdateToolbar(v);
        EXPECT_TRUE(c.down->Down()) << c.down->objectName().toStdString();
        int downCount = 0;
        for (TMyButton *b : {main->btnFastBack, main->btnSlowBack, main->btnBack, main->btnPause, main->btnPlay,
                               main->btnSlowPlay, main->btnFastPlay})
            downCount += b->Down();
        EXPECT_EQ(downCount, 1);
    }
    EXPECT_TRUE(main->btnFastBack->isEnabled());
    // In mode 0 fast back is disabled while play stays enabled.
    v->mode = 0;
    main->UpdateToolbar(v);
    EXPECT_FALSE(main->btnFastBack->isEnabled());
    EXPECT_TRUE(main->btnPlay->isEnabled());
}

// Mode 1 must be set and the toolbar updated first, or the transport buttons would stay disabled
// and the clicks would send nothing. Traced sends: fast back gives {1, 1, 0, 32}, slow play gives
// {1, 0, 1, 31}, and pause gives all zeros.
TEST_F(MainWindowTest, TransportButtonsSendPlayControls)
{
    FakeView *v = Open();
    v->mode = 1;
    main->UpdateToolbar(v);
    main->btnFastBack->click();
    main->btnSlowPlay->click();
    main->btnPause->click();
    ASSERT_EQ(v->plays.size(), 3u);
    EXPECT_EQ(v->plays[0], (std::array<int, 4>{1, 1, 0, 32}));
    EXPECT_EQ(v->plays[1], (std::array<int, 4>{1, 0, 1, 31}));
    EXPECT_EQ(v->plays[2], (std::array<int, 4>{0, 0, 0, 0}));
}

// While copying, a record click leaves the button up and never calls StartRecord. Once copying
// ends, the path lies in a Save folder, starts with Dvr- and ends in .dvr.
TEST_F(MainWindowTest, RecordIsRefusedWhileCopyingAndNeverOverwritesARecording)
{
    FakeView *v = Open();
    v->copying = true;
    main->UpdateToolbar(v);
    main->btnRecord->click();
    EXPECT_FALSE(main->btnRecord->Down());
    EXPECT_TRUE(v->recordPath.isEmpty());

    v->copying = false;
    main->UpdateToolbar(v);
    main->btnRecord->click();
    EXPECT_TRUE(main->btnRecord->Down());
    EXPECT_TRUE(v->recordPath.contains("/Save/Dvr-"));
    EXPECT_TRUE(v->recordPath.endsWith(".dvr"));

    const QDateTime t(QDate(2026, 12, 10), QTime(13, 5, 7));
    const QString first = UniqueRecordPath(dir.path(), "Save", t);
    EXPECT_EQ(first, dir.filePath("Save/Dvr-20261210-130507.dvr"));
    // With the folder made and an empty file at the first name, the same time gives the "-1" name,
    // so an existing recording is never reused.
    QDir(dir.path()).mkpath("Save");
    QFile(first).open(QIODevice::WriteOnly);
    EXPECT_EQ(UniqueRecordPath(dir.path(), "Save", t), dir.filePath("Save/Dvr-20261210-130507-1.dvr"));
}

// Tiled views keep the columns by count, in rows under one another, beside the toolbar and whole
// on the screen; where the smallest frames do not fit side by side they overlap evenly.
TEST_F(MainWindowTest, TilingUsesColumnsByCountBesideTheToolbar)
{
    // The column count follows the view count: 1 gives 1, 2 to 4 give 2, 5 to 9 give 3, and 10 to
    // 16 give 4. Every view of a round takes column i % c and row i / c; with 5 views and 3
    // columns, view 4 sits in row 1, column 1. A step of at most one frame allows even overlap,
    // while two views must lie exactly side by side.
    std::vector<FakeView *> views;
    for (int i = 0; i < 16; ++i)
        views.push_back(Open());
    const QRect screen = main->screen()->availableGeometry();
    const auto place = [&](int i) { return views[size_t(i)]->GetFrame()->frameGeometry(); };
    for (int n : {1, 2, 5, 10, 16}) {
        SCOPED_TRACE(n);
        main->TileDvrWins(n);
        const int c = n == 1 ? 1 : n <= 4 ? 2 : n <= 9 ? 3 : 4;
        const QRect f0 = place(0);
        const int stepX = c > 1 ? place(1).x() - f0.x() : 0, stepY = n > c ? place(c).y() - f0.y() : 0;
        EXPECT_LE(stepX, f0.width());
        EXPECT_LE(stepY, f0.height());
        if (n == 2)
            EXPECT_EQ(stepX, f0.width());
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            const QRect f = place(i);
            EXPECT_EQ(f.size(), f0.size());
            EXPECT_EQ(f.topLeft(), f0.topLeft() + QPoint((i % c) * stepX, (i / c) * stepY));
            EXPECT_TRUE(screen.contains(f));
            EXPECT_FALSE(f.intersects(main->frameGeometry()));
        }
    }
    TfrmDvrWin *v = views[0];
    main->TileDvrWins(1);
    // dx is the frame's border around the picture panel. One tiled view is at most 720 px of
    // picture wide, and the panel keeps 720 to 480, so a 720-wide panel is 480 high.
    const int dx = v->GetFrame()->width() - v->pnlDvr->width();
    EXPECT_LE(v->GetFrame()->width(), 720 + dx);
    EXPECT_EQ(v->pnlDvr->height(), v->pnlDvr->width() * 480 / 720);
}

TEST_F(MainWindowTest, AudioFollowsTheCurrentViewAndDropsOtherViewsAudio)
{
    FakeView *a = Open();
    main->btnAudRecv->click();
    main->btnAudSend->click();
    EXPECT_EQ(a->audioRecvs, std::vector<bool>{true});
    EXPECT_EQ(a->audioSends, std::vector<bool>{true});
    EXPECT_TRUE(main->IsPlaybackOpen());
    EXPECT_TRUE(main->IsCaptureRunning());

    std::vector<uint8_t> block(kImaBlockSize, 0x11);
    block[2] = 20;
    // Opening b makes it current, and its audio is off, so capture stops and playback closes.
    // Making a current again reopens playback.
    FakeView *b = Open(); // current now, its audio off: capture stops, output closes
    EXPECT_FALSE(main->IsCaptureRunning());
    EXPECT_FALSE(main->IsPlaybackOpen());
    main->SetCurrentDvrWin(a);
    ASSERT_TRUE(main->IsPlaybackOpen());
    // Only the current view's audio is queued: a block from b leaves the queue at 0, and the same
    // block from a raises it to 1.
    main->PlayAudio(b, block.data(), block.size()); // not current: dropped
    EXPECT_EQ(main->GetWavePlayback().Queued(), 0u);
    main->PlayAudio(a, block.data(), block.size());
    EXPECT_EQ(main->GetWavePlayback().Queued(), 1u);

    // A recorded-file view has no audio: both buttons up and disabled, devices off.
    main->RemoveDvrWin(b);
    FakeView *file = Open(DvrKind::RecordedFile);
    EXPECT_FALSE(main->btnAudSend->isEnabled());
    EXPECT_FALSE(main->IsCaptureRunning());
    EXPECT_FALSE(main->IsPlaybackOpen());
    main->RemoveDvrWin(file);
    main->RemoveDvrWin(a);
    EXPECT_FALSE(main->IsCaptureRunning());
    EXPECT_FALSE(main->IsPlaybackOpen());
}

// Without any audio device the buttons say so and the recorder is told nothing.
TEST_F(MainWindowTest, WithoutAudioDevicesTheButtonsSaySoAndNothingIsSent)
{
    // Detaching is turned off so the machine's real devices decide. Where any device exists the
    // buttons would be enabled, so the case is skipped.
    SetDetachedAudioDevices(false);
    if (HasAudioInput() || HasAudioOutput())
        GTEST_SKIP() << "this machine has an audio device";
    FakeView *a = Open();
    EXPECT_FALSE(main->btnAudSend->isEnabled());
    EXPECT_FALSE(main->btnAudRecv->isEnabled());
    EXPECT_TRUE(main->btnAudSend->toolTip().contains("no audio input device"));
    EXPECT_TRUE(main->btnAudRecv->toolTip().contains("no audio output device"));
    // Even a click that reaches the handlers changes nothing at the recorder.
    main->btnAudSend->SetDown(true);
    main->btnAudSendClick();
    main->btnAudRecv->SetDown(true);
    main->btnAudRecvClick();
    EXPECT_FALSE(main->btnAudSend->Down());
    EXPECT_FALSE(main->btnAudRecv->Down());
    EXPECT_TRUE(a->audioSends.empty());
    EXPECT_TRUE(a->audioRecvs.empty());
    EXPECT_FALSE(main->IsCaptureRunning());
    EXPECT_FALSE(main->IsPlaybackOpen());
}

TEST_F(MainWindowTest, EveryButtonCaptionFitsInsideItsBevel)
{
    // The caption is drawn into the button's pictures; one cut by the button's edge leaves ink
    // on the pixel ring just inside the bevel, which a caption that fits keeps clear.
    const QRgb face = qRgb(0xC4, 0xB0, 0x94);
    // Only the top-left w x h of each glyph is read. The loop skips the outermost pixel row and
    // column. ink counts every pixel not of the face colour, and ring counts those on the second
    // ring from the edge. At least 40 visible buttons must be checked, so finding too few also
    // fails the case.
    int checked = 0;
    for (TMyButton *b : main->findChildren<TMyButton *>()) {
        if (b->isHidden())
            continue;
        SCOPED_TRACE(b->objectName().toStdString() + " \"" + b->text().toStdString() + "\"");
        const QImage glyph = b->Glyph().convertToFormat(QImage::Format_RGB32);
        const int w = b->width(), h = b->height();
        ASSERT_GE(glyph.width(), w);
        ASSERT_GE(glyph.height(), h);
        int ink = 0, ring = 0;
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x) {
                if ((glyph.pixel(x, y) & 0xFFFFFF) == (face & 0xFFFFFF))
                    continue;
                ++ink;
                ring += x == 1 || x == w - 2 || y == 1 || y == h - 2;
            }
        EXPECT_GT(ink, 0);
        EXPECT_EQ(ring, 0);
        ++checked;
    }
    EXPECT_GE(checked, 40);
}
