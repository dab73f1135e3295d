#pragma once

#include "base/ObserverInterface.h"

#include <functional>

// An observer that hands each payload to a function: for an object that watches more than one
// subject and must not tell their payloads apart by their shape.
class ObserverHook : public ObserverInterface {
public:
    explicit ObserverHook(std::function<void(const QVariantMap&)> onUpdate);

    void Update(const QVariantMap& payload) override;

private:
    std::function<void(const QVariantMap&)> mOnUpdate;
};
