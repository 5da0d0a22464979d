#include "viewer/controls/placement.h"

#include <QApplication>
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
    if (const QWindow *handle = window ? window->windowHandle() : nullptr; handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    const QStyle *style = window ? window->style() : QApplication::style();
    return {0, style->pixelMetric(QStyle::PM_TitleBarHeight) + 8, 0, 0};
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
