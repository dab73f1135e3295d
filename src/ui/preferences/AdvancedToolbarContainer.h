#pragma once

#include "ui/preferences/PreferencesToolbarContainer.h"

namespace tavrin {

class AdvancedPreferencesToolbar;

// Carries the advanced toolbar (General, Ignored, Connections, Advanced).
class AdvancedToolbarContainer : public PreferencesToolbarContainer {
    Q_OBJECT
public:
    explicit AdvancedToolbarContainer(QWidget* parent = nullptr);
    AdvancedPreferencesToolbar* tb() const;
};

} // namespace tavrin
