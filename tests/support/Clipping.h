#pragma once

#include <QStringList>

class QWidget;

// The shown group boxes of a window that one of their parents cuts: each as its object name (or its
// title) with the rows it loses.
QStringList ClippedGroupBoxes(QWidget* window);
