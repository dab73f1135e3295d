#pragma once

#include <QRect>

class QLabel;
class QWidget;

// The lines of text a window draws in a part of it: runs of pixel rows with ink, that is pixels
// far from the background (read at the part's bottom-right corner).
int DrawnLines(QWidget& window, const QRect& part);

// The fewest lines a label's text takes at the label's width: its characters laid end to end.
int LinesNeeded(const QLabel& label);
