/*
 * Builds and runs the viewer's main window in one of two layouts: a borderless toolbar strip whose
 * recorder views live in their own frames, or a framed window that docks the views beside a tool
 * column and keeps their picture at 720:V. BuildControls makes every panel and button and wires
 * its handler; FormCreate then reads the saved positions, fits them to the screens and sets the
 * layout; FormShow finishes the set-up when the window first appears. Views come in through
 * AddDvrWin and leave through RemoveDvrWin, which queues the actual free to OnFreeView. The list
 * lstDvrWin, dvrWins_ and viewCount_ are kept in step under ListLock, and CurrentDvrWin decides
 * what the toolbar, audio and transport buttons act on. UpdateToolbar runs again whenever the
 * current view or its state changes, and FormClose removes all views and writes the settings in
 * one batch.
 */
#include "viewer/app/mainform.h"

#include "viewer/admin/dvrctrl.h"
#include "viewer/admin/option.h"
#include "viewer/admin/pantilt.h"
#include "viewer/admin/print.h"
#include "viewer/admin/shells.h"
#include "viewer/app/debug.h"
#include "viewer/app/dvrlist.h"
#include "viewer/app/dvrsearch.h"
#include "viewer/view/dvrwin.h"
#include "viewer/app/forms.h"
#include "viewer/base/global.h"
#include "viewer/link/crc32.h"
#include "platform/debuglog.h"
#include "platform/langtable.h"
#include "platform/settings.h"
#include "viewer/view/title.h"
#include "viewer/base/vieweroptions.h"
#include "viewer/controls/mybutton.h"
#include "viewer/controls/placement.h"
#include "viewer/base/version.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QPainter>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace strandel {

// Sizes a framed window so that its picture area (the rect less dx by dy of column and bars) keeps
// 720:V after a drag of the given edge; left and top are kept, each clamped to at least 0. A side
// edge makes the height follow the width, a top or bottom edge makes the width follow the height,
// and a corner keeps the smaller of the two. Example: V 480, picture 720 by 500, BottomRight:
// 500*720/480 = 750 exceeds 720, so the height becomes 480.
QRect FitFrameSizing(const QRect &rect, SizingEdge edge, int dx, int dy, int V)
{
    // A zero or negative picture height would divide by zero below; 480 is used instead.
    if (V <= 0)
        V = 480;
    int left = std::max(0, rect.left());
    int top = std::max(0, rect.top());
    int w = rect.width() - dx;
    int h = rect.height() - dy;
    // If either side is too small, both are reset to the least picture, which is itself 720:V (V
    // 480: 225 by 150), so the minimum is reached in aspect and not by stretching one side.
    if (h < 150 || w < 108000 / V) {
        w = 108000 / V;
        h = 150;
    }
    if (edge == SizingEdge::Left || edge == SizingEdge::Right)
        h = w * V / 720;
    else if (edge == SizingEdge::Top || edge == SizingEdge::Bottom)
        w = h * 720 / V;
    // Integer division rounds down, so the side that is kept can lose a pixel against the side
    // that was dragged.
    if (h * 720 / V > w)
        h = V * w / 720;
    else
        w = h * 720 / V;
    return QRect(left, top, w + dx, h + dy);
}

namespace {
// Smaller than this no caption is readable; such a caption is left cut.
constexpr int kMinCaptionPixels = 6;
} // namespace

// Draws a strip of four cell-sized glyphs side by side: cell 0 is the face with a raised bevel and
// black text, cell 1 the same with darker text, cell 2 a darker fill with a sunken bevel and white
// text, and cell 3 a lighter fill with a raised bevel and black text. All four cells share one
// font size and one text rect.
QImage MakeCaptionGlyph(const QString &caption, QSize cell, const QColor &face)
{
    QImage strip(cell.width() * 4, cell.height(), QImage::Format_ARGB32);
    strip.fill(face);
    QPainter p(&strip);
    // The caption keeps a pixel clear of the bevel on every side. Fonts differ from system to
    // system, so the size is the largest at which the wrapped caption fits there.
    const QRect inner(2, 2, std::max(1, cell.width() - 4), std::max(1, cell.height() - 4));
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    QFont f("DejaVu Sans");
    // Tries pixel sizes from min(11, cell height - 6), but no less than 8, down to 6, and keeps
    // the first that fits; a cell 16 high starts at 10, a cell 36 high at 11. When no size fits,
    // the loop ends with 6 set and the caption is drawn cut.
    for (int px = std::max(8, std::min(11, cell.height() - 6)); px >= kMinCaptionPixels; --px) {
        f.setPixelSize(px);
        const QRect need = QFontMetrics(f).boundingRect(inner, flags, caption);
        if (need.width() <= inner.width() && need.height() <= inner.height())
            break;
    }
    p.setFont(f);
    // One text colour per cell, in cell order.
    const QColor text[4] = {Qt::black, face.darker(150), Qt::white, Qt::black};
    for (int i = 0; i < 4; ++i) {
        const QRect r(i * cell.width(), 0, cell.width(), cell.height());
        if (i == 2)
            p.fillRect(r, face.darker(140));
        else if (i == 3)
            p.fillRect(r, face.lighter(115));
        // A pen that is light on top and left and dark on bottom and right gives a raised edge;
        // cell 2 swaps the two to look sunken.
        p.setPen(i == 2 ? face.darker(200) : face.lighter(140));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(i == 2 ? face.lighter(140) : face.darker(200));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        p.setPen(text[i]);
        // inner is relative to one cell, so it is moved to each cell's top-left.
        p.drawText(inner.translated(r.topLeft()), flags, caption);
    }
    return strip;
}

namespace {

const QSize kFrameDefaultSize(640, 500);
const QSize kFrameMinSize(320, 240);

// A saved position or size is only used as far as a screen can hold it: values from a damaged
// settings file must not overflow the layout arithmetic, a window saved partly off the screens
// opens whole on the one that held most of it, and one saved on a screen that is gone starts
// on the primary one. x, y: where the window (frame included) goes; w, h: its client size,
// to which deco adds the frame.
void FitToScreens(int &x, int &y, int *w, int *h, QSize fallbackSize, QMargins deco)
{
    // Too small to hold the tool column beside a picture: the size was never a real window's.
    if (w && h && (*w < kFrameMinSize.width() || *h < kFrameMinSize.height())) {
        DebugPrint("Frame size %d x %d below the minimum: default taken\n", *w, *h);
        *w = kFrameDefaultSize.width();
        *h = kFrameDefaultSize.height();
    }
    // areas gathers each screen's usable area, which is used for placing; all is the union of the
    // full screen rects and only bounds the values.
    std::vector<QRect> areas;
    QRect all;
    for (const QScreen *screen : QGuiApplication::screens()) {
        areas.push_back(screen->availableGeometry());
        all |= screen->geometry();
    }
    const QScreen *primary = QGuiApplication::primaryScreen();
    // When there is no primary screen, a 1920 by 1080 area at the origin is assumed.
    const QRect start = primary ? primary->availableGeometry() : QRect(0, 0, 1920, 1080);
    if (areas.empty() || !primary) {
        areas = {start};
        all = start;
    }
    const QSize decoration(deco.left() + deco.right(), deco.top() + deco.bottom());
    if (w)
        *w = std::clamp(*w, 1, all.width());
    if (h)
        *h = std::clamp(*h, 1, all.height());
    // x may lie at most one union width left of the union and no further right than its right
    // edge, and y likewise, so the frame rect below stays within int range.
    x = std::clamp(x, all.left() - all.width(), all.right());
    y = std::clamp(y, all.top() - all.height(), all.bottom());
    // Without a client size (the toolbar case) the frame is fallbackSize, and no decoration is
    // added.
    QSize size = w && h ? QSize(*w, *h) + decoration : fallbackSize;
    QRect frame(QPoint(x, y), size);
    // A frame larger than the screen it goes on is made to fit it.
    QRect area = start;
    // The chosen area is the one the frame overlaps most; the area product is taken in long long
    // so two large sides cannot overflow int. With no overlap at all, the primary's area is kept.
    long long most = 0;
    for (const QRect &a : areas)
        if (const QRect c = a.intersected(frame); !c.isEmpty() && (long long)c.width() * c.height() > most) {
            most = (long long)c.width() * c.height();
            area = a;
        }
    // Only a sized window is shrunk to fit: its client size gives up what the decoration needs,
    // but never drops below 1.
    if (w && h) {
        *w = std::clamp(*w, 1, std::max(1, area.width() - decoration.width()));
        *h = std::clamp(*h, 1, std::max(1, area.height() - decoration.height()));
        frame.setSize(QSize(*w, *h) + decoration);
    }
    // WholeOnOneArea gives the top-left the frame is put at, from the areas and the primary's
    // area.
    const QPoint place = WholeOnOneArea(frame, areas, start);
    x = place.x();
    y = place.y();
}

// A bare QFrame with the given object name and size; its position is set later by SetFrameMode and
// Realign.
QFrame *MakePanel(QWidget *parent, const char *name, int w, int h)
{
    auto *p = new QFrame(parent);
    p->setObjectName(name);
    p->resize(w, h);
    return p;
}

// The face colour every caption glyph is drawn on.
const QColor kButtonFace(0xC4, 0xB0, 0x94);

// Every toolbar button is made here: the caption doubles as the tooltip, the four-cell glyph strip
// is drawn at the button's own size, and groupIndex stays 0 unless a group is given. AllowAllUp is
// set on each button.
TMyButton *MakeButton(QWidget *parent, const char *name, const char *text, QRect geometry, int groupIndex = 0)
{
    auto *b = new TMyButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(text);
    b->setGeometry(geometry);
    b->SetGroupIndex(groupIndex);
    b->SetAllowAllUp(true);
    b->SetGlyph(MakeCaptionGlyph(text, geometry.size(), kButtonFace));
    b->SetNumGlyphs(4);
    return b;
}

// Unpacks a colour stored as 0x00BBGGRR, with red in the low byte: 0xC4B094 gives red 0x94, green
// 0xB0 and blue 0xC4.
QColor ColorFromTColor(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

} // namespace

// A top-level window with the colour and font of the designed form. FormCreate runs last because
// it reads and places the controls that BuildControls makes.
TfrmMain::TfrmMain(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName("frmMain");
    setWindowTitle("Strandel");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, ColorFromTColor(0xC4B094));
    setPalette(p);
    setFont(QFont("Arial", 8));
    resize(569, 324);
    BuildControls();
    // Each channel button carries its 1-based number in the "Tag" property.
    for (int i = 0; i < 16; ++i)
        btnCh[size_t(i)]->setProperty("Tag", i + 1);
    // The audio objects are children of the window and go with it.
    Capture = new WaveCapture(this);
    Playback = new WavePlayback(this);
    // Any change in the system's audio devices runs AudioDevicesChanged.
    WatchAudioDevices(this, [this] { AudioDevicesChanged(); });
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // Capture first, so no microphone block is routed while the rest goes; the objects
    // themselves go with the window's children, in the same order.
    audioClosed_ = true;
    // Setting audioClosed_ first keeps ApplyAudioState, AudioDevicesChanged and PlayAudio from
    // using the devices again during teardown.
    Capture->Close();
    Playback->Close();
    // Views still registered, and those whose queued free never ran, go with the main window.
    for (TfrmDvrWin *view : dvrWins_)
        pendingFree_.insert(view);
    // Each view is deleted here directly; OnFreeView calls still queued with this window as
    // context are dropped once the window is destroyed.
    for (TfrmDvrWin *view : pendingFree_)
        delete view;
}

