#pragma once

#include "ui/preferences/PreferencesToolbar.h"

namespace tavrin {

// The advanced preferences toolbar: General, Ignored, Connections and Advanced.
class AdvancedPreferencesToolbar : public PreferencesToolbar {
    Q_OBJECT
public:
    explicit AdvancedPreferencesToolbar(QWidget* parent = nullptr);

    QAction* ConnectionsButton = nullptr;
    QAction* AdvancedButton = nullptr;
};

} // namespace tavrin
