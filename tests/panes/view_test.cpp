/*
 * Tests the DVR viewer window without a real device: each view gets a RecordingLink, is driven
 * through its core's login and packet handlers, and is then checked by the byte commands left in
 * link->sent and by the state of its widgets. LoggedInView builds a view already past a login
 * answer whose bytes choose the result, the channel count and the MAC. Where timers, the play
 * scheduler or modal dialogs take part, Pump runs the Qt event loop in real time and ModalScript
 * answers each dialog. SendLogin always comes before HandleLoginAnswer, since the core takes an
 * answer only to a login it has sent.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <chrono>
#include <functional>
#include <thread>
#include <QMenu>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "tests/common/modalscript.h"
#include "tests/common/recordinglink.h"
#include "viewer/view/dvrch.h"
#include "viewer/app/dvrlist.h"
#include "viewer/app/forms.h"
#include "platform/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include "viewer/link/dvrlink.h"
#include "viewer/view/dvrlayout.h"
#include "viewer/view/dvrwin.h"
#include "viewer/protocol/dvrwincore.h"
#include "playpath_fixture.h"

using namespace strandel;
using test::ModalScript;

namespace {

// A view already logged in; link points at the RecordingLink the view owns after SetConnection, so
// it is valid only while the view keeps that connection.
struct LoggedInView {
    TfrmDvrWin view;
    RecordingLink *link;
    // result is the answer's first byte: the tests use 2 for a master login, 1 for a slave, 0 for
    // a refusal and 3 for a busy master; channels is the second byte and local is handed to
    // RecordingLink.
    explicit LoggedInView(DvrKind kind, uint8_t channels = 16, int8_t result = 2, bool local = false)
    {
        DvrListRecord r;
        r.kind = uint8_t(kind);
        SetField(r.name, "dvr");
        view.SetRecord(r);
        auto l = std::make_unique<RecordingLink>(local);
        link = l.get();
        view.SetConnection(std::move(l));
        // Every answer follows the view's own login.
        view.Core().SendLogin("", "");
        // Clearing here drops the login itself, so sent holds only what the view sends once the
        // answer is handled, such as the mode command of a playback kind.
        link->sent.clear();
        // Bytes 3 to 8 become the MAC: tests below find mac[5] == 0xAB here, and mac[0] == 0xA1
        // from the answer further down.
        const uint8_t answer[9] = {uint8_t(result), channels, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0xAB};
        view.Core().HandleLoginAnswer(answer, sizeof answer);
    }
};

} // namespace

TEST(DvrView, LoginIntoLiveOrPlaybackByKind)
{
    // Network and serial kinds log into live mode 0 with the live button enabled and send nothing;
    // file and disk kinds go to playback mode 1 and send DvrCmdMode 1 first.
    struct Case {
        DvrKind kind;
        int mode;
        bool liveEnabled;
        bool modeSent;
    } cases[] = {
        {DvrKind::Network, 0, true, false},
        {DvrKind::Rs232c, 0, true, false},
        {DvrKind::RecordedFile, 1, false, true},
        {DvrKind::RecorderDisk, 1, false, true},
    };
    for (const Case &c : cases) {
        LoggedInView v(c.kind);
        EXPECT_TRUE(v.view.IsLoggedIn());
        EXPECT_TRUE(v.view.IsMasterLogin());
        EXPECT_EQ(v.view.GetMode(), c.mode);
        EXPECT_EQ(v.view.btnLive->isEnabled(), c.liveEnabled);
        EXPECT_TRUE(v.view.tmrFrame->isActive());
        EXPECT_EQ(v.view.GetChannelCount(), 16);
        EXPECT_EQ(v.view.Record().mac[5], 0xAB);
        // Only the first command after the answer is looked at, and an empty list counts as no
        // mode sent.
        const bool sentMode = !v.link->sent.empty() && v.link->sent[0] == std::vector<uint8_t>{DvrCmdMode, 1, 0};
        EXPECT_EQ(sentMode, c.modeSent) << int(c.kind);
    }
}

TEST(DvrView, SelectingAViewFitsItsFrameToThePicture)
{
    LoggedInView v(DvrKind::Network, 16);
    v.view.SetFrameMode(false, nullptr);
    TfrmDvrFrame *frame = v.view.GetFrame();
    ASSERT_NE(frame, nullptr);
    frame->hide();
    // Hidden, the frame's own resize handling leaves 900 x 300 as it is, so any change to the
    // width must come from SetSelected.
    frame->resize(900, 300); // hidden: no resize handling fits it now
    v.view.SetSelected(true);
    // As a drag of the bottom edge: the height stays, the width follows the picture.
    EXPECT_EQ(frame->height(), 300);
    EXPECT_NE(frame->width(), 900);
    const QSize m = v.view.VideoMargins();
    // Fitting the frame's new size again gives the same size, so the selection left it exactly
    // where the fit settles.
    const FrameRect again = FitFrameRect({0, 0, frame->width(), frame->height()}, 6, m.width(), m.height(), 480);
    EXPECT_EQ(QSize(again.right, again.bottom), frame->size());
}

TEST(DvrView, ChannelCountOutOfRangeStillLogsIn)
{
    // 17 is more channels than a view has: the login still succeeds, but the count reads as 0.
    LoggedInView v(DvrKind::Network, 17);
    EXPECT_TRUE(v.view.IsLoggedIn());
    EXPECT_EQ(v.view.GetChannelCount(), 0);
}

TEST(DvrView, SetModeSendsOnlyOnAChange)
{
    LoggedInView v(DvrKind::Network, 4);
    v.link->sent.clear();
    // A network login already leaves mode 0, so asking for 0 again sends nothing.
    v.view.SetMode(0);
    EXPECT_TRUE(v.link->sent.empty());
    // Switching to playback sends the mode command and then a play command, checks Play and stops
    // the MPEG timer.
    v.view.btnLiveClick(false);
    ASSERT_EQ(v.link->sent.size(), 2u);
    EXPECT_EQ(v.link->sent[0], (std::vector<uint8_t>{DvrCmdMode, 1, 0}));
    EXPECT_EQ(v.link->sent[1][0], DvrCmdPlay);
    EXPECT_EQ(v.view.GetMode(), 1);
    EXPECT_TRUE(v.view.btnPlay->isChecked());
    EXPECT_FALSE(v.view.tmrMpeg->isActive());
    // The playback panel with its time labels and track bar replaces the live one.
    EXPECT_TRUE(v.view.pnlPlay->isVisibleTo(&v.view));
    EXPECT_FALSE(v.view.pnlLive->isVisibleTo(&v.view));
}

TEST(DvrView, TimerSendsKeepAliveAndFrameRate)
{
    LoggedInView v(DvrKind::Network, 4);
    // No unit without its number: the disk text waits for the first tick.
    EXPECT_EQ(v.view.lblDiskFree->text(), "");
    v.view.OnConnected();
    // Ten pictures in the timer's two seconds: five a second.
    for (int i = 0; i < 5; ++i) {
        const auto r = testing_playpath::Record(
            1, {testing_playpath::Packet(uint32_t(2 * i), 0, 80), testing_playpath::Packet(uint32_t(2 * i + 1), 0, 80)},
            uint32_t(10 + i));
        v.view.OfferMpegRecord(r.header, r.data);
    }
    // All five records must be taken at once, or the count would still be waiting in the queue.
    ASSERT_EQ(v.view.PendingRecords(), 0u);
    v.link->sent.clear();
    // Calling the slot by hand runs one tick, which sends a single keep-alive and fills in the
    // disk text.
    v.view.tmrFrameTimer();
    // A drive letter, a number with at most one decimal, then MBytes or GBytes.
    EXPECT_TRUE(v.view.lblDiskFree->text().contains(QRegularExpression("^.: \\d+(\\.\\d)? [MG]Bytes free$")))
        << v.view.lblDiskFree->text().toStdString();
    ASSERT_EQ(v.link->sent.size(), 1u);
    EXPECT_EQ(v.link->sent[0], std::vector<uint8_t>{DvrCmdAlive});
    EXPECT_EQ(v.view.pnlFrame->text(), "5 fps");
    // Counted afresh each time: none since.
    v.view.tmrFrameTimer();
    EXPECT_EQ(v.view.pnlFrame->text(), "0 fps");
}

TEST(DvrView, DiskFreeText)
{
    // Below 1024 the figure stays whole in MBytes; from 1024 it is GBytes with one decimal, as
    // 2560 / 1024 = 2.5.
    EXPECT_EQ(TfrmDvrWin::DiskFreeText('C', 500), "C: 500 MBytes free");
    EXPECT_EQ(TfrmDvrWin::DiskFreeText('C', 1023), "C: 1023 MBytes free");
    EXPECT_EQ(TfrmDvrWin::DiskFreeText('C', 1024), "C: 1.0 GBytes free");
    EXPECT_EQ(TfrmDvrWin::DiskFreeText('D', 2560), "D: 2.5 GBytes free");
}

TEST(DvrView, PopupOfARecordedFileOffersOnlyTimeSearchAndClose)
{
    LoggedInView v(DvrKind::RecordedFile, 4);
    v.view.ShowPopupMenu(QPoint(10, 10));
    // A recorded file has no device behind it, so connection, control, pan-tilt, search, setup and
    // status commands are all off.
    for (QAction *a : {v.view.cmdConnect, v.view.cmdDisconnect, v.view.cmdDvrControl, v.view.cmdPanTilt,
                       v.view.cmdEventSearch, v.view.cmdBlockSearch, v.view.cmdLogSearch, v.view.cmdDvrSetup,
                       v.view.cmdDvrStatus})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    for (QAction *a : {v.view.cmdSearch, v.view.cmdTimeSearch, v.view.cmdClose})
        EXPECT_TRUE(a->isEnabled());
    v.view.popDvrWin->hide();

    // Result 1 is a slave login: setup stays off while connect is on.
    LoggedInView slave(DvrKind::Network, 4, 1);
    slave.view.ShowPopupMenu(QPoint(10, 10));
    EXPECT_FALSE(slave.view.cmdDvrSetup->isEnabled());
    EXPECT_TRUE(slave.view.cmdConnect->isEnabled());
    slave.view.popDvrWin->hide();
}

TEST(DvrView, DisconnectAndRelayAndClose)
{
    LoggedInView v(DvrKind::Network, 4);
    const size_t sentBefore = v.link->sent.size();
    // sentBefore is taken right after the login answer, so any growth in sent comes from
    // OnConnected.
    v.view.OnConnected(); // blanks the panes; the login follows without holding the window's thread
    EXPECT_TRUE(v.view.IsConnected());
    EXPECT_EQ(v.link->sent.size(), sentBefore);
    // Up to 20 seconds for the login that OnConnected starts away from the window's thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.link->sent.size() > sentBefore; }, 20000));
    EXPECT_EQ(v.link->sent.back()[0], DvrCmdLogin);
    v.view.pnlFrame->setText("40 fps");
    v.view.OnDisconnected();
    EXPECT_FALSE(v.view.IsLoggedIn());
    EXPECT_FALSE(v.view.tmrFrame->isActive());
    EXPECT_EQ(v.view.pnlMsg->text(), "Disconnected from DVR");
    EXPECT_EQ(v.view.pnlFrame->text(), "0 fps"); // no figure of the lost link stays beside it

    v.view.btnRelay->setChecked(true);
    v.view.btnRelayClick();
    // A checked relay button sends a control command with 11 and 0.
    EXPECT_EQ(v.link->sent.back(), (std::vector<uint8_t>{DvrCmdControl, 11, 0}));

    v.view.CloseConnection();
    // Closing drops the link and hides the panes.
    EXPECT_EQ(v.view.Connection(), nullptr);
    EXPECT_FALSE(v.view.Pane(0)->isVisible());
}

// Disconnecting by hand ends the figure too.
TEST(DvrView, DisconnectingByHandEndsTheFrameRate)
{
    LoggedInView v(DvrKind::Network, 4);
    v.view.pnlFrame->setText("40 fps");
    v.view.cmdDisconnectClick();
    EXPECT_EQ(v.view.pnlFrame->text(), "0 fps");
}

namespace {

// Waits in real time: the play scheduler drains on a timer, so a count of idle passes can end
// before it has run at all on a fast machine.
template <typename Cond> bool Pump(Cond cond)
{
    // 20 seconds at most; each pass handles events for up to 5 ms, then sleeps 1 ms so the timers
    // can come due.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!cond() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The condition is checked once more, so a result that comes on the last pass still counts.
    return cond();
}

} // namespace

TEST(DvrView, RefusedLoginAsksForThePasswordAndRetriesWithoutUser)
{
    // Result 0 refuses the login, and the view asks for a password in a modal dialog.
    LoggedInView v(DvrKind::Network, 4, 0); // denied
    ModalScript modal([](QWidget *w) {
        auto *dlg = qobject_cast<QDialog *>(w);
        ASSERT_NE(dlg, nullptr);
        auto *edit = dlg->findChild<QLineEdit *>("edtPass");
        ASSERT_NE(edit, nullptr);
        edit->setText("4321");
        // done(1) accepts the dialog with the typed password.
        dlg->done(1);
    });
    ASSERT_TRUE(Pump([&] { return !v.link->sent.empty(); }));
    EXPECT_TRUE(modal.Ran());
    const std::vector<uint8_t> login = v.link->sent.back();
    // The retried login is 17 bytes: the command, a user whose first byte is 0 when empty, and the
    // password from byte 9.
    ASSERT_EQ(login.size(), 17u);
    EXPECT_EQ(login[0], DvrCmdLogin);
    EXPECT_EQ(login[1], 0); // empty user
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&login[9]), 4), "4321");
    // Only an answer to the retry could log it in, and none is given.
    EXPECT_FALSE(v.view.IsLoggedIn());
}

TEST(DvrView, BusyMasterOrCancelledPasswordClosesTheView)
{
    // 3 is a busy master and shows a message box; 0 is a refusal whose password dialog is
    // dismissed. Both must end with the frame asking to close.
    for (int8_t result : {int8_t(3), int8_t(0)}) {
        TfrmDvrWin view;
        view.SetFrameMode(false, nullptr);
        view.SetConnection(std::make_unique<RecordingLink>());
        view.Core().SendLogin("", "");
        bool closeAsked = false;
        QObject::connect(view.GetFrame(), &TfrmDvrFrame::closeRequested, [&] { closeAsked = true; });
        QString shown;
        ModalScript modal([&](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w))
                shown = box->text();
            // Every dialog ModalScript meets is dismissed with done(2).
            qobject_cast<QDialog *>(w)->done(2);
        });
        const uint8_t answer[9] = {uint8_t(result), 16, 1, 0, 0, 0, 0, 0, 0};
        view.Core().HandleLoginAnswer(answer, sizeof answer);
        ASSERT_TRUE(Pump([&] { return closeAsked; })) << int(result);
        EXPECT_TRUE(modal.Ran());
        if (result == 3) {
            EXPECT_EQ(shown, "Master is connected");
        }
        EXPECT_FALSE(view.IsLoggedIn());
    }
}

TEST(DvrView, LedsFollowTheMaskAndSelectTheirChannel)
{
    LoggedInView v(DvrKind::Network, 4);
    EXPECT_TRUE(v.view.Led(3)->isVisibleTo(&v.view));
    EXPECT_FALSE(v.view.Led(4)->isVisibleTo(&v.view));
    // Bits 0 and 2 are set, so LED 2 is green and enabled while LED 1 is grey and disabled.
    v.view.SetChannelMask(0b0101);
    EXPECT_EQ(v.view.LedColour(1), 0x808080u);
    EXPECT_FALSE(v.view.Led(1)->isEnabled());
    EXPECT_EQ(v.view.LedColour(2), 0x008000u);
    v.link->sent.clear();
    QTest::mouseClick(v.view.Led(2), Qt::LeftButton);
    // LEDs count from 0 and channels from 1: clicking LED 2 selects channel 3 and sends
    // DvrCmdChannel with 3 and 0.
    EXPECT_EQ(v.view.GetCurrentChannel(), 3);
    ASSERT_FALSE(v.link->sent.empty());
    EXPECT_EQ(v.link->sent.back(), (std::vector<uint8_t>{DvrCmdChannel, 3, 0}));
}

// The style caches the pictures of buttons and track bars under a key made of their palette, and
// the cache keeps every key's name: controls whose palette each view resolves afresh grew the
// program by every view it opened. Those of every view share one palette, recording or not.
TEST(DvrView, ControlsOfEveryViewShareOnePalette)
{
    QTemporaryDir dir;
    TfrmDvrWin first, second;
    for (TfrmDvrWin *v : {&first, &second}) {
        v->SetFrameMode(false, nullptr);
        v->show();
    }
    const auto keys = [](TfrmDvrWin &v) {
        std::vector<qint64> k;
        for (QWidget *w : std::initializer_list<QWidget *>{v.btnLive, v.btnPlay, v.btnRelay, v.TrackBar, v.btnMsgOk})
            k.push_back(w->palette().cacheKey());
        return k;
    };
    EXPECT_EQ(keys(first), keys(second));
    ASSERT_TRUE(first.StartRecord(dir.filePath("Dvr-20261210-134507.dvr")));
    ASSERT_TRUE(second.StartRecord(dir.filePath("Dvr-20261210-134508.dvr")));
    EXPECT_EQ(keys(first), keys(second));
    // Recording turns the live button red; stopping turns it grey again, and the keys stay shared
    // in both states.
    EXPECT_EQ(first.btnLive->palette().color(QPalette::Window), QColor(0xFF, 0, 0));
    first.StopRecord();
    second.StopRecord();
    EXPECT_EQ(keys(first), keys(second));
    EXPECT_EQ(first.btnLive->palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
}

TEST(DvrView, CaptionCarriesTheRecordTime)
{
    TfrmDvrWin view;
    view.SetFrameMode(false, nullptr);
    view.SetCaptionText("gate(10.0.0.9)");
    FrameRecordHeader h;
    // Year bytes 20 and 26 make 2026; then come month, day, hour, minute and second, giving
    // 2026/12/10 13:05:07.
    h.time = {20, 26, 12, 10, 13, 5, 7};
    view.UpdateCaption(h);
    EXPECT_EQ(view.GetFrame()->windowTitle(), "gate(10.0.0.9) - 2026/12/10 13:05:07");
}

TEST(DvrView, TheMacGoesIntoTheAddressBookOnlyWhileTheEntryIsListed)
{
    QTemporaryDir dir;
    // Settings go to the temporary folder, and the empty path at the end sets them back.
    SetSettingsFilePath(dir.filePath("Strandel.ini"));
    // One pass keeps the list entry, the other deletes it before the login answer comes.
    for (bool deleted : {false, true}) {
        frmDvrList = new TfrmDvrList(nullptr, dir.path());
        auto record = std::make_unique<DvrListRecord>();
        record->kind = uint8_t(DvrKind::Network);
        record->ip = {127, 0, 0, 1};
        SetField(record->name, "gate");
        frmDvrList->AddRecord(std::move(record));
        DvrListRecord *entry = frmDvrList->Record(frmDvrList->RecordCount() - 1);
        {
            TfrmDvrWin view;
            // CreateConnection links the view to the list entry whose MAC is checked.
            ASSERT_TRUE(view.CreateConnection(entry));
            if (deleted) {
                frmDvrList->SelectRow(frmDvrList->RecordCount() - 1);
                frmDvrList->btnDeleteClick();
            }
            // The login goes out on a link that takes it; the answer is the one to it.
            view.SetConnection(std::make_unique<RecordingLink>());
            view.Core().SendLogin("", "");
            const uint8_t answer[9] = {2, 4, 1, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
            view.Core().HandleLoginAnswer(answer, sizeof answer);
            EXPECT_EQ(view.Record().mac[0], 0xA1);
            // The view always keeps the MAC, but the list entry only gets it while it is still
            // listed.
            EXPECT_EQ(entry->mac[0], deleted ? 0 : 0xA1) << deleted;
            // The connection closes while the list still exists; the list is deleted after the
            // view.
            view.CloseConnection();
        }
        delete frmDvrList;
        frmDvrList = nullptr;
    }
    SetSettingsFilePath({});
}

TEST(DvrView, RecordingIntoAFileOrSayingWhyNot)
{
    QTemporaryDir dir;
    LoggedInView v(DvrKind::Network, 4);
    const QString path = dir.filePath("Dvr-20261210-134507.dvr");
    EXPECT_TRUE(v.view.StartRecord(path));
    EXPECT_TRUE(v.view.IsRecording());
    v.view.StopRecord();
    EXPECT_FALSE(v.view.IsRecording());
    EXPECT_TRUE(QFile::exists(path));

    // A folder that does not exist makes StartRecord fail, say "Save File Error" and leave
    // recording off.
    EXPECT_FALSE(v.view.StartRecord(dir.filePath("missing/folder/x.dvr")));
    EXPECT_FALSE(v.view.IsRecording());
    EXPECT_EQ(v.view.pnlMsg->text(), "Save File Error");
}

TEST(DvrView, RecordsWithoutRoomOnTheUiThreadAreOfferedAgainInOrder)
{
    // A serial link delivers on the UI thread, where the producer cannot wait for the rings.
    LoggedInView v(DvrKind::Network, 4);
    v.view.OnConnected();
    ASSERT_TRUE(v.view.IsConnected());
    // More frames than a channel's ring and spill hold.
    const int records = (kPlayRingSlots + kPlaySpillFrames) / 3 + 4;
    for (int i = 0; i < records; ++i) {
        const auto r = testing_playpath::Record(
            1, {testing_playpath::Packet(uint32_t(3 * i), 0, 80), testing_playpath::Packet(uint32_t(3 * i + 1), 0, 80),
                testing_playpath::Packet(uint32_t(3 * i + 2), 0, 80)},
            uint32_t(10 + i));
        v.view.OfferMpegRecord(r.header, r.data);
    }
    // What does not fit waits in the view's own queue, and Pump lets the play scheduler drain it
    // in order.
    EXPECT_GT(v.view.PendingRecords(), 0u) << "kept, not dropped";
    EXPECT_TRUE(Pump([&] { return v.view.PendingRecords() == 0; }));
}

TEST(DvrView, RecordsOnTheUiThreadWaitForThePauseOfTheRecordBefore)
{
    // A serial link delivers playback records on the UI thread, which keeps each record's pause
    // (5 x 10 ms here) by holding the records after it instead of sleeping.
    LoggedInView v(DvrKind::Network, 4);
    v.view.OnConnected();
    v.view.SetMode(1);
    // Three records that each pause 50 ms: the second waits 50 ms after the first and the third 50
    // ms after the second, so emptying the queue takes at least 100 ms.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        auto r = testing_playpath::Record(1, {testing_playpath::Packet(uint32_t(i), 0, 80)}, uint32_t(10 + i));
        r.header.kind = 1;
        r.header.delay = 5;
        v.view.OfferMpegRecord(r.header, r.data);
    }
    EXPECT_EQ(v.view.PendingRecords(), 2u) << "the first is queued, the others wait for its pause";
    EXPECT_TRUE(Pump([&] { return v.view.PendingRecords() == 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

// The record-time reply of a new playback sets the slider's range: a span shorter than where the
// last playback stood lowers the slider's value, which is no seek the operator asked for. Moving
// the slider still is.
TEST(DvrView, ANewPlaybackSpanMovesTheSliderWithoutASeek)
{
    LoggedInView v(DvrKind::Network, 4);
    // Feeds a DvrCmdPlayInfo packet straight to the core as if the device had sent it.
    auto info = [&](std::vector<uint8_t> payload) {
        PacketHeader h;
        h.cmd = DvrCmdPlayInfo;
        h.length = uint16_t(payload.size());
        v.view.Core().OnPacket(h, payload.data());
    };
    // Little-endian: 800 = 0x320 becomes 0x20, 0x03, 0, 0.
    auto le32 = [](uint32_t x) {
        return std::vector<uint8_t>{uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
    };
    // A record-time reply: INFO_RECTIME, the base and the count as 32-bit numbers, then two 7-byte
    // times.
    auto recTime = [&](uint32_t base, uint32_t count) {
        std::vector<uint8_t> p{INFO_RECTIME};
        for (uint32_t x : {base, count})
            for (uint8_t b : le32(x))
                p.push_back(b);
        const uint8_t times[14] = {20, 26, 12, 10, 12, 0, 0, 20, 26, 12, 10, 13, 0, 0};
        p.insert(p.end(), times, times + 14);
        info(p);
    };
    // A span of 1000 with the position at 800 leaves the slider at 800.
    recTime(7, 1000);
    std::vector<uint8_t> pos{INFO_PLAYPOS};
    for (uint32_t x : {7u, 800u})
        for (uint8_t b : le32(x))
            pos.push_back(b);
    info(pos);
    ASSERT_EQ(v.view.TrackBar->value(), 800);
    v.link->sent.clear();
    // A span of 300 lowers the maximum to 300 and so clamps the value from 800 to 300, with no
    // command sent.
    recTime(9, 300);
    EXPECT_EQ(v.view.TrackBar->maximum(), 300);
    EXPECT_EQ(v.view.TrackBar->value(), 300);
    EXPECT_TRUE(v.link->sent.empty()) << "a seek went out";

    v.view.TrackBar->setValue(120); // the operator moves it
    ASSERT_EQ(v.link->sent.size(), 1u);
    // The seek sends PLAY_POS, the base 9 from the latest reply and the position 120, both
    // little-endian.
    EXPECT_EQ(v.link->sent[0], (std::vector<uint8_t>{DvrCmdPlay, PLAY_POS, 9, 0, 0, 0, 120, 0, 0, 0}));
}

// Pictures of late channels come with earlier times: the title never steps back in forward play,
// nor forward in back play, but follows a search to another place.
TEST(DvrView, PlaybackTitleNeverRunsBackward)
{
    TfrmDvrWin view;
    view.SetFrameMode(false, nullptr);
    view.SetCaptionText("demo");
    // Returns the seconds the title shows, read from its last two characters.
    auto show = [&](uint8_t second, uint8_t minute = 0) {
        FrameRecordHeader h;
        h.kind = 1;
        h.time = {20, 26, 1, 1, 12, minute, second};
        view.UpdateCaption(h);
        return view.GetFrame()->windowTitle().right(2).toInt();
    };
    // In forward play 15 after 16 keeps 16 and 16 after 17 keeps 17, while each later second is
    // shown.
    const uint8_t seconds[] = {15, 16, 15, 17, 16, 18};
    const int titles[] = {15, 16, 16, 17, 17, 18};
    for (size_t i = 0; i < std::size(seconds); ++i)
        EXPECT_EQ(show(seconds[i]), titles[i]) << i;
    // A jump to minute 30 is followed, and so is the jump back to minute 0, second 5.
    EXPECT_EQ(show(40, 30), 40) << "a search to another time";
    EXPECT_EQ(show(5), 5);
}