void TfrmMain::BuildControls()
{
    // The top strip is built kClientWidth wide and 50 high; Realign later stretches it to the
    // window's width in both layouts.
    pnlToolTop = MakePanel(this, "pnlToolTop", kClientWidth, 50);
    imgTop = new QLabel(pnlToolTop);
    imgTop->setObjectName("imgTop");
    imgTop->setScaledContents(true);
    imgTop->setGeometry(0, 0, kClientWidth, 50);
    Image1 = new QLabel(pnlToolTop);
    Image1->setObjectName("Image1");
    Image1->setGeometry(8, 9, 32, 32);
    // The six large buttons stand 44 px apart from x 48, to the right of the 32 px Image1 at x 8.
    const char *large[][2] = {{"btnDvrList", "DVR List"},        {"btnDvrSearch", "DVR Search"},
                              {"btnHdd", "HDD Search"},          {"btnFile", "FILE Search"},
                              {"btnArange", "Arrange Windows"},  {"btnOption", "Viewer Option"}};
    TMyButton **largeButtons[] = {&btnDvrList, &btnDvrSearch, &btnHdd, &btnFile, &btnArange, &btnOption};
    for (int i = 0; i < 6; ++i)
        *largeButtons[i] = MakeButton(pnlToolTop, large[i][0], large[i][1], QRect(48 + i * 44, 7, 42, 36));
    // The small corner buttons start at x 0; Realign moves them to the right edge, with X and "-"
    // on the upper row and F and C on the lower one.
    btnMin = MakeButton(pnlToolTop, "btnMin", "-", QRect(0, 2, 18, 16));
    btnExit = MakeButton(pnlToolTop, "btnExit", "X", QRect(0, 2, 18, 16));
    btnController = MakeButton(pnlToolTop, "btnController", "C", QRect(0, 20, 18, 16));
    btnFrame = MakeButton(pnlToolTop, "btnFrame", "F", QRect(0, 20, 18, 16));
    // SpeedButton3 is never shown; its click removes every view.
    SpeedButton3 = MakeButton(pnlToolTop, "SpeedButton3", "Close", QRect(0, 0, 18, 16));
    SpeedButton3->setVisible(false);

    pnlLeft = MakePanel(this, "pnlLeft", 356, 262);
    imgLeft = new QLabel(pnlLeft);
    imgLeft->setObjectName("imgLeft");
    imgLeft->setScaledContents(true);
    imgLeft->setGeometry(0, 0, 356, 161);
    // bvLeft is a thin bevel shown only in frame mode, where SetFrameMode sizes it to the stacked
    // panels.
    bvLeft = MakePanel(pnlLeft, "bvLeft", 2, 10);
    bvLeft->setVisible(false);

    pnlToolCh = MakePanel(pnlLeft, "pnlToolCh", 112, 112);
    // Sixteen channel buttons form a 4 by 4 grid on a 25 px pitch, all in group 1. They stay
    // disabled until UpdateToolbar enables those of a logged-in view.
    for (int i = 0; i < 16; ++i) {
        const QByteArray name = "btnCh" + QByteArray::number(i + 1);
        btnCh[size_t(i)] = MakeButton(pnlToolCh, name.constData(), QByteArray::number(i + 1).constData(),
                                      QRect(6 + (i % 4) * 25, 6 + (i / 4) * 25, 22, 22), 1);
        btnCh[size_t(i)]->setEnabled(false);
    }

    pnlToolControl = MakePanel(pnlLeft, "pnlToolControl", 112, 112);
    const char *control[][2] = {{"btnDvrCtrl", "Controller"}, {"btnPanTilt", "Pan/Tilt"}, {"btnDvrEnv", "Dvr Setup"},
                                {"btnDvrStatus", "Dvr Status"}, {"btnPrint", "Print/File"}, {"btnCopy", "Copy"},
                                {"btnAudSend", "A Send"},       {"btnAudRecv", "A Recv"}};
    TMyButton **controlButtons[] = {&btnDvrCtrl, &btnPanTilt, &btnDvrEnv, &btnDvrStatus,
                                      &btnPrint,   &btnCopy,    &btnAudSend, &btnAudRecv};
    // Group index for each control button, in the same order as control and controlButtons; three
    // of them keep MakeButton's default of 0.
    const int controlGroups[] = {500, 400, 0, 0, 0, 400, 300, 301};
    for (int i = 0; i < 8; ++i)
        *controlButtons[i] = MakeButton(pnlToolControl, control[i][0], control[i][1],
                                        QRect(4 + (i % 2) * 53, 4 + (i / 2) * 26, 52, 25), controlGroups[i]);

    pnlToolSearch = MakePanel(pnlLeft, "pnlToolSearch", 108, 52);
    const char *search[][2] = {{"btnTimeSearch", "Time"}, {"btnEventSearch", "Event"},
                               {"btnBlockSearch", "Block"}, {"btnLogSearch", "Log"}};
    TMyButton **searchButtons[] = {&btnTimeSearch, &btnEventSearch, &btnBlockSearch, &btnLogSearch};
    for (int i = 0; i < 4; ++i)
        *searchButtons[i] = MakeButton(pnlToolSearch, search[i][0], search[i][1],
                                       QRect(2 + (i % 2) * 52, 2 + (i / 2) * 24, 51, 23));

    pnlToolPlay = MakePanel(pnlLeft, "pnlToolPlay", 225, 38);
    const char *play[][2] = {{"btnRecord", "Rec"}, {"btnFastBack", "<<"}, {"btnSlowBack", "< |"},
                             {"btnBack", "<"},     {"btnPause", "||"},    {"btnPlay", ">"},
                             {"btnSlowPlay", "| >"}, {"btnFastPlay", ">>"}};
    TMyButton **playButtons[] = {&btnRecord, &btnFastBack, &btnSlowBack, &btnBack,
                                   &btnPause,  &btnPlay,     &btnSlowPlay, &btnFastPlay};
    // Record has group 200 to itself; the seven transport buttons share group 6002.
    for (int i = 0; i < 8; ++i)
        *playButtons[i] = MakeButton(pnlToolPlay, play[i][0], play[i][1], QRect(2 + i * 27, 4, 26, 30),
                                     i == 0 ? 200 : 6002);

    pnlToolMulti = MakePanel(pnlLeft, "pnlToolMulti", 112, 38);
    btnMulti = MakeButton(pnlToolMulti, "btnMulti", "Multi", QRect(2, 4, 36, 30));
    btnAuto = MakeButton(pnlToolMulti, "btnAuto", "Auto", QRect(40, 4, 36, 30), 100);
    edtAutoSeq = new QSpinBox(pnlToolMulti);
    edtAutoSeq->setObjectName("edtAutoSeq");
    // The auto-sequence value runs from 1 to 9 and starts at 3; each change goes to the current
    // view through edtAutoSeqChange.
    edtAutoSeq->setRange(1, 9);
    edtAutoSeq->setValue(3);
    edtAutoSeq->setGeometry(78, 8, 32, 22);

    pnlToolClock = MakePanel(pnlLeft, "pnlToolClock", 108, 50);
    lblClock = new QLabel(pnlToolClock);
    lblClock->setObjectName("lblClock");
    lblClock->setAlignment(Qt::AlignCenter);
    lblClock->setGeometry(0, 4, 108, 20);
    // lblInfo shows "V" followed by the program version.
    lblInfo = new QLabel(QStringLiteral("V") + kProgramVersion, pnlToolClock);
    lblInfo->setObjectName("lblInfo");
    lblInfo->setAlignment(Qt::AlignCenter);
    lblInfo->setGeometry(0, 26, 108, 20);

    // One row per view, with the view's pointer kept in the item's UserRole (see ItemView); rows
    // are picked whole and never edited.
    lstDvrWin = new QListWidget(pnlLeft);
    lstDvrWin->setObjectName("lstDvrWin");
    lstDvrWin->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstDvrWin->setEditTriggers(QAbstractItemView::NoEditTriggers);

    pnlDvr = MakePanel(this, "pnlDvr", 200, 200);
    // Realign and eventFilter find this caption by its object name.
    auto *noWindow = new QLabel("No Window", pnlDvr);
    noWindow->setAlignment(Qt::AlignCenter);
    noWindow->setObjectName("pnlDvrCaption");
    // The clock label is refreshed once a second.
    tmrClock = new QTimer(this);
    tmrClock->setObjectName("tmrClock");
    tmrClock->setInterval(1000);
    tmrClock->start();

    connect(tmrClock, &QTimer::timeout, this, &TfrmMain::tmrClockTimer);
    connect(btnFrame, &QAbstractButton::clicked, this, &TfrmMain::btnFrameClick);
    connect(btnController, &QAbstractButton::clicked, this, &TfrmMain::btnControllerClick);
    connect(btnExit, &QAbstractButton::clicked, this, &TfrmMain::btnExitClick);
    connect(btnMin, &QAbstractButton::clicked, this, &TfrmMain::btnMinClick);
    connect(btnDvrList, &QAbstractButton::clicked, this, &TfrmMain::btnDvrListClick);
    connect(btnDvrSearch, &QAbstractButton::clicked, this, &TfrmMain::btnDvrSearchClick);
    connect(btnOption, &QAbstractButton::clicked, this, &TfrmMain::btnOptionClick);
    connect(SpeedButton3, &QAbstractButton::clicked, this, &TfrmMain::RemoveAllDvrWins);
    // Channel i is passed to btnChClick as a 1-based number.
    for (int i = 0; i < 16; ++i)
        connect(btnCh[size_t(i)], &QAbstractButton::clicked, this, [this, i] { btnChClick(i + 1); });
    connect(btnMulti, &QAbstractButton::clicked, this, &TfrmMain::btnMultiClick);
    connect(btnAuto, &QAbstractButton::clicked, this, &TfrmMain::btnAutoClick);
    connect(edtAutoSeq, &QSpinBox::valueChanged, this, &TfrmMain::edtAutoSeqChange);
    connect(btnPause, &QAbstractButton::clicked, this, &TfrmMain::btnPauseClick);
    connect(btnPlay, &QAbstractButton::clicked, this, &TfrmMain::btnPlayClick);
    connect(btnBack, &QAbstractButton::clicked, this, &TfrmMain::btnBackClick);
    connect(btnFastPlay, &QAbstractButton::clicked, this, &TfrmMain::btnFastPlayClick);
    connect(btnFastBack, &QAbstractButton::clicked, this, &TfrmMain::btnFastBackClick);
    connect(btnSlowPlay, &QAbstractButton::clicked, this, &TfrmMain::btnSlowPlayClick);
    connect(btnSlowBack, &QAbstractButton::clicked, this, &TfrmMain::btnSlowBackClick);
    // Search kinds 1 to 4 belong to the time, event, block and log buttons; btnFileClick also
    // opens kind 1, and btnCopyClick opens kind 5.
    connect(btnTimeSearch, &QAbstractButton::clicked, this, [this] { btnSearchClick(1); });
    connect(btnEventSearch, &QAbstractButton::clicked, this, [this] { btnSearchClick(2); });
    connect(btnBlockSearch, &QAbstractButton::clicked, this, [this] { btnSearchClick(3); });
    connect(btnLogSearch, &QAbstractButton::clicked, this, [this] { btnSearchClick(4); });
    connect(btnDvrStatus, &QAbstractButton::clicked, this, &TfrmMain::btnDvrStatusClick);
    connect(btnPrint, &QAbstractButton::clicked, this, &TfrmMain::btnPrintClick);
    connect(btnDvrEnv, &QAbstractButton::clicked, this, &TfrmMain::btnDvrEnvClick);
    connect(btnPanTilt, &QAbstractButton::clicked, this, &TfrmMain::btnPanTiltClick);
    connect(btnDvrCtrl, &QAbstractButton::clicked, this, &TfrmMain::btnDvrCtrlClick);
    connect(btnArange, &QAbstractButton::clicked, this, &TfrmMain::btnArangeClick);
    connect(btnHdd, &QAbstractButton::clicked, this, &TfrmMain::btnHddClick);
    connect(btnFile, &QAbstractButton::clicked, this, &TfrmMain::btnFileClick);
    connect(btnRecord, &QAbstractButton::clicked, this, &TfrmMain::btnRecordClick);
    connect(btnCopy, &QAbstractButton::clicked, this, &TfrmMain::btnCopyClick);
    connect(btnAudSend, &QAbstractButton::clicked, this, &TfrmMain::btnAudSendClick);
    connect(btnAudRecv, &QAbstractButton::clicked, this, &TfrmMain::btnAudRecvClick);
    connect(lstDvrWin, &QListWidget::currentRowChanged, this, &TfrmMain::lstDvrWinSelectItem);
    // The three pictures get presses for dragging the window, and Image1 also gets its clicks;
    // pnlDvr reports its resizes, all through eventFilter.
    for (QWidget *w : {static_cast<QWidget *>(imgTop), static_cast<QWidget *>(Image1), static_cast<QWidget *>(imgLeft)})
        w->installEventFilter(this);
    pnlDvr->installEventFilter(this);
}

