#include "ui/editing/PaneControls.h"

#include "common/Localization.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace tavrin {

QLabel* PaneControls::Label(QWidget* parent, const QString& text, const QRect& geometry, Qt::Alignment alignment,
                            const QString& tooltip)
{
    auto* label = new QLabel(text, parent);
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
    popup->setCurrentIndex(rows.isEmpty() ? -1 : 0);
    popup->setGeometry(geometry);
    if (!tooltip.isEmpty())
        popup->setToolTip(tooltip);
    return popup;
}

QString PaneControls::Constant(const char* owner, const char* name, const char* defaultText, const QString& language)
{
    return Localization::Lookup(QLatin1String(owner) + QLatin1Char('.') + QLatin1String(name),
                                defaultText ? QString::fromUtf8(defaultText) : QString(), language);
}

} // namespace tavrin
