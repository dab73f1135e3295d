/*
 * Defines the webEngineLog category, which by default prints warnings and worse.
 */
#include "WebEngineLog.h"

Q_LOGGING_CATEGORY(webEngineLog, "tavrin.webengine", QtWarningMsg)