void TfrmMain::FormCreate()
{
    // StartDir is the working directory at start; the language file and the recording folder are
    // both taken from it.
    StartDir = QDir::currentPath();
    const std::string lang = QDir(StartDir).filePath("Lang.txt").toStdString();
    GetLangTable().Load(lang);

    // Each member's current value serves as the default when its key is missing.
    MainFrame = RegReadInt("MainFrame", MainFrame) != 0;
    MainController = uint8_t(RegReadInt("MainController", MainController));
    MainDvrList = RegReadInt("MainDvrList", MainDvrList) != 0;
    MainPosX = RegReadInt("MainPosX", MainPosX);
    MainPosY = RegReadInt("MainPosY", MainPosY);
    MainPosXF = RegReadInt("MainPosXF", MainPosXF);
    MainPosYF = RegReadInt("MainPosYF", MainPosYF);
    MainPosWF = RegReadInt("MainPosWF", MainPosWF);
    MainPosHF = RegReadInt("MainPosHF", MainPosHF);
    // The toolbar has no frame; the frame mode's window a title bar (its own, once it had one).
    FitToScreens(MainPosX, MainPosY, nullptr, nullptr, QSize(kClientWidth, ToolbarHeight()), {});
    // The toolbar position above is fitted without a size, as a kClientWidth by ToolbarHeight()
    // frame with no decoration. The frame-mode position and size then use the window's real frame
    // margins when it is framed and reports them, and WindowDecoration's margins otherwise.
    QMargins titled = WindowDecoration(nullptr);
    if (const QWindow *w = windowHandle(); w && MainFrame && !w->frameMargins().isNull())
        titled = w->frameMargins();
    FitToScreens(MainPosXF, MainPosYF, &MainPosWF, &MainPosHF, {}, titled);

    // ReadViewerOptions fills the shared options object that GetViewerOptions returns.
    ReadViewerOptions(GetViewerOptions());

    // fontColor_ starts at 0, which ColorFromTColor turns into black, and is then read along with
    // the font.
    fontColor_ = 0;
    mainFont_ = ReadFontSettings("Font", font(), fontColor_, &fontColor_);
    ApplyFont(mainFont_, fontColor_);

    // FrameDvrWin is a disabled view shown in the frame-mode picture area, where docked views get
    // the same rect; its pnlDvr and picture height drive the frame's fitting.
    FrameDvrWin = new TfrmDvrWin(this);
    FrameDvrWin->setEnabled(false);
    FrameDvrWin->btnLive->setEnabled(false);
    FrameDvrWin->btnPlay->setEnabled(false);
    FrameDvrWin->pnlStatus->setEnabled(false);
    FrameDvrWin->pnlPlay->setEnabled(false);
    FrameDvrWin->hide();

    // initial true keeps the saved positions instead of overwriting them from the current
    // geometry.
    SetFrameMode(MainFrame, true);
}

// color is a 0x00BBGGRR value, unpacked by ColorFromTColor.
void TfrmMain::ApplyFont(const QFont &font, int color)
{
    setFont(font);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ColorFromTColor(color));
    setPalette(p);
}

void TfrmMain::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // FormShow runs on the first show only, and not when the window is shown again, for instance
    // after a layout switch.
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TfrmMain::FormShow()
{
    BuildCrcTable();
    // The clock is set at once rather than a second later.
    tmrClockTimer();
    // The microphone is opened here; capturing starts only with btnAudSend, and switching that
    // off closes it again.
    OpenCapture();
    // With no view given, UpdateToolbar raises and disables every view button and brings the audio
    // devices in line.
    UpdateToolbar(nullptr);
    if (MainFrame) {
        // The framed window's height is fitted to the picture before it is placed.
        FitFrameHeight();
        // Resized while it is being mapped, the window is put with its client area where its
        // frame belongs, the title bar above the screen: once framed, it goes where it belongs.
        QTimer::singleShot(0, this, [this] {
            if (MainFrame)
                PlaceFrame(QPoint(MainPosXF, MainPosYF));
        });
    }
}

