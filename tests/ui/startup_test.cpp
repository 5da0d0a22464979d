#include "platform/debuglog.h"
#include "platform/settings.h"
#include "viewer/admin/shells.h"
#include "viewer/admin/dvrctrl.h"
#include "viewer/admin/pantilt.h"
#include "viewer/app/debug.h"
#include "viewer/app/dvrlist.h"
#include "viewer/view/dvrwin.h"
#include "viewer/app/forms.h"
#include "viewer/controls/mybutton.h"
#include "viewer/app/mainform.h"
#include "viewer/app/msg.h"
#include "viewer/app/startup.h"
#include "viewer/app/uihelpers.h"
#include "viewer/controls/placement.h"
#include "viewer/view/title.h"
#include "viewer/admin/dvrservices.h"
#include "viewer/base/vieweroptions.h"
#include "report/bands/pagorra.h"
#include "report/base/message.h"
#include "report/forms/compedform.h"
#include "report/forms/pgxmessage.h"
#include "report/forms/standardpreview.h"
#include "report/stored/extra.h"
#include "tests/common/modalscript.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace strandel;

namespace {

QApplication &App() { return *static_cast<QApplication *>(QApplication::instance()); }

class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        SetSettingsFilePath(dir.filePath("Strandel.ini"));
        oldCwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    void TearDown() override
    {
        QDir::setCurrent(oldCwd);
        SetSettingsFilePath({});
    }
    void Setting(const char *name, const QVariant &v)
    {
        QSettings s(SettingsFilePath(), QSettings::IniFormat);
        s.setValue(name, v);
    }
    QTemporaryDir dir;
    QString oldCwd;
};

} // namespace

TEST_F(UiTest, StartUpCreatesTheFormsInOrderAndShowsTheNotice)
{
    std::vector<std::string> order;
    CreateApplicationForms([&](const char *name) { order.push_back(name); });
    const std::vector<std::string> expected = {"frmMain",      "frmMsg",      "frmDebug",    "frmDvrList",
                                               "frmPanTilt",   "frmDvrSearch", "frmDvrStatus", "frmDvrCtrl",
                                               "frmAboutBox",  "Form1",        "frmDvrEnv"};
    EXPECT_EQ(order, expected);
    ShowStartupNotice();
    EXPECT_EQ(frmMsg->Text(), " Initializing Application" + QString(40, '.') + "OK");
    EXPECT_FALSE(frmMsg->isVisible());
    EXPECT_EQ(frmMain->windowTitle(), "Strandel");
    DestroyApplicationForms();
    EXPECT_EQ(frmMain, nullptr);
}

TEST_F(UiTest, ClosingAToolWindowReleasesItsToolbarButton)
{
    CreateApplicationForms({});
    struct Case {
        TMyButton *button;
        QWidget *window;
        void (TfrmMain::*click)();
    } cases[] = {{frmMain->btnPanTilt, frmPanTilt, &TfrmMain::btnPanTiltClick},
                 {frmMain->btnDvrCtrl, frmDvrCtrl, &TfrmMain::btnDvrCtrlClick}};
    for (const Case &c : cases) {
        c.button->SetDown(true);
        (frmMain->*c.click)();
        EXPECT_TRUE(c.window->isVisible());
        c.window->close();
        EXPECT_FALSE(c.button->Down());
    }
    DestroyApplicationForms();
}

TEST_F(UiTest, ToolWindowsCloseWithTheLastView)
{
    // They act on the current view: while one is left they stay, with none they close.
    CreateApplicationForms({});
    TfrmDvrWin *views[2];
    for (TfrmDvrWin *&v : views) {
        v = new TfrmDvrWin;
        DvrListRecord r;
        r.kind = uint8_t(DvrKind::Network);
        v->SetRecord(r);
        ASSERT_TRUE(frmMain->AddDvrWin(v));
    }
    for (TMyButton *b : {frmMain->btnPanTilt, frmMain->btnDvrCtrl})
        b->SetDown(true);
    frmMain->btnPanTiltClick();
    frmMain->btnDvrCtrlClick();
    ASSERT_TRUE(frmPanTilt->isVisible());
    ASSERT_TRUE(frmDvrCtrl->isVisible());

    frmMain->RemoveDvrWin(views[1]);
    EXPECT_TRUE(frmPanTilt->isVisible());
    EXPECT_TRUE(frmDvrCtrl->isVisible());
    frmMain->RemoveDvrWin(views[0]);
    EXPECT_FALSE(frmPanTilt->isVisible());
    EXPECT_FALSE(frmDvrCtrl->isVisible());
    EXPECT_FALSE(frmMain->btnPanTilt->Down());
    EXPECT_FALSE(frmMain->btnDvrCtrl->Down());
    QApplication::processEvents(); // the views' queued frees
    DestroyApplicationForms();
}

