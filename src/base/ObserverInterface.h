#pragma once

#include <QVariantMap>

#include <memory>

// A subscriber of a subject. Subjects hold observers weakly (through the alive token), so an
// observer that is destroyed while registered is skipped and pruned instead of being called.
class ObserverInterface {
public:
    ObserverInterface();
    virtual ~ObserverInterface();

    // Receives one published payload (a value snapshot; the observer may keep a copy).
    virtual void Update(const QVariantMap& payload) = 0;

    std::weak_ptr<void> AliveToken() const { return mAlive; }

private:
    std::shared_ptr<void> mAlive;
};
