#pragma once

#include <QString>

class QLabel;

// The tooltip on the screen while one shows, else nullptr.
QLabel* ShownTip();

// Its text as the user reads it; "" while none shows.
QString ShownTipText();
