/*
 * Draws the label's text shortened in the middle to its present width, in place of QLabel's own
 * drawing.
 */
#include "viewer/controls/elidedlabel.h"

#include <QPainter>
#include <QStyle>

namespace strandel {

QString TElidedLabel::ShownText() const
{
    // Margins and indent count on both sides; the room is clamped to zero.
    const int room = contentsRect().width() - 2 * margin() - 2 * indent();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(0, room));
}

void TElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawFrame(&p);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&p, room, int(alignment()), palette(), isEnabled(), ShownText(), foregroundRole());
}

} // namespace strandel