// The current view's picture height, else the frame-mode view's, else 480.
int TfrmMain::CurrentPictureHeight() const
{
    if (CurrentDvrWin)
        return CurrentDvrWin->PictureHeight();
    return FrameDvrWin ? FrameDvrWin->PictureHeight() : 480;
}

// Gives the framed window the height at which its picture is 720:V at the current width, never
// less than FrameLeastSize. Realign and the layout's activate run first so that pnlDvr's size is
// current; H - h is the height the bars take. Example: a picture 720 wide, V 480, bars 88 high:
// 480 + 88 = 568.
void TfrmMain::FitFrameHeight()
{
    Realign();
    FrameDvrWin->layout()->activate();
    const int H = height();
    const int w = FrameDvrWin->pnlDvr->width();
    const int h = FrameDvrWin->pnlDvr->height();
    const int V = CurrentPictureHeight();
    const QSize least = FrameLeastSize(width() - w, H - h, V);
    // fitting_ keeps the resizes made here from being fitted again in resizeEvent and
    // FitToPicture.
    fitting_ = true;
    setMinimumSize(least);
    const int fitted = V * w / 720 + (H - h);
    if (fitted < least.height())
        resize(least);
    else
        resize(width(), fitted);
    fitting_ = false;
    // A second Realign places the panels for the new size.
    Realign();
}

QSize TfrmMain::FrameLeastSize(int dx, int dy, int V) const
{
    // The tool column shows its panels and the view list whole; the picture beside it keeps
    // 720:V, so a column that needs more height makes the picture taller and the window wider.
    const int column = lstDvrWin->geometry().bottom() + 1 + 5 + pnlLeft->frameWidth();
    // The least height is the column plus the top and play bars, and at least one picture row
    // above dy. The width then rounds up so the picture never falls below 720:V: height 600, dy 88
    // gives picture 512, and with V 480 that is (512*720 + 479) / 480 = 768.
    const int height = std::max(column + pnlToolTop->height() + pnlToolPlay->height(), dy + 1);
    const int picture = height - dy;
    return {(picture * 720 + V - 1) / std::max(1, V) + dx, height};
}

// Lays out the panels for frame or toolbar mode and sets the window's flags, position and size.
// initial true, as FormCreate passes, skips storing the current geometry as that of the mode being
// left. fitting_ stays set throughout so these size changes are not fitted again.
void TfrmMain::SetFrameMode(bool frame, bool initial)
{
    btnMin->setVisible(!frame);
    btnController->setVisible(!frame);
    pnlToolTop->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnlLeft->setFrameStyle(QFrame::Panel | QFrame::Raised);
    fitting_ = true;
    if (frame) {
        FrameDvrWin->show();
        if (!initial) {
            MainPosX = geometry().x();
            MainPosY = geometry().y();
        }
        // setWindowFlags hides the window; the caller shows it again, as btnFrameClick does.
        setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
        // Lifts the fixed size that toolbar mode sets.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        move(MainPosXF, MainPosYF);
        resize(MainPosWF, MainPosHF);
        imgLeft->hide();
        bvLeft->show();
        bvLeft->resize(2, pnlToolClock->height() + pnlToolCh->height() + pnlToolControl->height() +
                              pnlToolSearch->height() + pnlToolMulti->height() + 30);
        // The clock, channel, multi, control and search panels are stacked 5 px apart down the
        // column, with the view list under them.
        int top = 5;
        for (QFrame *panel : {pnlToolClock, pnlToolCh, pnlToolMulti, pnlToolControl, pnlToolSearch}) {
            panel->move(5, top);
            top += panel->height() + 5;
        }
        lstDvrWin->setGeometry(5, top, pnlToolCh->width(), 80);
        // The play bar becomes the window's own child here; Realign then puts it along the bottom
        // at full width.
        pnlToolPlay->setParent(this);
        pnlToolPlay->setFrameStyle(QFrame::Panel | QFrame::Raised);
        pnlToolPlay->resize(pnlToolPlay->width(), pnlToolMulti->height() + 2);
        pnlToolPlay->show();
    } else {
        FrameDvrWin->hide();
        if (!initial) {
            MainPosXF = x();
            MainPosYF = y();
            MainPosWF = width();
            MainPosHF = height();
        }
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        move(MainPosX, MainPosY);
        imgLeft->show();
        bvLeft->hide();
        // The extra height below the top strip is none, 162 or 262, chosen by MainController, as
        // in ToolbarHeight.
        const int extra = MainController == 0 ? 0 : MainController == 1 ? 162 : 262;
        setFixedSize(kClientWidth, pnlToolTop->height() + extra);
        // With the built panel heights this is 112 + 38 + 11 = 161, so btnControllerClick's +1 and
        // +101 also give 162 and 262.
        imgLeft->resize(kClientWidth, pnlToolCh->height() + pnlToolMulti->height() + 11);
        pnlToolCh->move(5, 5);
        // The channel, control and clock panels sit in a row; search goes under clock, multi under
        // channels, and the play bar under control and search.
        pnlToolControl->move(pnlToolCh->x() + pnlToolCh->width() + 5, 5);
        pnlToolClock->move(pnlToolControl->x() + pnlToolControl->width() + 5, 5);
        pnlToolSearch->move(pnlToolClock->x(), pnlToolClock->height() + 10);
        pnlToolMulti->move(5, pnlToolCh->y() + pnlToolCh->height() + 5);
        pnlToolPlay->setParent(pnlLeft);
        pnlToolPlay->setFrameStyle(QFrame::NoFrame);
        pnlToolPlay->setGeometry(pnlToolCh->x() + pnlToolCh->width() + 5, pnlToolCh->y() + pnlToolCh->height() + 5,
                                 pnlToolControl->width() + pnlToolSearch->width() + 5, pnlToolMulti->height());
        pnlToolPlay->show();
        lstDvrWin->setGeometry(5, imgLeft->height() + 6, kClientWidth - 10, 90);
    }
    fitting_ = false;
    Realign();
}

// Places everything that depends on the window's size; while FrameDvrWin does not exist, nothing
// is done.
void TfrmMain::Realign()
{
    if (!FrameDvrWin)
        return;
    const int W = width(), H = height();
    pnlToolTop->setGeometry(0, 0, W, pnlToolTop->height());
    imgTop->setGeometry(0, 0, W, pnlToolTop->height());
    // The corner buttons stand 18 and 38 px in from two pixels short of the right edge.
    const int right = W - 2;
    btnExit->move(right - 18, 2);
    btnMin->move(right - 38, 2);
    btnFrame->move(right - 18, 20);
    btnController->move(right - 38, 20);
    const int top = pnlToolTop->height();
    if (MainFrame) {
        const int playH = pnlToolPlay->height();
        pnlToolPlay->setGeometry(0, H - playH, W, playH);
        // The column is 12 px wider than the channel panel: 124 with the built 112.
        const int leftW = pnlToolCh->width() + 12;
        pnlLeft->setGeometry(W - leftW, top, leftW, H - top - playH);
        const QRect client(0, top, W - leftW, H - top - playH);
        pnlDvr->setGeometry(client);
        FrameDvrWin->setGeometry(client);
        // Only docked views, those parented to this window, follow the client rect; views in their
        // own frames keep their own geometry.
        for (TfrmDvrWin *v : dvrWins_)
            if (v->parentWidget() == this)
                v->setGeometry(client);
    } else {
        pnlLeft->setGeometry(0, top, W, H - top);
        // In toolbar mode the picture area is zero-sized at the right edge.
        pnlDvr->setGeometry(W, top, 0, 0);
    }
    if (auto *caption = pnlDvr->findChild<QLabel *>("pnlDvrCaption"))
        caption->setGeometry(0, 0, pnlDvr->width(), pnlDvr->height());
}

void TfrmMain::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    Realign();
    // Only a resize from the window system in frame mode is fitted; fitting_ covers the resizes
    // the code makes itself, and FrameDvrWin is null before FormCreate and after FormClose.
    if (!MainFrame || fitting_ || !e->spontaneous() || !FrameDvrWin)
        return;
    // Maximising is no drag of an edge: a window refitted then leaves the screen's area.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    // Qt does not say which edge was dragged: a change in width alone counts as Right, in height
    // alone as Bottom, and anything else as BottomRight, so Left and Top never come from here.
    const QSize old = e->oldSize(), now = e->size();
    SizingEdge edge = SizingEdge::BottomRight;
    if (old.width() != now.width() && old.height() == now.height())
        edge = SizingEdge::Right;
    else if (old.height() != now.height() && old.width() == now.width())
        edge = SizingEdge::Bottom;
    FitToPicture(edge);
}

