#include "app/DeviceIDWindow.h"

#include "common/ConnectionSettings.h"
#include "widgetkit/Legibility.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

DeviceIDWindow::DeviceIDWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Device ID"));
    setMinimumSize(64, 64);
    resize(604, 100);
    setSizeGripEnabled(false);

    // Fixed positions from the top left corner: resizing moves and stretches nothing.
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setGeometry(504, 60, 80, 20);
    okButton->setDefault(true);
    okButton->setAutoDefault(true);
    // First in the tab chain, so the window opens with the focus on it and Return presses it;
    // Escape rejects, which closes the window the same way.
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    CopyButton = new QPushButton(QStringLiteral("Copy to clipboard"), this);
    CopyButton->setObjectName(QStringLiteral("PushButton2"));
    CopyButton->setGeometry(354, 60, 138, 20);
    // With the focus, Return copies: the default follows the focus.
    CopyButton->setAutoDefault(true);
    connect(CopyButton, &QPushButton::clicked, this, &DeviceIDWindow::CopyButton_Action);

    idLabel = new QLabel(QStringLiteral("XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX"), this);
    idLabel->setObjectName(QStringLiteral("idLabel"));
    idLabel->setGeometry(20, 20, 564, 22);
    idLabel->setTextFormat(Qt::PlainText);
    idLabel->setWordWrap(false);
    idLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    idLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    ShowIDInBlack();

    okButton->setFocus();
}

void DeviceIDWindow::ShowIDInBlack()
{
    // Black while it can be read on the window; on a dark palette the palette's own text colour.
    QPalette palette = idLabel->palette();
    const QPalette window = this->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText,
                         tavrin::Legibility::TextOn(QColor(0x00, 0x00, 0x00), window.color(group, QPalette::Window),
                                                    window.color(group, QPalette::WindowText)));
    idLabel->setPalette(palette);
}

void DeviceIDWindow::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && idLabel)
        ShowIDInBlack();
}

void DeviceIDWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        Event_Open();
}

void DeviceIDWindow::Event_Open()
{
    idLabel->setText(tavrin::mMyID);
}

void DeviceIDWindow::CopyButton_Action()
{
    QGuiApplication::clipboard()->setText(tavrin::mMyID);
}
