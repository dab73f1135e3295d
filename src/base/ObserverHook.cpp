/*
 * Passes each payload to the stored function; an empty one is skipped, not called.
 */
#include "base/ObserverHook.h"

#include <utility>

ObserverHook::ObserverHook(std::function<void(const QVariantMap&)> onUpdate) : mOnUpdate(std::move(onUpdate)) {}

void ObserverHook::Update(const QVariantMap& payload)
{
    if (mOnUpdate)
        mOnUpdate(payload);
}
