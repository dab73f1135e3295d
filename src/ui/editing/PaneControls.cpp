/*
 * Holds what the folder panes share: small factories for placed labels, fields and popups, the
 * lookup of translatable texts, and the warning for a field that fails its check. A check in
 * FolderConfigurationEntry yields a FieldProblem; RequireField turns it into a yes or no, and on a
 * problem has FieldWarning word the message. The factories give each widget its parent, which then
 * owns it.
 */
#include "ui/editing/PaneControls.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "common/Localization.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace tavrin {

QLabel* PaneControls::Label(QWidget* parent, const QString& text, const QRect& geometry, Qt::Alignment alignment,
                            const QString& tooltip)
{
    auto* label = new QLabel(text, parent);
    // Keeps QLabel from guessing at rich text, so a caption that contains tags is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setGeometry(geometry);
    if (!tooltip.isEmpty())
        label->setToolTip(tooltip);
    return label;
}

QLineEdit* PaneControls::Field(QWidget* parent, const QString& text, const QRect& geometry, const QString& tooltip)
{
    auto* field = new QLineEdit(text, parent);
    field->setGeometry(geometry);
    if (!tooltip.isEmpty())
        field->setToolTip(tooltip);
    return field;
}

QComboBox* PaneControls::Popup(QWidget* parent, const QStringList& rows, const QRect& geometry, const QString& tooltip)
{
    auto* popup = new QComboBox(parent);
    popup->addItems(rows);
    // Without rows there is nothing to select, so the index is -1; the versioning pane starts this
    // way and adds its rows later.
    popup->setCurrentIndex(rows.isEmpty() ? -1 : 0);
    popup->setGeometry(geometry);
    if (!tooltip.isEmpty())
        popup->setToolTip(tooltip);
    return popup;
}

QString PaneControls::Constant(const char* owner, const char* name, const char* defaultText, const QString& language)
{
    // The key is owner, dot, name, as in "PaneControls.kFieldCaptionLS". A null default text
    // becomes an empty string.
    return Localization::Lookup(QLatin1String(owner) + QLatin1Char('.') + QLatin1String(name),
                                defaultText ? QString::fromUtf8(defaultText) : QString(), language);
}

// Joins the reason and the field's caption: Negative on the rescan field gives "Please enter a
// number that is not below 0.", a blank line, then "Field: Rescan Interval". None gives an empty
// string.
QString PaneControls::FieldWarning(FolderConfigurationEntry::FieldProblem problem, const QString& caption,
                                  const QString& language)
{
    using Problem = FolderConfigurationEntry::FieldProblem;
    QString text;
    switch (problem) {
    case Problem::None: return QString();
    // The long-standing text of a field that needs a whole number.
    case Problem::NotWholeNumber: text = QStringLiteral("Please enter a valid number."); break;
    case Problem::Negative:
        text = Constant("PaneControls", "kNumberBelowZeroLS", "Please enter a number that is not below 0.", language);
        break;
    case Problem::OverPercent:
        text = Constant("PaneControls", "kPercentOver100LS", "Please enter a percentage from 0 to 100.", language);
        break;
    case Problem::TooLarge:
        text = Constant("PaneControls", "kNumberTooLargeLS", "Please enter a smaller number.", language);
        break;
    case Problem::Empty:
        text = Constant("PaneControls", "kTextRequiredLS", "This field cannot be empty.", language);
        break;
    }
    // arg() applies to the caption template alone, not to the joined text. A translation of the
    // template must keep its %1, or the caption is lost.
    return text + QStringLiteral("\n\n")
           + Constant("PaneControls", "kFieldCaptionLS", "Field: %1", language).arg(caption);
}

// The label beside the field supplies the caption, so the warning names the field as the user sees
// it. Both pointers are used as soon as there is a problem, so neither may be null.
bool PaneControls::RequireField(FolderConfigurationEntry::FieldProblem problem, QLineEdit* field, const QLabel* caption)
{
    if (problem == FolderConfigurationEntry::FieldProblem::None)
        return true;
    tavrin::MessageBoxes::ShowWarning(FieldWarning(problem, caption->text()));
    field->setFocus(Qt::OtherFocusReason);
    return false;
}

} // namespace tavrin
