// The configuration client's fate of an edit the daemon has not taken yet: it waits for a read of
// its own, for a daemon being started at most the start-up's wait, and is otherwise not made, the
// user told why.
#include "config/client/Configuration.h"

#include "base/AlertType.h"
#include "base/App.h"
#include "common/LocalizedConstants.h"
#include "config/client/ConfigurationMerge.h"
#include "daemonclient/DaemonWake.h"
#include "widgetkit/MessageBoxes.h"

#include <QTimer>

namespace tavrin {

void Configuration::ReadDone()
{
    if (!mReadGood && mPostPending) {
        if (mFetchGeneration < mEditGeneration) {
            // That read went out before the latest edit: its failure decides nothing of the edit,
            // whose own read goes now. The daemon may well answer it.
            App::tracelog(TraceName(QStringLiteral("a read sent before the edit failed; the edit's own read goes now")));
            RequestConfiguration();
            return;
        }
        if (!mEditWait->isActive()) {
            EditNotSent(QString());
            return;
        }
        // A daemon being started: the keeper woken for it may already know that it cannot be.
        const QString cause = KeeperCause();
        if (!cause.isEmpty()) {
            mEditWait->stop();
            EditNotSent(cause);
            return;
        }
        SetEditAside();
        ScheduleFetchRetry();
        return;
    }
    // An edit made while this read was out waits for the next one, sent at once.
    if (mReadGood && mStale && mPostPending && !mFetchRetryTimer->isActive()) {
        RequestConfiguration();
        return;
    }
    ScheduleFetchRetry();
}

void Configuration::EditNotSent(const QString& why)
{
    // The daemon did not answer the read an edit waits for: as with a post it never got, the edit
    // is not made. Its configuration as last known is shown again, and read until it answers.
    mPostPending = false;
    mEditWait->stop();
    mAside = QJsonObject();
    MarkStale(QStringLiteral("the read before a post failed"));
    DropRemovals(false);
    TakeOver(mBase, false);
    NotifyObservers(GetDict());
    TellPostFailed(why);
    RestartFetchRetries();
}

void Configuration::SetEditAside()
{
    // Edits made since the last setting aside join those set aside before.
    const QJsonObject current = GetJson();
    const QJsonObject aside = mAside.isEmpty() ? current : ConfigurationMerge::Merge(mBase, current, mAside);
    if (aside == mBase)
        return;
    mAside = aside;
    if (current == mBase)
        return;
    App::tracelog(TraceName(QStringLiteral("the edit waits for the daemon; what it held is shown meanwhile")));
    TakeOver(mBase, false);
    NotifyObservers(GetDict());
}

QString Configuration::KeeperCause() const
{
    if (!mEditWaitWoke)
        return {};
    return DaemonWake::KeeperCause();
}

void Configuration::EditWaitOver()
{
    if (!mPostPending)
        return;
    const QString cause = KeeperCause();
    EditNotSent(!cause.isEmpty() ? cause
                                 : QStringLiteral("tavrind was being started but did not answer within %1 seconds.")
                                       .arg(DaemonWake::StartWaitMs() / 1000.0));
}

void Configuration::TellPostFailed(const QString& why, const QString& what)
{
    App::tracelog(TraceName(QStringLiteral("change not taken by the daemon; the user is told")));
    const QString said = what.isEmpty() ? kChangeNotAppliedLS() : what;
    const QString text = why.isEmpty() ? said : said + QStringLiteral("\n\n") + why;
    // Not from inside the reply handler: the box waits for the user. Every change not made is
    // told, by one box at a time: one already up tells of this one too.
    QTimer::singleShot(0, this, [this, text] {
        Guarded(QStringLiteral("TellPostFailed"), [text] {
            tavrin::MessageBoxes::ShowAlertOfKind(QStringLiteral("tavrin.Configuration.changeNotMade"), AlertType::Warning, text);
        });
    });
}

} // namespace tavrin
