#pragma once

#include "ui/preferences/PreferencesToolbar.h"

namespace tavrin {

// The regular preferences toolbar: General and Ignored.
class PreferencesToolbar2 : public PreferencesToolbar {
    Q_OBJECT
public:
    explicit PreferencesToolbar2(QWidget* parent = nullptr);
};

} // namespace tavrin