// dx and dy are what the window has beyond FrameDvrWin's picture. The resize happens only when the
// fitted size differs, and runs under fitting_ so it is not fitted again.
void TfrmMain::FitToPicture(SizingEdge edge)
{
    if (!MainFrame || fitting_ || !FrameDvrWin)
        return;
    const QWidget *picture = FrameDvrWin->pnlDvr;
    const int dx = width() - picture->width();
    const int dy = height() - picture->height();
    const QRect fitted = FitFrameSizing(QRect(x(), y(), width(), height()), edge, dx, dy, CurrentPictureHeight());
    if (fitted.size() != size()) {
        fitting_ = true;
        resize(fitted.size());
        fitting_ = false;
    }
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pnlDvr && event->type() == QEvent::Resize) {
        // The caption of the empty picture area shows its size.
        if (auto *caption = pnlDvr->findChild<QLabel *>("pnlDvrCaption"))
            caption->setText(QString("%1:%2").arg(pnlDvr->width()).arg(pnlDvr->height()));
        // Returning false lets pnlDvr handle its resize too.
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress && (watched == imgTop || watched == Image1 || watched == imgLeft)) {
        // A press on Image1 passes on, so its release and double click still arrive below.
        if (watched == Image1)
            return false;
        // The borderless window is dragged by its pictures. A framed one is moved by its title
        // bar only: a move started here may miss its release and stick to the next click.
        if (MainFrame)
            return false;
        if (windowHandle())
            windowHandle()->startSystemMove();
        // The press is taken here and does not reach the picture itself.
        return true;
    }
    // A release on Image1 opens the about box; a double click sets its version text first.
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
        Image1Click();
        return true;
    }
    if (watched == Image1 && event->type() == QEvent::MouseButtonDblClick) {
        Image1DblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Switches between the two layouts. ListLock is held while the views change parents, if it is got
// within kViewListTimeoutMs, and it is released only if it was got; the button stays disabled
// meanwhile. The views switch first; the window is then hidden, laid out and shown again, which
// setWindowFlags needs. In frame mode its height is fitted, and the current view is set again so
// it is raised and its picture fitted.
void TfrmMain::btnFrameClick()
{
    const bool locked = ListLock.Wait(kViewListTimeoutMs);
    // Reader threads hold their packets while the views change parents.
    switching_ = true;
    btnFrame->setEnabled(false);
    MainFrame = !MainFrame;
    for (TfrmDvrWin *v : dvrWins_)
        v->SetFrameMode(MainFrame, this);
    hide();
    SetFrameMode(MainFrame, false);
    show();
    if (MainFrame)
        FitFrameHeight();
    if (CurrentDvrWin)
        SetCurrentDvrWin(CurrentDvrWin);
    Realign();
    update();
    btnFrame->setEnabled(true);
    switching_ = false;
    if (locked)
        ListLock.Set();
    // Placing comes after the lock is released, because PlaceFrame may run the event loop for up
    // to 300 ms.
    PlaceFrame(MainFrame ? QPoint(MainPosXF, MainPosYF) : QPoint(MainPosX, MainPosY));
}

void TfrmMain::PlaceFrame(QPoint want)
{
    // Where the window manager puts a window whose decoration just changed depends on the
    // frame it had before; once it is framed, the frame is moved to where this mode keeps it,
    // whole on a screen.
    QWindow *w = windowHandle();
    if (!w)
        return;
    // Waits at most 300 ms for the window manager to report frame margins, running non-user events
    // for up to 20 ms at a time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (MainFrame && w->frameMargins().isNull() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    // A window without a frame is where its client area is, whatever margins are remembered.
    const QRect frame = MainFrame ? geometry().marginsAdded(WindowDecoration(this)) : geometry();
    std::vector<QRect> areas;
    for (const QScreen *s : QGuiApplication::screens())
        areas.push_back(s->availableGeometry());
    // With no primary screen, the wanted point is used as given.
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        want = WholeOnOneArea(QRect(want, frame.size()), areas, primary->availableGeometry());
    const QPoint delta = want - frame.topLeft();
    // geometry() is the client rect, so moving it by the frame's delta puts the frame at want.
    if (!delta.isNull())
        setGeometry(geometry().translated(delta));
}

// True while btnFrameClick moves the views between layouts; WaveInProc drops microphone blocks
// then.
bool TfrmMain::IsSwitchingLayout() { return switching_.load(); }

// Cycles MainController through 0, 1, 2 and back to 0, in toolbar mode only. With the 50 px top
// strip and imgLeft 161 high, the window becomes 50, 212 or 312 high.
void TfrmMain::btnControllerClick()
{
    if (MainFrame)
        return;
    MainController = uint8_t((MainController + 1) % 3);
    int h = pnlToolTop->height();
    if (MainController == 1)
        h += imgLeft->height() + 1;
    else if (MainController == 2)
        h += imgLeft->height() + 101;
    setFixedSize(kClientWidth, h);
    Realign();
}

// In toolbar mode X closes the program's window; in frame mode it closes only the current view, if
// there is one.
void TfrmMain::btnExitClick()
{
    if (!MainFrame)
        close();
    else if (CurrentDvrWin)
        RemoveDvrWin(CurrentDvrWin);
}

void TfrmMain::btnMinClick() { showMinimized(); }

// The time is shown in the system locale's long format.
void TfrmMain::tmrClockTimer() { lblClock->setText(QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat)); }

void TfrmMain::Image1Click()
{
    // frmAboutBox may be null, and then nothing opens.
    if (frmAboutBox)
        frmAboutBox->exec();
}

void TfrmMain::Image1DblClick()
{
    if (!frmAboutBox)
        return;
    frmAboutBox->Version->setText(QStringLiteral("Version ") + kProgramVersion);
    frmAboutBox->exec();
}

void TfrmMain::btnDvrListClick()
{
    // The address book is placed beside the tools only when it is not yet visible, so a shown one
    // stays where the user put it.
    if (frmDvrList) {
        if (!frmDvrList->isVisible())
            PlaceToolWindow(frmDvrList);
        frmDvrList->show();
        frmDvrList->raise();
    }
}

void TfrmMain::btnDvrSearchClick()
{
    if (frmDvrSearch) {
        frmDvrSearch->show();
        frmDvrSearch->raise();
    }
}

// Only an accepted dialog (result 1) takes effect. The options, font and colour are written in one
// settings batch that ends before the views apply the display options.
void TfrmMain::btnOptionClick()
{
    ViewerOptions &o = GetViewerOptions();
    TfrmOption dialog(this, o, mainFont_);
    CentreOver(&dialog, this);
    PlaceToolWindow(&dialog);
    const int result = dialog.exec();
    if (result != 1)
        return;
    mainFont_ = dialog.SelectedFont();
    ApplyFont(mainFont_, fontColor_);
    {
        SettingsBatch settings;
        WriteViewerOptions(o);
        WriteFontSettings("Font", mainFont_, fontColor_);
    }
    ApplyDisplayOptions();
}

void TfrmMain::ApplyDisplayOptions()
{
    for (TfrmDvrWin *view : dvrWins_)
        view->ApplyDisplayOptions();
}

// Brings the audio devices in line with the send and receive buttons; with apply false, or after
// teardown has begun, nothing is done.
void TfrmMain::ApplyAudioState(bool apply)
{
    if (!apply || audioClosed_)
        return;
    // A device that cannot do what the view's recorder was told is switched off there too.
    if (btnAudSend->Down()) {
        if (!OpenCapture() || !Capture->Start()) {
            btnAudSend->SetDown(false);
            if (CurrentDvrWin && CurrentDvrWin->IsAudioSend())
                CurrentDvrWin->SetAudioSend(false);
        }
    } else if (Capture->IsStarted()) {
        Capture->Close(); // sending ends here: the microphone is let go of
    }
    if (btnAudRecv->Down()) {
        if (!Playback->Open()) {
            btnAudRecv->SetDown(false);
            if (CurrentDvrWin && CurrentDvrWin->IsAudioReceive())
                CurrentDvrWin->SetAudioReceive(false);
        }
    } else {
        // Turning receive off closes playback every time.
        Playback->Close();
    }
}

// An open device returns true at once; otherwise capture is opened with WaveInProc as the handler
// for each captured block.
bool TfrmMain::OpenCapture()
{
    return Capture->IsOpen() || Capture->Open([this](WaveHeader &header) { WaveInProc(header); });
}

void TfrmMain::AudioDevicesChanged()
{
    if (audioClosed_)
        return;
    // A device that went is let go of; the toolbar then takes what is there now, as at start:
    // a send or receive that no device can carry any more is switched off, at the recorder too.
    if (Capture->IsOpen() && !Capture->DeviceAvailable()) {
        DebugPrint("Audio input device gone\n");
        Capture->Close();
    }
    if (Playback->IsOpen() && !Playback->DeviceAvailable()) {
        DebugPrint("Audio output device gone\n");
        Playback->Close();
    }
    UpdateToolbar(CurrentDvrWin);
}

// A device counts as present when it is open or the system has one. The buttons are enabled only
// for a remote kind of view, and the tooltip says when a device is missing.
void TfrmMain::ShowAudioDevices(bool remote)
{
    const bool input = Capture->IsOpen() || HasAudioInput();
    const bool output = Playback->IsOpen() || HasAudioOutput();
    btnAudSend->setEnabled(remote && input);
    btnAudSend->setToolTip(input ? btnAudSend->text() : btnAudSend->text() + ": no audio input device");
    btnAudRecv->setEnabled(remote && output);
    btnAudRecv->setToolTip(output ? btnAudRecv->text() : btnAudRecv->text() + ": no audio output device");
}

void TfrmMain::WaveInProc(WaveHeader &header)
{
    // While the views move between frame and toolbar mode the block is dropped; the capture
    // buffer goes back to the device all the same.
    if (IsSwitchingLayout())
        return;
    SendMicBlock(header);
}

