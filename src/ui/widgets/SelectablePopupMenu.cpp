/*
 * Adds selection by text to a combo box, using a scan from the top.
 */
#include "ui/widgets/SelectablePopupMenu.h"

namespace tavrin {

SelectablePopupMenu::SelectablePopupMenu(QWidget* parent)
    : QComboBox(parent)
{
}

void SelectablePopupMenu::SelectRow(const QString& text)
{
    for (int row = 0; row < count(); ++row) {
        if (itemText(row).compare(text, Qt::CaseInsensitive) == 0) {
            setCurrentIndex(row);
            return;
        }
    }
    // Without this, the previous choice would stay selected after a failed search.
    setCurrentIndex(-1);
}

} // namespace tavrin
