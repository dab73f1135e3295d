#pragma once

#include <QSize>
#include <QString>

namespace tavrin {

// Everything in which the relay list (the daemon's listen addresses) and the discovery-server
// list differ: their panels' layout, their dialogs' texts and control names, the address test
// and the localised texts. Both lists are otherwise one design.
struct ServerListKind {
    using Text = QString (*)(const QString& language);

    static const ServerListKind& Relay();
    static const ServerListKind& Discovery();

    // Panel.
    QSize panelSize;
    QString groupBoxName;
    QString groupCaption;
    QString listName;
    QString firstHeading;
    int addTop = 0;
    int listTop = 0;
    Text addHelp = nullptr;
    // The help text of a row's delete cell.
    Text deleteHelp = nullptr;

    // Dialogs.
    bool (*verify)(const QString& address) = nullptr;
    Text addressRequired = nullptr;
    QString hint;
    QString addTitle;
    QString addLabelName;
    QString addFieldName;
    QString addBarName;
    QString editTitle;
    QString editLabelName;
    QString editFieldName;
    QString editBarName;
    QString deleteTitle;
    // Each dialog's label (the delete dialog's first line) is its title and a colon.
};

} // namespace tavrin
