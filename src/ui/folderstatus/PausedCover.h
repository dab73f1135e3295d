#pragma once

#include <QWidget>

namespace tavrin {

// The cover that lies over the progress lists of a paused folder: a half-transparent dark grey
// with "< folder is paused >" in white, centred. It takes the clicks meant for the lists below.
class PausedCover : public QWidget {
    Q_OBJECT
public:
    explicit PausedCover(QWidget* parent = nullptr);

    QString Text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tavrin
