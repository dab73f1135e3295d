#include "provisioning/InstallProblems.h"

namespace tavrin {

namespace {
QStringList& problems()
{
    static QStringList list;
    return list;
}
} // namespace

void InstallProblems::Clear()
{
    problems().clear();
}

void InstallProblems::Add(const QString& problem)
{
    if (!problems().contains(problem))
        problems().append(problem);
}

QStringList InstallProblems::All()
{
    return problems();
}

} // namespace tavrin