TEST_F(UiTest, FirstStartOpensTheToolbarModeWithDefaults)
{
    TfrmMain main;
    EXPECT_FALSE(main.IsFrameMode());
    EXPECT_EQ(main.pos(), QPoint(100, 100));
    EXPECT_EQ(main.size(), QSize(357, 50 + 162));
    const ViewerOptions &o = GetViewerOptions();
    EXPECT_EQ(o.showChannelTitle, 1);
    EXPECT_EQ(o.showDateTime, 0);
    EXPECT_EQ(o.showEvent, 1);
    EXPECT_EQ(o.showFrameRate, 1);
    EXPECT_EQ(o.useIpServer, 1);
    main.show();
    EXPECT_FALSE(main.btnCh[0]->isEnabled());
    EXPECT_FALSE(main.btnPlay->isEnabled());
    EXPECT_FALSE(main.lblClock->text().isEmpty());
}

TEST_F(UiTest, ControllerStepsTheToolbarHeight)
{
    Setting("MainController", 2);
    TfrmMain main;
    EXPECT_EQ(main.height(), 50 + 262);
    const int imgLeft = main.imgLeft->height();
    std::vector<int> heights;
    for (int i = 0; i < 3; ++i) {
        main.btnControllerClick();
        heights.push_back(main.Controller());
        if (main.Controller() == 0) {
            EXPECT_EQ(main.height(), 50);
        } else if (main.Controller() == 1) {
            EXPECT_EQ(main.height(), 50 + imgLeft + 1);
        }
    }
    EXPECT_EQ(heights, (std::vector<int>{0, 1, 2}));
}

TEST_F(UiTest, FrameModeUsesItsOwnGeometryAndFitsThePictureAspect)
{
    Setting("MainFrame", 1);
    Setting("MainPosXF", 30);
    Setting("MainPosYF", 40);
    Setting("MainPosWF", 640);
    Setting("MainPosHF", 480);
    TfrmMain main;
    EXPECT_TRUE(main.IsFrameMode());
    EXPECT_EQ(main.pos(), QPoint(30, 40));
    EXPECT_EQ(main.width(), 640);
    main.show();
    QWidget *picture = main.GetFrameDvrWin()->pnlDvr;
    EXPECT_EQ(picture->height(), 480 * picture->width() / 720);
}

// A saved frame size too small for any window (zero, one pixel, one side only) takes the default.
TEST_F(UiTest, FrameSizeBelowTheMinimumTakesTheDefault)
{
    Setting("MainFrame", 1);
    for (const QSize saved : {QSize(0, 0), QSize(1, 1), QSize(100, 600), QSize(800, 100)}) {
        SCOPED_TRACE(saved.width());
        Setting("MainPosWF", saved.width());
        Setting("MainPosHF", saved.height());
        TfrmMain main;
        EXPECT_EQ(main.size(), QSize(640, 500));
        main.show();
        // Shown, it grows from the default only as far as its tool column needs.
        EXPECT_GE(main.width(), 640);
        EXPECT_EQ(main.minimumSize(), main.size());
        EXPECT_GT(main.GetFrameDvrWin()->pnlDvr->height(), 200);
    }
}

// Saved positions and sizes beyond any screen (a damaged file) are brought back onto one.
TEST_F(UiTest, SavedGeometryIsFittedToTheScreens)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (int frame : {0, 1}) {
        SCOPED_TRACE(frame);
        Setting("MainFrame", frame);
        for (const char *name : {"MainPosX", "MainPosY", "MainPosXF", "MainPosYF", "MainPosWF", "MainPosHF"})
            Setting(name, 2147483647);
        TfrmMain main;
        main.show();
        EXPECT_TRUE(screen.contains(main.pos())) << main.pos().x() << "," << main.pos().y();
        EXPECT_LE(main.width(), screen.width());
        EXPECT_LE(main.height(), screen.height());
    }
    // A window saved on a screen left of the primary one starts on the primary one.
    Setting("MainFrame", 0);
    Setting("MainPosX", -5000);
    Setting("MainPosY", 40);
    TfrmMain main;
    EXPECT_EQ(main.pos(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());
}

