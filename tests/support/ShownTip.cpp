/*
 * Searches the application's top-level widgets for a visible QLabel with the object name Qt gives
 * its tooltip label, and turns its text, which may be HTML, into plain text through a
 * QTextDocument.
 */
#include "support/ShownTip.h"

#include <QApplication>
#include <QLabel>
#include <QTextDocument>

QLabel* ShownTip()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* tip = qobject_cast<QLabel*>(widget);
        if (tip && tip->isVisible() && tip->objectName() == QLatin1String("qtooltip_label"))
            return tip;
    }
    return nullptr;
}

QString ShownTipText()
{
    const QLabel* tip = ShownTip();
    if (!tip)
        return QString();
    QTextDocument shown;
    shown.setHtml(tip->text());
    return shown.toPlainText();
}
