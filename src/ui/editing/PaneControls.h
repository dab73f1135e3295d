#pragma once

#include "ui/editing/FolderConfigurationEntry.h"

#include <QRect>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace tavrin {

// The controls the editing panes and windows lay out at fixed places, made alike: labels show
// plain text on one line, tooltips are set only when given.
class PaneControls {
public:
    static QLabel* Label(QWidget* parent, const QString& text, const QRect& geometry,
                         Qt::Alignment alignment = Qt::AlignLeft, const QString& tooltip = {});
    static QLineEdit* Field(QWidget* parent, const QString& text, const QRect& geometry, const QString& tooltip = {});
    // A popup menu of the rows, row 0 selected.
    static QComboBox* Popup(QWidget* parent, const QStringList& rows, const QRect& geometry, const QString& tooltip = {});

    // A localisable constant of a class: looked up under "Owner.name", the default text when the
    // tables hold none (pass nullptr for a constant that has no default).
    static QString Constant(const char* owner, const char* name, const char* defaultText, const QString& language);

    // The warning of a field's problem, naming the field by its caption.
    static QString FieldWarning(FolderConfigurationEntry::FieldProblem problem, const QString& caption,
                                const QString& language = {});
    // True when the field has no problem; otherwise the warning box (which returns when the user
    // closes it), the focus back to the field, and false.
    static bool RequireField(FolderConfigurationEntry::FieldProblem problem, QLineEdit* field, const QLabel* caption);
};

} // namespace tavrin