// A place saved partly off the screen (the frame mode once saved x = -326) opens whole on it,
// in either mode and along either axis.
TEST_F(UiTest, APlaceSavedPartlyOffTheScreenOpensWholeOnIt)
{
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    const struct Case {
        int frame;
        QPoint saved;
    } cases[] = {{1, {-326, 10}}, {1, {40, avail.bottom() - 60}}, {0, {-200, 40}}, {0, {avail.right() - 100, 40}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame << " " << c.saved.x() << "," << c.saved.y());
        Setting("MainFrame", c.frame);
        Setting(c.frame ? "MainPosXF" : "MainPosX", c.saved.x());
        Setting(c.frame ? "MainPosYF" : "MainPosY", c.saved.y());
        Setting("MainPosWF", 560);
        Setting("MainPosHF", 400);
        TfrmMain main;
        main.show();
        QCoreApplication::processEvents(); // the frame mode's window is placed once framed
        const QRect frame = main.geometry().marginsAdded(WindowDecoration(&main));
        EXPECT_TRUE(avail.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    }
}

// The pictures drag the frameless toolbar; in frame mode the window has a title bar, and a press
// on them starts no move of the window (it goes on to the strip they lie on).
TEST_F(UiTest, InFrameModeAPressOnTheTopStripStartsNoMove)
{
    for (int frame : {0, 1}) {
        SCOPED_TRACE(frame);
        Setting("MainFrame", frame);
        TfrmMain main;
        main.show();
        struct Presses : QObject {
            int seen = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                seen += e->type() == QEvent::MouseButtonPress;
                return false;
            }
        } strip;
        main.imgTop->parentWidget()->installEventFilter(&strip);
        QTest::mousePress(main.imgTop, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(main.imgTop, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(strip.seen > 0, frame == 1);
    }
}

// Whatever place a window is given, it opens whole on a screen, title bar included.
TEST_F(UiTest, EveryWindowOpensWholeOnAScreen)
{
    KeepOpeningWindowsOnScreens();
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QPoint at : {QPoint(-324, 40), QPoint(avail.right() - 50, avail.bottom() - 20), QPoint(-5000, -5000)}) {
        SCOPED_TRACE(testing::Message() << at.x() << "," << at.y());
        QDialog w;
        w.resize(300, 200);
        w.move(at);
        w.show();
        const QRect frame = w.geometry().marginsAdded(WindowDecoration(&w));
        EXPECT_TRUE(avail.contains(frame)) << frame.x() << "," << frame.y();
    }
    KeepOpeningWindowsOnScreens(false);
}

// The address book and the options open beside the toolbar, not over it.
TEST_F(UiTest, ToolWindowsOpenClearOfTheToolbar)
{
    Setting("MainController", 0);
    Setting("ListPosX", 20);
    Setting("ListPosY", 20);
    CreateApplicationForms();
    frmMain->move(0, 0);
    frmMain->show();
    const QRect bar = frmMain->frameGeometry();
    frmMain->btnDvrListClick();
    const QRect list = frmDvrList->geometry().marginsAdded(WindowDecoration(frmDvrList));
    EXPECT_FALSE(list.intersects(bar)) << list.x() << "," << list.y() << " " << list.width() << "x" << list.height();
    frmDvrList->hide();
    QRect shown;
    test::ModalScript modal([&](QWidget *w) { shown = w->geometry().marginsAdded(WindowDecoration(w)); },
                            [](QWidget *w) { return w->objectName() == "frmOption"; });
    frmMain->btnOptionClick();
    ASSERT_TRUE(modal.Ran());
    EXPECT_FALSE(shown.intersects(bar)) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
    DestroyApplicationForms();
}

TEST_F(UiTest, SwitchingModesRestoresEachModesPosition)
{
    TfrmMain main;
    main.show();
    main.move(120, 130);
    main.btnFrameClick();
    ASSERT_TRUE(main.IsFrameMode());
    EXPECT_EQ(main.pos(), QPoint(10, 10));
    main.move(12, 60); // whole on the test's screen
    main.btnFrameClick();
    EXPECT_FALSE(main.IsFrameMode());
    // The toolbar has no frame: it is where its client area is (the platform may still
    // remember the frame margins of the mode before).
    EXPECT_EQ(main.geometry().topLeft(), QPoint(120, 130));
    main.btnFrameClick();
    EXPECT_EQ(main.pos(), QPoint(12, 60));
    main.btnFrameClick();
    EXPECT_EQ(main.geometry().topLeft(), QPoint(120, 130));
    EXPECT_TRUE(main.btnFrame->isEnabled());
    EXPECT_FALSE(main.IsSwitchingLayout());
}

TEST_F(UiTest, ClosingWritesTheSettings)
{
    {
        TfrmMain main;
        main.show();
        main.move(222, 111);
        main.close();
    }
    QSettings s(SettingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(s.value("MainPosX").toInt(), 222);
    EXPECT_EQ(s.value("MainPosY").toInt(), 111);
    EXPECT_EQ(s.value("MainFrame").toInt(), 0);
    EXPECT_EQ(s.value("MainPosWF").toInt(), 640);
}

// One line the settings reader cannot make sense of costs only that line: the start keeps every
// other value, and the line stays in the file.
TEST_F(UiTest, ADamagedSettingsFileKeepsEveryReadableValue)
{
    for (const char *bad : {"just some words", "\x01", "[[[x"}) {
        const QByteArray ini = QByteArray("[General]\nMainPosX=10\nMainPosY=20\n") + bad +
                               "\nFontSize=12\nUseIpServer=0\nDisplayChTitle=0\nDisplayChEvent=0\n";
        {
            QFile f(SettingsFilePath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(ini);
        }
        {
            TfrmMain main;
            EXPECT_EQ(main.pos(), QPoint(10, 20)) << bad;
            EXPECT_EQ(main.font().pointSize(), 12) << bad;
            const ViewerOptions &o = GetViewerOptions();
            EXPECT_EQ(o.useIpServer, 0) << bad;
            EXPECT_EQ(o.showChannelTitle, 0) << bad;
            EXPECT_EQ(o.showEvent, 0) << bad;
        }
        QFile f(SettingsFilePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray after = f.readAll();
        EXPECT_TRUE(after.startsWith(ini)) << after.constData();
    }
}

namespace {

// Counts the times the settings file is written (in place or renamed over), from the moment of
// its making.
class FileWrites {
public:
    explicit FileWrites(const QString &path) : name_(QFileInfo(path).fileName().toUtf8())
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd_, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FileWrites() { ::close(fd_); }
    int Take()
    {
        int writes = 0;
        alignas(inotify_event) char buf[8192];
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;)
            for (char *p = buf; p < buf + n;) {
                const auto *e = reinterpret_cast<inotify_event *>(p);
                writes += e->len > 0 && name_ == e->name;
                p += sizeof(inotify_event) + e->len;
            }
        return writes;
    }

private:
    QByteArray name_;
    int fd_;
};

} // namespace

// Start-up reads some thirty values and the exit writes a dozen: each writes the settings file
// once, however large it is, not once a value.
TEST_F(UiTest, StartAndExitWriteTheSettingsFileOnceEach)
{
    Setting("Other", 1);
    FileWrites writes(SettingsFilePath());
    CreateApplicationForms();
    EXPECT_EQ(writes.Take(), 1); // the program's values were missing: their defaults
    frmMain->move(150, 160);
    frmMain->close();
    DestroyApplicationForms();
    EXPECT_EQ(writes.Take(), 1);
    QSettings s(SettingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(s.value("MainPosX").toInt(), 150);
    EXPECT_EQ(s.value("Other").toInt(), 1);
    // Nothing changed: nothing is written.
    CreateApplicationForms();
    frmMain->close();
    DestroyApplicationForms();
    EXPECT_EQ(writes.Take(), 0);
}

// Settings the operator changed that cannot be saved: a box names the file and the reason, once,
// and never inside the write; what the closing windows wrote is said after the message loop.
TEST_F(UiTest, SettingsThatCannotBeSavedAreToldInABoxOnce)
{
    Setting("MainPosX", 1);
    ASSERT_EQ(::chmod(QFile::encodeName(SettingsFilePath()).constData(), 0444), 0);
    InstallSettingsNotice();
    QString shown;
    auto isBox = [](QWidget *w) { return qobject_cast<QMessageBox *>(w) != nullptr; };
    {
        test::ModalScript modal([&](QWidget *w) { shown = static_cast<QMessageBox *>(w)->text(); }, isBox);
        RegWriteInt("MainPosX", 2);
        EXPECT_FALSE(modal.Ran()); // not inside the write
        ASSERT_TRUE(QTest::qWaitFor([&] { return modal.Ran(); }));
    }
    EXPECT_TRUE(shown.contains(SettingsFilePath())) << shown.toStdString();
    EXPECT_TRUE(shown.contains("read-only")) << shown.toStdString();
    EXPECT_EQ(RegReadInt("MainPosX", 0), 2);
    {
        test::ModalScript modal([](QWidget *) {}, isBox);
        RegWriteInt("MainPosX", 3);
        QCoreApplication::processEvents(); // runs what the write queued
        EXPECT_FALSE(modal.Ran());
    }
    // Another file, that fails as the main window closes: the loop is ending then (a box would
    // close with it), so it is said after the loop.
    SetSettingsFilePath(dir.filePath("Strandel.ini/Strandel.ini"));
    shown.clear();
    CreateApplicationForms();
    frmMain->show();
    frmMain->move(60, 70);
    {
        test::ModalScript modal([&](QWidget *w) { shown = static_cast<QMessageBox *>(w)->text(); }, isBox);
        frmMain->close();
        QCoreApplication::processEvents(); // the loop's last turn
        EXPECT_FALSE(modal.Ran());
        ShowSettingsNotice(); // after the loop
        EXPECT_TRUE(modal.Ran());
    }
    DestroyApplicationForms();
    EXPECT_TRUE(shown.contains(dir.filePath("Strandel.ini/Strandel.ini"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains("cannot be made")) << shown.toStdString();
    SetSettingsNoticeSink({});
}

TEST_F(UiTest, LongServerNameKeepsItsFirst127Characters)
{
    Setting("IpServerName", QString(200, 'a'));
    ViewerOptions o;
    ReadViewerOptions(o);
    EXPECT_EQ(std::string(o.ipServerName.data()), std::string(127, 'a'));
    // Longer than any host name: the built-in server.
    Setting("IpServerName", QString(1000000, 'a'));
    ReadViewerOptions(o);
    EXPECT_EQ(std::string(o.ipServerName.data()), "127.0.0.1");
}

TEST(FitFrameSizing, KeepsThePictureAt720ByV)
{
    struct Case {
        QRect proposed;
        SizingEdge edge;
        QSize picture;
    } cases[] = {
        {QRect(0, 0, 100 + 160, 100 + 120), SizingEdge::BottomRight, QSize(225, 150)},
        {QRect(5, 5, 900 + 160, 400 + 120), SizingEdge::Right, QSize(900, 600)},
        {QRect(5, 5, 900 + 160, 400 + 120), SizingEdge::Bottom, QSize(600, 400)},
        {QRect(-20, -30, 720 + 160, 480 + 120), SizingEdge::TopLeft, QSize(720, 480)},
    };
    for (const auto &c : cases) {
        const QRect r = FitFrameSizing(c.proposed, c.edge, 160, 120, 480);
        EXPECT_EQ(r.size(), c.picture + QSize(160, 120));
        EXPECT_GE(r.left(), 0);
        EXPECT_GE(r.top(), 0);
    }
}

TEST_F(UiTest, DebugWindowKeepsTheNewest1024Lines)
{
    TfrmDebug debug;
    EXPECT_EQ(DebugPrint("hidden"), 0);
    debug.show();
    QApplication::processEvents();
    QStringList first = debug.Lines();
    ASSERT_EQ(first.size(), 2) << first.join("|").toStdString();
    EXPECT_EQ(first[1], "895, 494, 205, 394");
    for (int i = 1; i <= 1100; ++i)
        DebugPrint("%d", i);
    QApplication::processEvents();
    const QStringList lines = debug.Lines();
    ASSERT_EQ(lines.size(), 1024);
    EXPECT_EQ(lines.first(), "77");
    EXPECT_EQ(lines.last(), "1100");
    debug.hide();
    EXPECT_EQ(DebugPrint("hidden"), 0);
    debug.show();
    QApplication::processEvents();
    EXPECT_EQ(debug.Lines().size(), 2);
}

TEST_F(UiTest, TheAboutBoxAndTheToolbarShowOneVersion)
{
    CreateApplicationForms({});
    const QString toolbar = frmMain->lblInfo->text();
    ASSERT_TRUE(toolbar.startsWith(u'V')) << toolbar.toStdString();
    const QString version = toolbar.mid(1);
    EXPECT_FALSE(version.isEmpty());
    EXPECT_EQ(frmAboutBox->Version->text(), "Version " + version);
    QString shown;
    test::ModalScript modal([&](QWidget *) { shown = frmAboutBox->Version->text(); },
                            [](QWidget *w) { return w == frmAboutBox; });
    frmMain->Image1DblClick();
    EXPECT_TRUE(modal.Ran());
    EXPECT_EQ(shown, "Version " + version);
    DestroyApplicationForms();
}

TEST_F(UiTest, TheOptionsDialogOpensWithItsTitleBarOnTheScreen)
{
    TfrmMain main;
    main.move(100, 10); // the frameless toolbar window near the top of the screen
    main.show();
    const QRect avail = main.screen()->availableGeometry();
    QRect shown;
    test::ModalScript modal([&](QWidget *w) { shown = w->geometry(); },
                            [](QWidget *w) { return w->objectName() == "frmOption"; });
    main.btnOptionClick();
    ASSERT_TRUE(modal.Ran());
    EXPECT_GE(shown.top(), avail.top() + main.style()->pixelMetric(QStyle::PM_TitleBarHeight)) << "no room for the title bar";
    EXPECT_LE(shown.bottom(), avail.bottom());
}

TEST_F(UiTest, TheDebugWindowShowsNoEmptyPictureBand)
{
    TfrmDebug debug;
    debug.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&debug));
    // The lines fill the window: no grey band where a picture would be.
    EXPECT_EQ(debug.edtMsg->geometry(), debug.rect());
    const QImage shot = debug.grab().toImage();
    const QColor olive(0x80, 0x80, 0x00);
    EXPECT_EQ(shot.pixelColor(debug.width() / 3, 100), olive); // where the picture was
    EXPECT_EQ(shot.pixelColor(debug.width() / 3, debug.height() / 2), olive);
    debug.hide();
}

// The debug window opens whole on the screen, title bar included, and its lines read on the
// olive memo whatever the theme's text colour (a dark theme's light grey among them).
TEST_F(UiTest, TheDebugWindowOpensOnTheScreenWithLinesThatRead)
{
    const QPalette theme = QApplication::palette();
    QPalette dark = theme;
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    QApplication::setPalette(dark);
    {
        TfrmDebug debug;
        debug.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&debug));
        const QRect avail = debug.screen()->availableGeometry();
        const int title = debug.style()->pixelMetric(QStyle::PM_TitleBarHeight);
        EXPECT_GE(debug.geometry().top(), avail.top() + title);
        EXPECT_LE(debug.geometry().bottom(), avail.bottom());
        EXPECT_GE(debug.geometry().left(), avail.left());
        EXPECT_LE(debug.geometry().right(), avail.right());
        debug.edtMsg->setPlainText("0123456789 ABCDEFGHIJ"); // showing cleared it
        const QImage memo = debug.edtMsg->viewport()->grab().toImage();
        int darkest = 255;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < memo.width() / 2; ++x)
                darkest = std::min(darkest, qGray(memo.pixel(x, y)));
        EXPECT_LT(darkest, 40) << "the lines are dark on the olive memo";
        EXPECT_EQ(memo.pixelColor(memo.width() - 5, memo.height() - 5), QColor(0x80, 0x80, 0x00));
    }
    QApplication::setPalette(theme);
}

TEST_F(UiTest, MessageWindowReplacesItsText)
{
    TfrmMsg msg;
    msg.SetMsg("Success !!");
    msg.SetMsg("Fail !!");
    EXPECT_EQ(msg.Text(), "Fail !!");
    EXPECT_TRUE(msg.isVisible());
    msg.BitBtn1->click();
    EXPECT_FALSE(msg.isVisible());
}

TEST_F(UiTest, AMessageRaisedInsideAModalDialogIsAboveItAndTakesAClick)
{
    TfrmMsg msg;
    QDialog setup;
    setup.setObjectName("frmDvrEnv");
    setup.resize(400, 300);
    test::ModalScript modal(
        [&](QWidget *) {
            msg.SetMsg("Success !!");
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&msg));
            ASSERT_NE(msg.windowHandle(), nullptr);
            // Transient for the dialog: the window manager keeps it above, Qt does not block it.
            EXPECT_EQ(msg.windowHandle()->transientParent(), setup.windowHandle());
            EXPECT_TRUE(QTest::qWaitForWindowActive(&msg));
            // Through the window, as the window system delivers it: a blocked window drops it.
            QTest::mouseClick(msg.windowHandle(), Qt::LeftButton, {}, msg.BitBtn1->geometry().center());
            EXPECT_FALSE(msg.isVisible()) << "the click did not reach the message";
            EXPECT_TRUE(setup.isVisible());
        },
        [&](QWidget *w) { return w == &setup; });
    setup.exec();
    EXPECT_TRUE(modal.Ran());

    // Without a modal dialog it is a window of its own again; Enter acknowledges it.
    msg.SetMsg("Fail !!");
    EXPECT_EQ(msg.windowHandle()->transientParent(), nullptr);
    EXPECT_TRUE(msg.isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&msg));
    QTest::keyClick(msg.windowHandle(), Qt::Key_Return);
    EXPECT_FALSE(msg.isVisible());
}

