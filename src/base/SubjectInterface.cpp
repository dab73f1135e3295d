#include "base/SubjectInterface.h"

#include "base/App.h"
#include "base/ObserverInterface.h"

#include <algorithm>
#include <exception>

#include "common/RuntimeException.h"

namespace {

// Counts a notification pass for as long as it runs, however it ends.
struct PassCount {
    int& depth;
    explicit PassCount(int& d) : depth(d) { ++depth; }
    ~PassCount() { --depth; }
};

} // namespace

SubjectInterface::~SubjectInterface() = default;

void SubjectInterface::NotifyObservers(const QVariantMap& payload)
{
    if (App::IsClosing && !PublishesWhileClosing())
        return;
    // Index loop, re-reading the size: an observer registered during the pass is called too.
    // Entries removed during the pass are only blanked, so no index shifts under it; the
    // outermost pass drops them at its end.
    const PassCount pass(mPassDepth);
    for (size_t i = 0; i < mObservers.size(); ++i) {
        const Entry entry = mObservers[i];
        if (entry.alive.expired())
            continue;
        try {
            entry.observer->Update(payload);
        } catch (const tavrin::RuntimeException& e) {
            App::tracelog(QStringLiteral("ERROR: ") + e.Message() + QStringLiteral(" in ") + SubjectName()
                          + QStringLiteral(".NotifyObservers"));
        } catch (const std::exception& e) {
            App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()) + QStringLiteral(" in ")
                          + SubjectName() + QStringLiteral(".NotifyObservers"));
        }
    }
    if (mPassDepth == 1)
        mObservers.erase(std::remove_if(mObservers.begin(), mObservers.end(),
                                        [](const Entry& e) { return e.alive.expired(); }),
                         mObservers.end());
}

void SubjectInterface::RegisterObserver(ObserverInterface* observer)
{
    if (observer)
        mObservers.push_back({observer, observer->AliveToken()});
}

void SubjectInterface::RemoveObserver(ObserverInterface* observer)
{
    auto it = std::find_if(mObservers.begin(), mObservers.end(),
                           [observer](const Entry& e) { return e.observer == observer; });
    if (it == mObservers.end())
        return;
    if (mPassDepth > 0)
        *it = Entry{nullptr, {}};
    else
        mObservers.erase(it);
}

int SubjectInterface::ObserverCount() const
{
    return int(std::count_if(mObservers.begin(), mObservers.end(),
                             [](const Entry& e) { return !e.alive.expired(); }));
}
