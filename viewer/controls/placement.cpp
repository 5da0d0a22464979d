#include "viewer/controls/placement.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace strandel {

namespace {

// The top-level window's own native window, created without marking it native: winId() would,
// and a window marked native makes its Qt parent's children native with it (the view's panes
// and panels, then the main window's when the view docks there), which leaves stale native
// windows mapped over the panels when they move between windows.
void EnsureWindowHandle(QWidget *window)
{
    // QWidget::create is protected; reached through a member pointer, it acts on any widget.
    struct Creator : QWidget {
        using QWidget::create;
    };
    if (window->isWindow() && !window->windowHandle())
        (window->*&Creator::create)(0, true, true);
}

} // namespace

QPoint KeepOnScreen(QPoint want, QSize size, const QRect &available, int titleRoom)
{
    const int left = available.left(), top = available.top() + titleRoom;
    const int right = std::max(left, available.left() + available.width() - size.width());
    const int bottom = std::max(top, available.top() + available.height() - size.height());
    return {std::clamp(want.x(), left, right), std::clamp(want.y(), top, bottom)};
}

std::array<QRect, 4> AreasBeside(const QRect &available, const QRect &toolbar)
{
    const QRect bar = toolbar.intersected(available);
    if (bar.isEmpty())
        return {available, QRect(), QRect(), QRect()};
    return {QRect(QPoint(bar.right() + 1, available.top()), available.bottomRight()),
            QRect(QPoint(available.left(), bar.bottom() + 1), available.bottomRight()),
            QRect(available.topLeft(), QPoint(bar.left() - 1, available.bottom())),
            QRect(available.topLeft(), QPoint(available.right(), bar.top() - 1))};
}

QPoint CascadePoint(const QRect &available, const QRect &toolbar, QSize whole, int index)
{
    const auto areas = AreasBeside(available, toolbar);
    for (const QRect &area : areas)
        if (area.width() >= whole.width() && area.height() >= whole.height())
            return KeepOnScreen(area.topLeft() + QPoint(index * 24, index * 24), whole, area, 0);
    // No part beside the toolbar holds the window: it starts in the largest and stays on screen.
    QRect largest;
    for (const QRect &area : areas)
        if (area.isValid() && (largest.isEmpty() || area.width() * area.height() > largest.width() * largest.height()))
            largest = area;
    return KeepOnScreen(largest.topLeft() + QPoint(index * 24, index * 24), whole, available, 0);
}

QMargins WindowDecoration(const QWidget *window)
{
    if (window && (window->windowFlags() & Qt::FramelessWindowHint))
        return {};
    if (const QWindow *handle = window ? window->windowHandle() : nullptr; handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    const QStyle *style = window ? window->style() : QApplication::style();
    return {0, style->pixelMetric(QStyle::PM_TitleBarHeight) + 8, 0, 0};
}

QPoint WholeOnOneArea(const QRect &frame, const std::vector<QRect> &areas, const QRect &fallback)
{
    QRect best;
    long long most = 0;
    for (const QRect &area : areas) {
        const QRect common = area.intersected(frame);
        const long long size = common.isEmpty() ? 0 : (long long)common.width() * common.height();
        if (size > most) {
            most = size;
            best = area;
        }
    }
    if (best.isEmpty())
        return KeepOnScreen(fallback.topLeft(), frame.size(), fallback, 0);
    return KeepOnScreen(frame.topLeft(), frame.size(), best, 0);
}

QPoint ClearOfToolbar(const QRect &frame, const QRect &available, const QRect &toolbar)
{
    const QPoint onArea = KeepOnScreen(frame.topLeft(), frame.size(), available, 0);
    if (!QRect(onArea, frame.size()).intersects(toolbar))
        return onArea;
    const auto areas = AreasBeside(available, toolbar);
    bool found = false;
    QPoint best;
    for (const QRect &area : areas) {
        if (area.width() < frame.width() || area.height() < frame.height())
            continue;
        const QPoint p = KeepOnScreen(frame.topLeft(), frame.size(), area, 0);
        if (!found || (p - frame.topLeft()).manhattanLength() < (best - frame.topLeft()).manhattanLength())
            best = p;
        found = true;
    }
    if (found)
        return best;
    return CascadePoint(available, toolbar, frame.size(), 0);
}

void KeepWholeOnAScreen(QWidget *window)
{
    if (!window || !window->isWindow() || window->isMaximized() || window->isFullScreen())
        return;
    std::vector<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.push_back(screen->availableGeometry());
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (areas.empty() || !primary)
        return;
    QRect frame = window->geometry().marginsAdded(WindowDecoration(window));
    // Not framed yet: the borders it will get on its sides and bottom are allowed for too.
    const QWindow *handle = window->windowHandle();
    if (!(window->windowFlags() & Qt::FramelessWindowHint) && (!handle || handle->frameMargins().isNull()))
        frame = frame.marginsAdded(QMargins(4, 0, 4, 4));
    const QPoint place = WholeOnOneArea(frame, areas, primary->availableGeometry());
    // The client area is placed, not the frame: what pos() means shifts while a window is mapped.
    if (place != frame.topLeft())
        window->setGeometry(window->geometry().translated(place - frame.topLeft()));
}

void WidenForTitle(QWidget *window)
{
    if (!window)
        return;
    // Title bars are drawn in a bold face, often larger than the window's own: a fifth more.
    QFont font = window->font();
    font.setBold(true);
    // The window system's title carries the program's name after the window's own.
    QString title = window->windowTitle();
    const QString program = QGuiApplication::applicationDisplayName();
    if (!program.isEmpty() && title != program)
        title += QStringLiteral(" \u2014 ") + program;
    const int text = QFontMetrics(font).horizontalAdvance(title) * 6 / 5;
    const int bar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    int want = text + 4 * bar + 24; // the icon, three buttons and the edges
    if (const QScreen *screen = window->screen())
        want = std::min(want, screen->availableGeometry().width());
    if (window->minimumWidth() < want)
        window->setMinimumWidth(want);
}

namespace {

class OpeningWindowWatch : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        const Qt::WindowType type = w->windowType();
        // Menus, tips and the like place themselves by what they belong to.
        if (w->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool))
            KeepWholeOnAScreen(w);
        return false;
    }
};

} // namespace

