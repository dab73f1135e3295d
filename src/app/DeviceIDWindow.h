#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// Shows this device's own ID, whole on one line, with a button that copies it to the clipboard.
// The label is filled when the window opens; the copy reads the ID afresh at each press.
class DeviceIDWindow : public QDialog {
    Q_OBJECT
public:
    explicit DeviceIDWindow(QWidget* parent = nullptr);

    QPushButton* okButton = nullptr;
    QPushButton* CopyButton = nullptr;
    QLabel* idLabel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ShowIDInBlack();
    void Event_Open();
    void CopyButton_Action();
};