void TfrmMain::SendMicBlock(WaveHeader &header)
{
    // There is room for two blocks; only whole kImaBlockSize blocks are taken from what OnData
    // wrote, so a rest shorter than a block is not sent by this call.
    uint8_t out[2 * kImaBlockSize];
    const size_t n = Capture->OnData(header, out, sizeof out);
    for (size_t at = 0; at + kImaBlockSize <= n; at += kImaBlockSize) {
        // MicBlock receives each block even when nothing is sent.
        std::memcpy(MicBlock.data(), out + at, kImaBlockSize);
        if (!CurrentDvrWin || !btnAudSend->Down())
            continue;
        // Each posted block carries its own copy, so the next capture never overwrites one
        // still queued; a view freed meanwhile takes its queued blocks with it.
        TfrmDvrWin *view = CurrentDvrWin;
        QMetaObject::invokeMethod(
            view, [view, block = MicBlock] { view->SendAudioBlock(block.data(), block.size()); },
            Qt::QueuedConnection);
    }
}

void TfrmMain::PlayAudio(TfrmDvrWin *view, const uint8_t *data, size_t length)
{
    // Audio of views other than the current one is dropped.
    if (view && view == CurrentDvrWin && btnAudRecv->Down() && !audioClosed_)
        Playback->Play(data, length);
}

// viewCount_ is set to the list's row count at each add and remove, so the count is read without
// touching the list.
int TfrmMain::GetDvrWinCount() const { return viewCount_.load(); }

bool TfrmMain::CanAddDvrWin() const { return GetDvrWinCount() < kMaxDvrWins; }

namespace {

// The view pointer AddDvrWin stored in the item's UserRole; a null item gives null.
TfrmDvrWin *ItemView(QListWidgetItem *item)
{
    return item ? static_cast<TfrmDvrWin *>(item->data(Qt::UserRole).value<void *>()) : nullptr;
}

} // namespace

// Registers a view: a row in lstDvrWin, an entry in dvrWins_ and a place in the cascade, and then
// makes it current. The capacity is checked in a guarded scope of its own, so a refused view
// returns false with ListLock released and nothing changed.
bool TfrmMain::AddDvrWin(TfrmDvrWin *view)
{
    bool can;
    {
        EventGuard guard(ListLock, kViewListTimeoutMs);
        can = CanAddDvrWin();
    }
    if (!can)
        return false;
    EventGuard guard(ListLock, kViewListTimeoutMs);
    view->SetFrameMode(false, this); // every view has its own frame window, docked or not
    view->GetFrame()->move(CascadePlace(view->GetFrame(), CascadeIndex));
    // The cascade positions cycle through ten places.
    CascadeIndex = (CascadeIndex + 1) % 10;
    auto *item = new QListWidgetItem(view->GetName(), lstDvrWin);
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void *>(view)));
    dvrWins_.append(view);
    viewCount_ = lstDvrWin->count();
    // UniqueConnection keeps a view that is added again from being connected twice.
    connect(view->GetFrame(), &TfrmDvrFrame::activated, this, &TfrmMain::SetCurrentDvrWin, Qt::UniqueConnection);
    connect(view->GetFrame(), &TfrmDvrFrame::closeRequested, this, &TfrmMain::RemoveDvrWin, Qt::UniqueConnection);
    // The view then takes the current layout; in frame mode, Realign gives a docked view the
    // picture area.
    view->SetFrameMode(MainFrame, this);
    if (MainFrame)
        Realign();
    SetCurrentDvrWin(view);
    return true;
}

// Unregisters a view and queues its free; a view not in the list, such as one already removed, is
// only logged. The frame's signals are cut first, so a late activation or close request cannot
// reach this window.
void TfrmMain::RemoveDvrWin(TfrmDvrWin *view)
{
    EventGuard guard(ListLock, kViewListTimeoutMs);
    QListWidgetItem *found = nullptr;
    for (int i = 0; i < lstDvrWin->count() && !found; ++i)
        if (ItemView(lstDvrWin->item(i)) == view)
            found = lstDvrWin->item(i);
    if (!found) {
        DebugPrint("No DvrWin Found");
        return;
    }
    if (view->GetFrame())
        disconnect(view->GetFrame(), nullptr, this, nullptr);
    view->CloseConnection();
    // The view is freed once its own handlers have returned.
    pendingFree_.insert(view);
    // The delete comes later, from OnFreeView; pendingFree_ marks the view for that call and for
    // the destructor.
    QMetaObject::invokeMethod(this, [this, view] { OnFreeView(view); }, Qt::QueuedConnection);
    // The list moves its selection as the item goes; that must not pick the next current view.
    selecting_ = true;
    delete found;
    selecting_ = false;
    dvrWins_.removeOne(view);
    viewCount_ = lstDvrWin->count();
    // When the current view is removed, the first remaining row becomes current, or none if the
    // list is empty.
    if (view == CurrentDvrWin) {
        CurrentDvrWin = nullptr;
        if (lstDvrWin->count() > 0)
            SetCurrentDvrWin(ItemView(lstDvrWin->item(0)));
    }
    if (dvrWins_.isEmpty()) {
        // The tool windows act on the current view; with none left they would act on nothing.
        for (QWidget *tool : {static_cast<QWidget *>(frmPanTilt), static_cast<QWidget *>(frmDvrCtrl)})
            if (tool)
                tool->close();
        btnPanTilt->SetDown(false);
        btnDvrCtrl->SetDown(false);
    }
    UpdateToolbar(CurrentDvrWin);
}

// Each pass removes row 0, whose item RemoveDvrWin deletes, so the loop ends when the list is
// empty.
void TfrmMain::RemoveAllDvrWins()
{
    while (lstDvrWin->count() > 0)
        RemoveDvrWin(ItemView(lstDvrWin->item(0)));
}

void TfrmMain::OnReleaseView(TfrmDvrWin *view) { RemoveDvrWin(view); }