void KeepOpeningWindowsOnScreens(bool keep)
{
    static QPointer<OpeningWindowWatch> watch; // goes with the application
    if (!keep) {
        delete watch;
        return;
    }
    if (watch || !qApp)
        return;
    watch = new OpeningWindowWatch(qApp);
    qApp->installEventFilter(watch);
}

void MoveFrameOnScreen(QWidget *window)
{
    if (!window || !window->isVisible() || window->isMaximized() || window->isFullScreen())
        return;
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    // What the window system reports of its frame lags behind or misses the title bar, so the
    // client area is kept a title bar's height clear of both edges, and moved by the difference.
    const int room = window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
    const QRect client = window->geometry();
    const QPoint place = KeepOnScreen(client.topLeft(), client.size() + QSize(0, room), screen->availableGeometry(), room);
    if (place != client.topLeft())
        window->move(window->pos() + (place - client.topLeft()));
}

QWidget *ModalOwner(QWidget *fallback)
{
    QWidget *modal = QApplication::activeModalWidget();
    return modal ? modal : fallback;
}

void ShowAboveModal(QWidget *window)
{
    if (!window)
        return;
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && (modal == window || window->isAncestorOf(modal)))
        modal = nullptr;
    QWidget *over = modal ? modal->window() : (window->parentWidget() ? window->parentWidget()->window() : nullptr);
    QWindow *want = over ? over->windowHandle() : nullptr;
    EnsureWindowHandle(window); // the native window carries the transient link
    if (QWindow *handle = window->windowHandle(); handle && handle->transientParent() != want) {
        // The window system reads the link when the window is mapped.
        if (window->isVisible())
            window->hide();
        handle->setTransientParent(want);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

QWidget *PlaceAboveModal(QWidget *dialog)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!dialog || !modal || modal == dialog || dialog->isAncestorOf(modal))
        return nullptr;
    QWidget *over = modal->window();
    EnsureWindowHandle(dialog);
    if (QWindow *handle = dialog->windowHandle())
        handle->setTransientParent(over->windowHandle());
    CentreOver(dialog, over);
    return over;
}

void CentreOver(QWidget *dialog, QWidget *over)
{
    if (!dialog)
        return;
    if (!dialog->testAttribute(Qt::WA_Resized))
        dialog->adjustSize();
    const QScreen *screen = over ? over->screen() : dialog->screen();
    if (!screen)
        return;
    QRect place(QPoint(), dialog->size());
    place.moveCenter(over ? over->window()->geometry().center() : screen->availableGeometry().center());
    const int room = dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
    dialog->move(KeepOnScreen(place.topLeft(), place.size() + QSize(0, room), screen->availableGeometry(), room));
}

} // namespace strandel
