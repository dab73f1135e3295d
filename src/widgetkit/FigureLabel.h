#pragma once

#include <QColor>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace tavrin {

// A plain-text label for a figure that is set again and again and keeps coming back to texts it
// showed before (a rate, a share, the disk row's turns). It keeps the pictures of its last few
// texts, so repainting a text it has shown is a copy: no layout, no shaping, no glyphs drawn. It
// looks as a QLabel: its text is drawn as QLabel draws plain text, over the label's own plain
// background or clear. A label showing anything else paints as QLabel.
class FigureLabel : public QLabel {
    Q_OBJECT
public:
    // The pictures kept: the texts a figure label cycles through are few.
    static constexpr int kMostPictures = 4;

    explicit FigureLabel(const QString& text, QWidget* parent = nullptr);

    // The pictures kept now (tests).
    int picturesKept() const { return int(mPictures.size()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Picture {
        QString text;
        QPixmap pixmap;
    };
    // What every kept picture was drawn with; a difference (a new size, say) drops them all.
    struct Look {
        QSize size;
        qreal ratio = 0;
        QColor background;
        Qt::Alignment alignment;
        bool enabled = true;
        bool operator==(const Look&) const = default;
    };

    bool MayKeepPictures() const;
    Look CurrentLook() const;
    QPixmap Draw(const Look& look) const;

    QList<Picture> mPictures;
    Look mLook;
};

} // namespace tavrin
