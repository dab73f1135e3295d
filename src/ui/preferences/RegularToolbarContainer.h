#pragma once

#include "ui/preferences/PreferencesToolbarContainer.h"

namespace tavrin {

class PreferencesToolbar2;

// Carries the regular toolbar (General, Ignored).
class RegularToolbarContainer : public PreferencesToolbarContainer {
    Q_OBJECT
public:
    explicit RegularToolbarContainer(QWidget* parent = nullptr);
    PreferencesToolbar2* tb() const;
};

} // namespace tavrin