TEST(FolderDialog, PositionCentresOnTheOwnerOrUsesThePoint)
{
    FolderBrowseParams p;
    p.x = 10;
    p.y = 20;
    EXPECT_EQ(FolderDialogPosition(p, QSize(300, 200)), QPoint(10, 20));
    p.width = 401;
    p.height = 301;
    EXPECT_EQ(FolderDialogPosition(p, QSize(300, 200)), QPoint(60, 70));
    p.width = 100;
    p.height = 100;
    EXPECT_EQ(FolderDialogPosition(p, QSize(301, 301)), QPoint(10 - 100, 20 - 100));
}

TEST_F(UiTest, DecodeJpegRefusesBrokenPicturesAndKeepsTheBitmap)
{
    QImage bitmap(3, 3, QImage::Format_ARGB32);
    JpegPicture junk{{0xFF, 0xD8, 1, 2, 3}};
    EXPECT_EQ(DecodeJpeg(&junk, &bitmap), nullptr);
    EXPECT_EQ(bitmap.size(), QSize(3, 3));
    EXPECT_EQ(DecodeJpeg(nullptr, &bitmap), nullptr);
}

TEST_F(UiTest, TheMainWindowsServicesReachItsViewsAndHelpers)
{
    CreateApplicationForms({});
    ASSERT_NE(GetMainServices(), nullptr);
    EXPECT_EQ(GetCurrentDvrWin(), nullptr);
    EXPECT_EQ(QString::fromStdString(GetStartDir()), frmMain->GetStartDir());
    auto *view = new TfrmDvrWin;
    frmMain->AddDvrWin(view);
    frmMain->SetCurrentDvrWin(view);
    EXPECT_EQ(GetCurrentDvrWin(), &view->Services());
    // The calendar answers with the date picked in it; cancelled, with nothing.
    for (bool ok : {true, false}) {
        QTimer::singleShot(50, [ok] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                if (auto *cal = d->findChild<QCalendarWidget *>())
                    cal->setSelectedDate(QDate(2026, 12, 24));
                d->done(ok ? 1 : 2);
            }
        });
        const auto date = SelectDate(QDate(2026, 12, 10), nullptr);
        EXPECT_EQ(date.has_value(), ok);
        if (ok) {
            EXPECT_EQ(*date, QDate(2026, 12, 24));
        }
    }
    // The main window frees the view it still holds when it goes.
    DestroyApplicationForms();
    EXPECT_EQ(GetCurrentDvrWin(), nullptr);
}

