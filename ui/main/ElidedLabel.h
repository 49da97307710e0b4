// A one-line label that shows a text too long for it cut with an ellipsis ("Conversion failed:
// Cannot wr…") instead of cut off mid-letter. text() stays the whole text.
#pragma once

#include <QLabel>

class ElidedLabel final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)
public:
    explicit ElidedLabel(QWidget *parent = nullptr) : QLabel(parent) {}

    // The text as it is drawn in the label's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
