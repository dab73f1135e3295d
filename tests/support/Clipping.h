#pragma once

#include <QList>
#include <QStringList>

class QWidget;

// The shown group boxes of a window that one of their parents cuts: each as its object name (or its
// title) with the rows it loses.
QStringList ClippedGroupBoxes(QWidget* window);

// The shown one-line labels of a window that do not show their whole text: narrower than the text
// needs, or cut by one of their parents. Each as its object name and text.
QStringList ClippedLabels(QWidget* window);

// The controls of a window whose top-left or bottom-right corner the user cannot bring into view,
// scrolling the window's content where it scrolls. Each as its object name and the corner.
QStringList UnreachableCorners(QWidget* window, const QList<QWidget*>& controls);
