#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// The shown group boxes of a window that one of their parents cuts: each as its object name (or its
// title) with the rows it loses.
QStringList ClippedGroupBoxes(QWidget* window);

// The shown labels of a window that do not show their whole text: narrower (or, wrapped, lower)
// than the text needs, or cut by one of their parents. Each as its object name and text.
QStringList ClippedLabels(QWidget* window);

// The controls of a window whose top-left or bottom-right corner the user cannot bring into view,
// scrolling the window's content where it scrolls. Each as its object name and the corner.
QStringList UnreachableCorners(QWidget* window, const QList<QWidget*>& controls);

// The looks windows are checked under, as rows of a data table with the columns "style" and
// "points": each built-in style at the usual font size and at larger ones.
void AddLookRows();

// Gives the application a style and a font size for as long as it lives, then puts back the ones
// it had. Windows made meanwhile take them.
class AppliedLook {
public:
    AppliedLook(const QString& style, qreal points);
    ~AppliedLook();
    AppliedLook(const AppliedLook&) = delete;
    AppliedLook& operator=(const AppliedLook&) = delete;

private:
    QString mStyle;
    QFont mFont;
};
