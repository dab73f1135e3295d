/*
 * Builds a small dialog that shows this device's ID and copies it on request. The label holds a
 * placeholder until the dialog is shown; showEvent then has Event_Open fill in the current ID. The
 * copy button takes the ID from the same global, not from the label, and leaves the dialog open,
 * while OK closes it.
 */
#include "app/winShowDeviceID.h"

#include "common/ConnectionSettings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

winShowDeviceID::winShowDeviceID(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Device ID"));
    setMinimumSize(64, 64);
    resize(604, 100);
    setSizeGripEnabled(false);

    // Fixed positions from the top left corner: resizing moves and stretches nothing.
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    // The right edge is 504 + 80 = 584, level with the label's 20 + 564.
    okButton->setGeometry(504, 60, 80, 20);
    okButton->setDefault(true);
    okButton->setAutoDefault(true);
    // Return presses the default button; Escape rejects, which closes the window the same way.
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    PushButton2 = new QPushButton(QStringLiteral("Copy to clipboard"), this);
    PushButton2->setObjectName(QStringLiteral("PushButton2"));
    PushButton2->setGeometry(354, 60, 138, 20);
    // With auto-default on, this button would become the default when it takes the focus, and
    // Return would copy instead of closing.
    PushButton2->setAutoDefault(false);
    connect(PushButton2, &QPushButton::clicked, this, &winShowDeviceID::PushButton2_Action);

    idLabel = new QLabel(QStringLiteral("XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX"), this);
    idLabel->setObjectName(QStringLiteral("idLabel"));
    idLabel->setGeometry(20, 20, 564, 22);
    idLabel->setTextFormat(Qt::PlainText);
    idLabel->setWordWrap(false);
    idLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    idLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = idLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x00));
    idLabel->setPalette(palette);

    okButton->setFocus();
}

void winShowDeviceID::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored;
    // the ID is read only when the program itself shows the dialog.
    if (!event->spontaneous())
        Event_Open();
}

void winShowDeviceID::Event_Open()
{
    idLabel->setText(tavrin::mMyID);
}

void winShowDeviceID::PushButton2_Action()
{
    QGuiApplication::clipboard()->setText(tavrin::mMyID);
}
