/*
 * Writes a trace line for each check and changes no state.
 */
#include "daemonclient/DiskStatus.h"

#include "app/App.h"

namespace tavrin {

void DiskStatus::Check()
{
    App::tracelog(QStringLiteral("tavrin.DiskStatus.Check"));
    if (App::IsClosing)
        return;
}

} // namespace tavrin
