#pragma once

#include <QComboBox>

namespace tavrin {

// A popup menu (one-line choice of text rows) that can select a row by its text.
class SelectablePopupMenu : public QComboBox {
    Q_OBJECT
public:
    explicit SelectablePopupMenu(QWidget* parent = nullptr);

    // Selects the first row whose text equals the text, ignoring case; none: no row selected
    // (index -1).
    void SelectRow(const QString& text);
};

} // namespace tavrin
