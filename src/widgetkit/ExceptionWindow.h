#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace tavrin {

class OKCancelButton;

// The exception report box (600 x 500, "Exception Report"): the warning picture, the report in a
// read-only scrolling text area, and the OK/Cancel bar. UserConfirmed tells which button closed it.
class ExceptionWindow : public QDialog {
    Q_OBJECT
public:
    // Empty captions keep the bar's own "OK" and "Cancel".
    ExceptionWindow(const QString& report, const QString& actionCaption, const QString& cancelCaption,
                    QWidget* parent = nullptr);

    void SetIcon();
    bool UserConfirmed() const { return mUserConfirmed; }

    OKCancelButton* OkCancel() const { return mOkCancel; }
    QPlainTextEdit* ReportTextArea() const { return mReportTextArea; }
    QString IconName() const { return mIconName; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    // The report follows all four edges and the bar the bottom right corner: a box held to a
    // small screen keeps its buttons in view.
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOut();

    QLabel* mStatusCanvas;
    QLabel* mReportPrompt;
    QPlainTextEdit* mReportTextArea;
    OKCancelButton* mOkCancel;
    QString mIconName;
    bool mUserConfirmed = false;
};

} // namespace tavrin
