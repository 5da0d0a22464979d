#pragma once
// Keeping windows where the operator can see and grab them.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <vector>

class QWidget;

namespace strandel {

// Where a window of the given size whose top left should be at want goes so that it is whole on
// the available area, with titleRoom pixels above it left on screen for a title bar.
QPoint KeepOnScreen(QPoint want, QSize size, const QRect &available, int titleRoom);

// The parts of the available area beside the toolbar's rectangle: right of it, below it, left of
// it and above it, in that order (empty where there is no room). With the toolbar off the area,
// the whole area first.
std::array<QRect, 4> AreasBeside(const QRect &available, const QRect &toolbar);

// Where the frame (size whole, decoration included) of the index-th window of a cascade goes:
// index x 24 pixels into the first part beside the toolbar that holds it whole, and inside that
// part; when none does, from the largest part and whole on the available area.
QPoint CascadePoint(const QRect &available, const QRect &toolbar, QSize whole, int index);

// What the window system adds around a top-level window; before it has framed one, a title bar.
// A frameless window has none.
QMargins WindowDecoration(const QWidget *window);

// Where a window's frame (decoration included) goes so that it is whole on one screen's
// available area: the area that holds most of it; a frame on no area at all starts at the top
// left of fallback. A frame larger than the area keeps its top left on the area.
QPoint WholeOnOneArea(const QRect &frame, const std::vector<QRect> &areas, const QRect &fallback);

// Where a window's frame goes so that it keeps clear of the toolbar and is whole on the
// available area: a frame that overlaps the toolbar moves the least way into a part beside it
// that holds it; where no part does, into the largest part, whole on the area.
QPoint ClearOfToolbar(const QRect &frame, const QRect &available, const QRect &toolbar);

// Moves a top-level window so that its frame is whole on one of the screens (see WholeOnOneArea).
void KeepWholeOnAScreen(QWidget *window);

// Widens a window as far as its screen allows so that the window manager shows its whole title
// beside the title bar's icon and buttons instead of cutting it.
void WidenForTitle(QWidget *window);

// From now on (keep false: no longer) every window of the application is put whole on a screen
// as it opens: windows whose place was saved on a screen that is gone, or placed partly off it.
void KeepOpeningWindowsOnScreens(bool keep = true);

// Moves a shown top-level window so that it and its title bar are whole on its screen's
// available area.
void MoveFrameOnScreen(QWidget *window);

// The window a dialog or message opened now belongs over: the active modal dialog when there is
// one (anything else is blocked behind it), else fallback.
QWidget *ModalOwner(QWidget *fallback);

// Shows a top-level window above the active modal dialog, as the dialog's own transient, so that
// it is seen and can be answered there; without a modal dialog it goes over its parent.
void ShowAboveModal(QWidget *window);

// Prepares a dialog that is about to open modally while another modal dialog is active: it
// becomes that dialog's transient, centred on it, so that it opens above the window it was
// called from instead of over (and lifting) its Qt parent's window. Returns that window, or
// null when no other modal dialog is active (nothing is changed then).
QWidget *PlaceAboveModal(QWidget *dialog);

// Centres a dialog about to open over the window of over (null: on its screen), at the size it
// was given (else its natural size), keeping it and its
// title bar whole on the screen: Qt's own centring takes the frame of the first top-level window
// as every window's, and the frameless main window has none, so a dialog over it near the top
// of the screen opened with its title bar above the screen's edge.
void CentreOver(QWidget *dialog, QWidget *over);

} // namespace strandel