// What the program gives the report engine at start: a report with no preview of its own shows
// the standard preview (here from its settings form's Preview button), and the engine's
// messages open a message box.
TEST_F(UiTest, ReportsPreviewInTheStandardPreviewAndTellTheUser)
{
    InstallReportWindows();
    QStringList told;
    PgxSetDialogMessageHook([&](QWidget *, const QString &text) { told << text; });

    TPagorra report;
    report.CreateBand(TPgxBandType::rbTitle)->SetHeight(200);
    int pagesShown = -1;
    // Closes the window as a user would, once its page is there.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<TPgxStandardPreview *>(w); form && form->isVisible()) {
                if (!report.Available() || !report.Printer()
                    || report.Printer()->Status() != TPgxPrinterStatus::mpFinished)
                    return;
                pagesShown = report.Printer()->PageCount();
                closer.stop();
                form->close();
                return;
            }
    });
    closer.start();
    TPgxCompEd settings;
    settings.SetPagorra(&report);
    settings.Preview->click();
    EXPECT_EQ(pagesShown, 1);
    EXPECT_TRUE(told.isEmpty());

    EXPECT_EQ(PgxLoadReport(dir.filePath("missing.frm")), nullptr);
    EXPECT_EQ(told, QStringList{QStringLiteral("Error loading report")});

    RegisterPreviewClass(nullptr);
    RegisterReportMessageHook(nullptr);
    PgxSetDialogMessageHook({});
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TPgxStandardPreview *>(w))
            delete w;
}

