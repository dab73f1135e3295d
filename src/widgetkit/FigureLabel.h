#pragma once

#include <QColor>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

class QPainter;

namespace tavrin {

// A plain-text label for a figure that is set again and again and keeps coming back to texts it
// showed before (a rate, a share, the disk row's turns). It keeps the pictures of its last few
// texts that came back, so repainting such a text is a copy: no layout, no shaping, no glyphs
// drawn. A text shown for the first time is drawn straight onto the label: most figures never
// come back, and a picture of them would only cost a second painter and a copy. Over its own
// plain background it paints every pixel itself, so Qt fills nothing under it. It looks as a
// QLabel: its text is drawn as QLabel draws plain text, over the label's own plain background or
// clear. A label showing anything else paints as QLabel.
class FigureLabel : public QLabel {
    Q_OBJECT
public:
    // The pictures kept: the texts a figure label cycles through are few.
    static constexpr int kMostPictures = 4;
    // The texts shown once that are remembered, so that a second showing keeps a picture.
    static constexpr int kMostSeen = 8;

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
    void DrawText(QPainter* painter, const Look& look) const;
    QPixmap Draw(const Look& look) const;
    void Forget();
    bool PaintOpaque(bool opaque);

    QList<Picture> mPictures;
    QList<QString> mSeen;
    Look mLook;
};

} // namespace tavrin