// Frees a view queued by RemoveDvrWin; a view no longer in pendingFree_ is left alone, so a
// repeated call does nothing. While the view runs a dialog, the call is deferred to its
// DialogsEnded signal, queued and connected once, and its dialogs are told to close.
void TfrmMain::OnFreeView(TfrmDvrWin *view)
{
    if (!pendingFree_.contains(view))
        return;
    // Never under a dialog the view runs: its dialogs end first, and the view goes once the
    // last of them has returned.
    if (view->IsRunningDialog()) {
        connect(view, &TfrmDvrWin::DialogsEnded, this, &TfrmMain::OnFreeView,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        view->CloseDialogs();
        return;
    }
    pendingFree_.remove(view);
    // The view is hidden, then after a 10 ms pause deleted.
    view->hide();
    QThread::msleep(10);
    delete view;
}

// The old current view is deselected, the new one selected, and its row picked under selecting_ so
// that lstDvrWinSelectItem ignores the change. Null is allowed and leaves no view current.
void TfrmMain::SetCurrentDvrWin(TfrmDvrWin *view)
{
    // Only a registered view may become current: a closed view's frame can still report its
    // activation (the window manager answers late) before the view is freed.
    if (view && !dvrWins_.contains(view))
        return;
    if (CurrentDvrWin)
        CurrentDvrWin->SetSelected(false);
    if (view)
        view->SetSelected(true);
    CurrentDvrWin = view;
    selecting_ = true;
    for (int i = 0; i < lstDvrWin->count(); ++i)
        if (ItemView(lstDvrWin->item(i)) == view) {
            lstDvrWin->setCurrentRow(i);
            lstDvrWin->scrollToItem(lstDvrWin->item(i));
        }
    selecting_ = false;
    // In frame mode the new view is raised above the other docked views.
    if (view && MainFrame) {
        view->raise();
        // The selected view's picture keeps its aspect, as a drag of the bottom edge would give.
        if (view->GetChannelCount() > 0)
            FitToPicture(SizingEdge::Bottom);
    }
    UpdateToolbar(view);
}

void TfrmMain::lstDvrWinSelectItem()
{
    // Only a user's pick in a visible list changes the current view.
    if (selecting_ || !lstDvrWin->isVisible())
        return;
    if (TfrmDvrWin *view = ItemView(lstDvrWin->currentItem()))
        SetCurrentDvrWin(view);
}

void TfrmMain::SetDvrCaption(TfrmDvrWin *view, const QString &text)
{
    // Shown only: the view's caption keeps its base text, to which each picture adds its time.
    if (view->GetFrame())
        view->GetFrame()->setWindowTitle(text);
    if (view == CurrentDvrWin)
        setWindowTitle(text);
}

// Sets every toolbar button from the current view's state; a call for any other view does nothing.
// Without a view, or before it is logged in, all view buttons are raised and disabled.
void TfrmMain::UpdateToolbar(TfrmDvrWin *view)
{
    if (view && view != CurrentDvrWin)
        return;
    TMyButton *transport[] = {btnFastBack, btnSlowBack, btnBack, btnPause, btnPlay, btnSlowPlay, btnFastPlay};
    if (!view || !view->IsLoggedIn()) {
        setWindowTitle("Strandel");
        for (TMyButton *b : btnCh) {
            b->SetDown(false);
            b->setEnabled(false);
        }
        for (TMyButton *b : {btnAuto, btnRecord, btnAudSend, btnAudRecv})
            b->SetDown(false);
        for (TMyButton *b : {btnTimeSearch, btnEventSearch, btnBlockSearch, btnLogSearch, btnMulti, btnAuto, btnRecord,
                               btnCopy, btnDvrEnv, btnDvrCtrl, btnDvrStatus, btnPrint, btnPanTilt, btnAudSend, btnAudRecv})
            b->setEnabled(false);
        for (TMyButton *b : transport)
            b->setEnabled(false);
        edtAutoSeq->setEnabled(false);
        ApplyAudioState(true);
        return;
    }
    // K is the view's kind as a number: kind 3 gets no event search, block search or record, and
    // kinds 3 and 4 also get no log, status, pan/tilt, copy, setup, controller or audio.
    const int K = int(view->GetKind());
    const int M = view->GetMode();
    const int C = view->GetCurrentChannel();
    const uint16_t mask = view->GetChannelMask();
    const int N = view->GetChannelCount();
    setWindowTitle(view->CaptionText());
    for (int i = 0; i < 16; ++i) {
        // Channel button i is enabled when i < N and bit i of mask is set, and down when C, which
        // is 1-based, equals i + 1. Example: N 4 with mask 0x000B enables buttons 1, 2 and 4.
        btnCh[size_t(i)]->setEnabled(i < N && (mask >> i) & 1);
        btnCh[size_t(i)]->SetDown(C > 0 && C - 1 == i);
    }
    const bool notFile = K != 3;
    const bool remote = K != 3 && K != 4;
    for (QWidget *w : {static_cast<QWidget *>(btnTimeSearch), static_cast<QWidget *>(btnMulti),
                       static_cast<QWidget *>(btnAuto), static_cast<QWidget *>(edtAutoSeq),
                       static_cast<QWidget *>(btnPause), static_cast<QWidget *>(btnPlay),
                       static_cast<QWidget *>(btnPrint)})
        w->setEnabled(true);
    btnAuto->SetDown(view->IsAutoSequence());
    btnEventSearch->setEnabled(notFile);
    btnBlockSearch->setEnabled(notFile);
    btnRecord->setEnabled(notFile);
    btnRecord->SetDown(view->IsRecording());
    btnLogSearch->setEnabled(remote);
    btnDvrStatus->setEnabled(remote);
    btnPanTilt->setEnabled(remote);
    btnCopy->setEnabled(remote);
    btnCopy->SetDown(view->IsCopying());
    btnDvrEnv->setEnabled(remote && view->IsMasterLogin());
    btnDvrCtrl->setEnabled(remote && view->IsMasterLogin());
    ShowAudioDevices(remote);
    btnAudSend->SetDown(view->IsAudioSend());
    btnAudRecv->SetDown(view->IsAudioReceive());
    // The back, fast and slow buttons need mode 1; pause and play do not.
    for (TMyButton *b : {btnFastBack, btnSlowBack, btnBack, btnSlowPlay, btnFastPlay})
        b->setEnabled(M == 1);
    for (TMyButton *b : transport)
        b->SetDown(false);
    // Exactly one transport button is down: pause when not playing; otherwise fast for a fast step
    // of 2 or more, plain for a slow step below 2, and slow for any other case, each as its back
    // variant when the direction is backward.
    const bool back = view->GetDirection() == TfrmDvrWin::kDirectionBackward;
    TMyButton *down;
    if (!view->IsPlaying())
        down = btnPause;
    else if (view->GetFastStep() >= 2)
        down = back ? btnFastBack : btnFastPlay;
    else if (view->GetSlowStep() < 2)
        down = back ? btnBack : btnPlay;
    else
        down = back ? btnSlowBack : btnSlowPlay;
    down->SetDown(true);
    // The audio devices follow the send and receive buttons just set.
    ApplyAudioState(true);
}

QRect TfrmMain::ToolbarRect() const
{
    if (!MainFrame)
        return frameGeometry();
    // Docked views come back beside the toolbar where toolbar mode keeps it.
    return QRect(MainPosX, MainPosY, kClientWidth, ToolbarHeight());
}

// The top strip's height plus 0, 162 or 262, chosen by MainController.
int TfrmMain::ToolbarHeight() const
{
    return pnlToolTop->height() + (MainController == 0 ? 0 : MainController == 1 ? 162 : 262);
}

// The screen under the toolbar's centre, else the window's own screen, else a 1280 by 1024 area.
QRect TfrmMain::ViewArea() const
{
    const QRect bar = ToolbarRect();
    const QScreen *s = QGuiApplication::screenAt(bar.center());
    if (!s)
        s = screen();
    return s ? s->availableGeometry() : QRect(0, 0, 1280, 1024);
}

// The frame's size includes its decoration, so the cascade counts the whole frame.
QPoint TfrmMain::CascadePlace(const QWidget *frame, int index) const
{
    return CascadePoint(ViewArea(), ToolbarRect(), frame->size().grownBy(WindowDecoration(frame)), index);
}

// Moves a tool window clear of the toolbar, which is the tool column in screen coordinates in
// frame mode and the whole toolbar frame otherwise; the window moves only when ClearOfToolbar
// gives a different place.
void TfrmMain::PlaceToolWindow(QWidget *window) const
{
    if (!window)
        return;
    const QRect tools = MainFrame ? QRect(pnlLeft->mapToGlobal(QPoint(0, 0)), pnlLeft->size()) : frameGeometry();
    const QScreen *s = screen();
    const QRect area = s ? s->availableGeometry() : ViewArea();
    const QRect frame = window->geometry().marginsAdded(WindowDecoration(window));
    const QPoint place = ClearOfToolbar(frame, area, tools);
    if (place != frame.topLeft())
        window->setGeometry(window->geometry().translated(place - frame.topLeft()));
}

// Tiles the first n views in a grid: 1 view gets 1 column, 2 to 4 views two, 5 to 9 three, and
// more get four. The row count rounds up, so 5 views take 3 columns by 2 rows.
void TfrmMain::TileDvrWins(int n)
{
    EventGuard guard(ListLock, kViewListTimeoutMs);
    n = std::min(n, int(lstDvrWin->count()));
    const int c = n == 1 ? 1 : n <= 4 ? 2 : n <= 9 ? 3 : 4;
    const int rows = std::max(1, (n + c - 1) / c);
    // The views tile the part of the screen beside the toolbar where they come out largest,
    // each as wide as the columns allow (one view 720) and no taller than the rows allow.
    const auto areas = AreasBeside(ViewArea(), ToolbarRect());
    // The picture width a view gets in an area: the column width less decoration and margins,
    // capped at 720 for a single view, and no more than the row height allows at 720:V.
    const auto videoWidth = [&](const QRect &area, TfrmDvrWin *view, const QMargins &deco) {
        const int V = view->PictureHeight();
        const QSize margins = view->VideoMargins();
        const int across = area.width() / c - deco.left() - deco.right() - margins.width();
        const int down = area.height() / rows - deco.top() - deco.bottom() - margins.height();
        return std::min(c == 1 ? std::min(720, across) : across, down * 720 / V);
    };
    QRect area;
    // One decoration for all, so that the windows line up even before some of them are framed.
    QMargins deco;
    // The area is chosen by what suits the first view, and that view's decoration is used for all.
    if (TfrmDvrWin *first = n > 0 ? ItemView(lstDvrWin->item(0)) : nullptr; first && first->GetFrame()) {
        deco = WindowDecoration(first->GetFrame());
        for (const QRect &a : areas)
            if (a.isValid() && (area.isEmpty() || videoWidth(a, first, deco) > videoWidth(area, first, deco)))
                area = a;
    }
    for (int i = 0; i < n; ++i) {
        TfrmDvrWin *view = ItemView(lstDvrWin->item(i));
        TfrmDvrFrame *frame = view ? view->GetFrame() : nullptr;
        if (!frame)
            continue;
        frame->showNormal();
        frame->raise();
        const int V = view->PictureHeight();
        const QSize margins = view->VideoMargins();
        const int dx = margins.width(), dy = margins.height();
        const int w = std::max(1, videoWidth(area, view, deco));
        // The height comes from the width, and the width is then taken back from the height so the
        // picture is 720:V after rounding: V 480 and w 500 give h 333 and a picture 499 wide.
        const int h = w * V / 720;
        const int fw = h * 720 / V + dx;
        const int fh = h + dy;
        frame->resize(fw, fh);
        // A frame never gets smaller than its least picture; where such frames do not fit side by
        // side, they overlap instead of leaving the area.
        const int cellW = frame->width() + deco.left() + deco.right();
        const int cellH = frame->height() + deco.top() + deco.bottom();
        // The step between cells is the cell itself when all count cells fit; otherwise they
        // overlap evenly so the last one ends at the area's edge. Example: room 1000, cell 400, 3
        // columns give a step of 300. A single cell steps 0.
        const auto step = [](int room, int cell, int count) {
            return cell * count <= room ? cell : count > 1 ? std::max(0, (room - cell) / (count - 1)) : 0;
        };
        frame->move(area.left() + (i % c) * step(area.width(), cellW, c),
                    area.top() + (i / c) * step(area.height(), cellH, rows));
        DebugPrint("2, %d, %d\n", fw, fh);
    }
}

// Toolbar mode only; the toolbar is raised above the tiled frames.
void TfrmMain::btnArangeClick()
{
    if (MainFrame)
        return;
    TileDvrWins(GetDvrWinCount());
    raise();
}

// Makes an address entry for a built-in source; builtInEntries_ owns it for the window's life, so
// the view's pointer to it stays valid. Each call makes a new entry.
DvrListRecord *TfrmMain::NewBuiltInEntry(DvrKind kind, const char *name)
{
    auto entry = std::make_unique<DvrListRecord>();
    entry->kind = uint8_t(kind);
    SetField(entry->name, name);
    builtInEntries_.push_back(std::move(entry));
    return builtInEntries_.back().get();
}

void TfrmMain::btnHddClick() { OpenRecorderView(NewBuiltInEntry(DvrKind::RecorderDisk, "Hdd")); }

void TfrmMain::btnFileClick()
{
    // A file view opens the time search at once.
    if (OpenRecorderView(NewBuiltInEntry(DvrKind::RecordedFile, "File")))
        btnSearchClick(1);
}

void TfrmMain::btnChClick(int channel)
{
    if (CurrentDvrWin)
        CurrentDvrWin->SelectChannel(channel);
}

// While auto sequence is on, Multi turns it off through btnAutoClick; otherwise it sets split 20.
void TfrmMain::btnMultiClick()
{
    if (!CurrentDvrWin)
        return;
    if (btnAuto->Down()) {
        btnAuto->SetDown(false);
        btnAutoClick();
    } else {
        CurrentDvrWin->SetSplit(20);
    }
}

// Sends the auto button's state and the sequence value to the current view, then refreshes the
// toolbar.
void TfrmMain::btnAutoClick()
{
    if (CurrentDvrWin)
        CurrentDvrWin->SetAutoSequence(btnAuto->Down(), edtAutoSeq->value());
    UpdateToolbar(CurrentDvrWin);
}

void TfrmMain::edtAutoSeqChange(int value)
{
    if (CurrentDvrWin)
        CurrentDvrWin->SetAutoSequence(btnAuto->Down(), value);
}

// The transport buttons differ only in SendPlayControl's arguments: the first is 0 for pause and 1
// otherwise, the second 1 for fast, the third 1 for slow, and the last 31 forward and 32 back.
void TfrmMain::btnPauseClick() { if (CurrentDvrWin) CurrentDvrWin->SendPlayControl(0, 0, 0, 0); }
void TfrmMain::btnPlayClick() { if (CurrentDvrWin) CurrentDvrWin->SendPlayControl(1, 0, 0, 31); }
void TfrmMain::btnBackClick() { if (CurrentDvrWin) CurrentDvrWin->SendPlayControl(1, 0, 0, 32); }
void TfrmMain::btnFastPlayClick() { if (CurrentDvrWin) CurrentDvrWin->SendPlayControl(1, 1, 0, 31); }
void TfrmMain::btnFastBackClick() { if (CurrentDvrWin) CurrentDvrWin->SendPlayControl(1, 1, 0, 32); }
void TfrmMain::btnSlowPlayClick() { if (CurrentDvrWin) CurrentDvrWin->SendPlayControl(1, 0, 1, 31); }
void TfrmMain::btnSlowBackClick() { if (CurrentDvrWin) CurrentDvrWin->SendPlayControl(1, 0, 1, 32); }

void TfrmMain::btnSearchClick(int kind)
{
    if (CurrentDvrWin)
        CurrentDvrWin->OpenSearchDialog(kind);
}

void TfrmMain::btnDvrEnvClick()
{
    if (CurrentDvrWin)
        CurrentDvrWin->cmdDvrSetupClick();
}

void TfrmMain::btnDvrStatusClick()
{
    if (CurrentDvrWin)
        CurrentDvrWin->OpenStatusDialog();
}

// The print dialog is parented to the view's window. It gets the current picture when one can be
// copied, and a job name of the view's name and channel, the channel being 1 when none is current.
// form is a QPointer, so if the form was already deleted during the run, deleting it deletes null,
// which does nothing.
void TfrmMain::btnPrintClick()
{
    if (!CurrentDvrWin)
        return;
    QPointer<TfrmDvrWin> view = CurrentDvrWin;
    QPointer<TfrmPrint> form = new TfrmPrint(view->window());
    QImage picture;
    if (view->CopyCurrentPicture(&picture))
        form->SetPicture(picture);
    const int channel = view->GetCurrentChannel();
    form->SetJobName(QStringLiteral("%1 channel %2").arg(view->GetName().trimmed()).arg(channel >= 1 ? channel : 1));
    // The view's own dialog: the view stays while it runs.
    view->RunModal(form);
    delete form.data();
}

// Presses the button and then runs its handler, which shows the tool window.
void TfrmMain::ShowToolWindow(TMyButton *button)
{
    button->SetDown(true);
    if (button == btnPanTilt)
        btnPanTiltClick();
    else if (button == btnDvrCtrl)
        btnDvrCtrlClick();
}

// The window follows the button: down shows and raises it, up hides it.
void TfrmMain::btnPanTiltClick()
{
    if (!frmPanTilt)
        return;
    if (btnPanTilt->Down()) {
        frmPanTilt->show();
        frmPanTilt->raise();
    } else {
        frmPanTilt->hide();
    }
}

void TfrmMain::btnDvrCtrlClick()
{
    if (!frmDvrCtrl)
        return;
    if (btnDvrCtrl->Down()) {
        frmDvrCtrl->show();
        frmDvrCtrl->raise();
    } else {
        frmDvrCtrl->hide();
    }
}

// The click has already toggled the button; with no view, or while a copy runs, it is toggled
// back. A recording goes to a new path in StartDir's "Save" folder, which is made if missing, and
// the button then shows whether recording really started.
void TfrmMain::btnRecordClick()
{
    TfrmDvrWin *view = CurrentDvrWin;
    if (!view || btnCopy->Down()) {
        btnRecord->SetDown(!btnRecord->Down());
        return;
    }
    if (btnRecord->Down()) {
        QDir(StartDir).mkpath("Save");
        view->StartRecord(UniqueRecordPath(StartDir, "Save", QDateTime::currentDateTime()));
    } else {
        view->StopRecord();
    }
    btnRecord->SetDown(view->IsRecording());
    view->SetRecordIndicator();
}

// As with record, a click with no view or during a recording is undone. Down opens the copy search
// (kind 5); up ends the network copy and sends command 23. The final state is read through the
// QPointer, which is null if the view has gone.
void TfrmMain::btnCopyClick()
{
    // The copy dialog is modal: the view may close while it runs.
    QPointer<TfrmDvrWin> view = CurrentDvrWin;
    if (!view || btnRecord->Down()) {
        btnCopy->SetDown(!btnCopy->Down());
        return;
    }
    if (btnCopy->Down()) {
        view->OpenSearchDialog(5);
    } else {
        view->EndNetCopy();
        view->SendCommand(23, nullptr, 0);
    }
    btnCopy->SetDown(view && view->IsCopying());
}

void TfrmMain::btnAudSendClick()
{
    if (!CurrentDvrWin)
        return;
    const bool on = btnAudSend->Down();
    if (on && (!OpenCapture() || !Capture->Start())) {
        // Nothing to send with: the recorder is not told otherwise.
        btnAudSend->SetDown(false);
        DebugPrint("Audio send stays off: no audio input device\n");
        ShowAudioDevices(int(CurrentDvrWin->GetKind()) != 3 && int(CurrentDvrWin->GetKind()) != 4);
        return;
    }
    // Sending off lets go of the microphone; the next switch on opens it again.
    if (!on)
        Capture->Close();
    CurrentDvrWin->SetAudioSend(on);
}

void TfrmMain::btnAudRecvClick()
{
    if (!CurrentDvrWin)
        return;
    // Receive is refused the same way as send: with no output device the button goes up and the
    // recorder is not told.
    const bool on = btnAudRecv->Down();
    if (on && !Playback->Open()) {
        btnAudRecv->SetDown(false);
        DebugPrint("Audio receive stays off: no audio output device\n");
        ShowAudioDevices(int(CurrentDvrWin->GetKind()) != 3 && int(CurrentDvrWin->GetKind()) != 4);
        return;
    }
    if (!on)
        Playback->Close();
    CurrentDvrWin->SetAudioReceive(on);
}

void TfrmMain::closeEvent(QCloseEvent *e)
{
    FormClose();
    QWidget::closeEvent(e);
}

// Closes down: the views are removed with their frees queued, the address book is saved, and the
// current layout's geometry is stored, all written in the one batch. Deleting FrameDvrWin and
// setting it to null stops Realign, resizeEvent and FitToPicture from using it afterwards.
void TfrmMain::FormClose()
{
    // Every window's settings reach the file in one write.
    SettingsBatch settings;
    RemoveAllDvrWins();
    QThread::msleep(100);
    if (frmDvrList)
        frmDvrList->CloseForExit();
    if (MainFrame) {
        MainPosXF = x();
        MainPosYF = y();
        MainPosWF = width();
        MainPosHF = height();
    } else {
        MainPosX = geometry().x();
        MainPosY = geometry().y();
    }
    WriteSettings();
    delete FrameDvrWin;
    FrameDvrWin = nullptr;
    GetLangTable().Clear();
}

// The same keys that FormCreate reads.
void TfrmMain::WriteSettings()
{
    RegWriteInt("MainFrame", MainFrame);
    RegWriteInt("MainController", MainController);
    RegWriteInt("MainDvrList", MainDvrList);
    RegWriteInt("MainPosX", MainPosX);
    RegWriteInt("MainPosY", MainPosY);
    RegWriteInt("MainPosXF", MainPosXF);
    RegWriteInt("MainPosYF", MainPosYF);
    RegWriteInt("MainPosWF", MainPosWF);
    RegWriteInt("MainPosHF", MainPosHF);
}

} // namespace strandel
