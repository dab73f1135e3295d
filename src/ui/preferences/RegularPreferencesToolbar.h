#pragma once

#include "ui/preferences/PreferencesToolbar.h"

namespace tavrin {

// The regular preferences toolbar: General and Ignored.
class RegularPreferencesToolbar : public PreferencesToolbar {
    Q_OBJECT
public:
    explicit RegularPreferencesToolbar(QWidget* parent = nullptr);
};

} // namespace tavrin
