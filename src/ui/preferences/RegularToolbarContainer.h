#pragma once

#include "ui/preferences/PreferencesToolbarContainer.h"

namespace tavrin {

class RegularPreferencesToolbar;

// Carries the regular toolbar (General, Ignored).
class RegularToolbarContainer : public PreferencesToolbarContainer {
    Q_OBJECT
public:
    explicit RegularToolbarContainer(QWidget* parent = nullptr);
    RegularPreferencesToolbar* tb() const;
};

} // namespace tavrin
