#pragma once

#include "base/ObserverInterface.h"

#include <QList>
#include <QVariantMap>

#include <functional>

// An observer that keeps every payload it receives, for tests of publishers.
class PayloadRecorder : public ObserverInterface {
public:
    QList<QVariantMap> payloads;
    // Runs after the payload is kept (to throw, to register another observer, ...).
    std::function<void(const QVariantMap&)> onUpdate;

    void Update(const QVariantMap& payload) override;
    int count() const { return int(payloads.size()); }
    QVariantMap last() const { return payloads.isEmpty() ? QVariantMap() : payloads.last(); }
};
