#pragma once
// A label that shows a text too long for it shortened in the middle, never cut at its edge.
#include <QLabel>

namespace strandel {

class TElidedLabel : public QLabel
{
public:
    explicit TElidedLabel(QWidget *parent = nullptr) : QLabel(parent) {}
    // The text as it is drawn at the label's present width.
    QString ShownText() const;
    bool IsShortened() const { return ShownText() != text(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace strandel
