/*
 * Keeps one process-wide list of problems and a blocking flag that adding can only set; Clear
 * alone resets both.
 */
#include "provisioning/InstallProblems.h"

namespace tavrin {

namespace {
struct Problems {
    QStringList list;
    bool blocking = false;
};

Problems& problems()
{
    static Problems state;
    return state;
}
} // namespace

void InstallProblems::Clear()
{
    problems() = Problems();
}

void InstallProblems::Add(const QString& problem)
{
    // A problem reported again is listed once, where it first stood.
    if (!problems().list.contains(problem))
        problems().list.append(problem);
}

void InstallProblems::AddBlocking(const QString& problem)
{
    Add(problem);
    problems().blocking = true;
}

bool InstallProblems::Blocking()
{
    return problems().blocking;
}

QStringList InstallProblems::All()
{
    return problems().list;
}

} // namespace tavrin
