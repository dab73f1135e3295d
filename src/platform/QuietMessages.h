#pragma once

#include <QLoggingCategory>
#include <QtGlobal>

namespace tavrin::platform {

// For a call whose failure the caller tells the user in a window of its own: while an instance
// lives, what Qt or a library prints on this thread, up to the given level, is filed under the
// given category of ours instead, so the terminal does not say it a second time. Such a category
// is off by default and the usual logging rules turn it on (QT_LOGGING_RULES). Fatal messages
// always pass, and messages of other threads are left as they are.
class QuietMessages {
public:
    QuietMessages(const QLoggingCategory& category, QtMsgType upTo);
    ~QuietMessages();
    QuietMessages(const QuietMessages&) = delete;
    QuietMessages& operator=(const QuietMessages&) = delete;

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    const QLoggingCategory& mCategory;
    QtMsgType mUpTo;
    QtMessageHandler mPrevious = nullptr;
    const QuietMessages* mOuter = nullptr;
};

} // namespace tavrin::platform

// What the programs that may open a link, a mail or a folder say ("tavrin.desktop", warnings off
// by default).
Q_DECLARE_LOGGING_CATEGORY(tavrinDesktopLog)
