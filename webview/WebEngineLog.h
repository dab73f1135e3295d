#pragma once

#include <QLoggingCategory>

// What the web engine says that tells the user nothing: its start-up notes, its own log and what
// the pages print on their console ("tavrin.webengine"). Its warnings print; the rest shows when
// asked for (QT_LOGGING_RULES="tavrin.webengine.info=true", ".debug=true" for a page's every line).
Q_DECLARE_LOGGING_CATEGORY(webEngineLog)