// Frame mode and back, with each long-lived window open, at each toolbar height: every panel
// is where its mode puts it, shown, and the toolbar keeps the height its controller gives it.
TEST_F(UiTest, SwitchingModesKeepsEveryPanelWhateverIsOpen)
{
    CreateApplicationForms({});
    TfrmMain &main = *frmMain;
    main.show();
    const QList<QWidget *> windows = {nullptr, frmPanTilt, frmDvrCtrl, frmDvrList, frmDebug};
    const int imgLeft = main.imgLeft->height();
    const auto checkToolbar = [&](int controller) {
        const int top = main.pnlToolTop->height();
        const int extra = controller == 0 ? 0 : controller == 1 ? imgLeft + 1 : imgLeft + 101;
        EXPECT_EQ(main.size(), QSize(357, top + extra));
        EXPECT_TRUE(main.pnlLeft->isVisible());
        EXPECT_EQ(main.pnlLeft->geometry(), QRect(0, top, 357, extra));
        EXPECT_EQ(main.pnlToolPlay->parentWidget(), main.pnlLeft);
        for (QWidget *panel : {main.pnlToolCh, main.pnlToolControl, main.pnlToolSearch, main.pnlToolPlay,
                               main.pnlToolMulti, main.pnlToolClock}) {
            SCOPED_TRACE(panel->objectName().toStdString());
            EXPECT_TRUE(panel->isVisible());
            EXPECT_TRUE(QRect(0, 0, 357, imgLeft).contains(panel->geometry()));
        }
        EXPECT_FALSE(main.GetFrameDvrWin()->isVisible());
    };
    const auto checkFrame = [&] {
        const int top = main.pnlToolTop->height(), playH = main.pnlToolPlay->height();
        const int W = main.width(), H = main.height();
        EXPECT_EQ(main.pnlToolPlay->parentWidget(), &main);
        EXPECT_TRUE(main.pnlToolPlay->isVisible());
        EXPECT_EQ(main.pnlToolPlay->geometry(), QRect(0, H - playH, W, playH));
        EXPECT_TRUE(main.pnlLeft->isVisible());
        const int leftW = main.pnlToolCh->width() + 12;
        EXPECT_EQ(main.pnlLeft->geometry(), QRect(W - leftW, top, leftW, H - top - playH));
        EXPECT_TRUE(main.GetFrameDvrWin()->isVisible());
        EXPECT_EQ(main.GetFrameDvrWin()->geometry(), QRect(0, top, W - leftW, H - top - playH));
        for (QWidget *panel : {main.pnlToolCh, main.pnlToolControl, main.pnlToolSearch, main.pnlToolMulti,
                               main.pnlToolClock})
            EXPECT_TRUE(panel->isVisible()) << panel->objectName().toStdString();
    };
    for (int controller = 0; controller < 3; ++controller) {
        while (main.Controller() != controller)
            main.btnControllerClick();
        for (QWidget *w : windows) {
            SCOPED_TRACE(testing::Message() << "controller " << controller << ", "
                                            << (w ? w->objectName().toStdString() : "nothing open"));
            if (w)
                w->show();
            for (int round = 0; round < 2; ++round) {
                main.btnFrameClick();
                ASSERT_TRUE(main.IsFrameMode());
                checkFrame();
                main.btnFrameClick();
                ASSERT_FALSE(main.IsFrameMode());
                checkToolbar(controller);
            }
            if (w)
                w->hide();
        }
    }
    DestroyApplicationForms();
}
