#pragma once

#include <QObject>

namespace tavrin {

// A modal window that another program shows for the application (a web page in the web-view
// helper). The modal seam waits for its end as it waits for a dialog's; it ends with a result
// like a dialog's (QDialog::Accepted or Rejected).
class ExternalWindow : public QObject {
    Q_OBJECT
public:
    explicit ExternalWindow(QObject* parent = nullptr) : QObject(parent) {}
    ~ExternalWindow() override = default;

    virtual bool isOpen() const = 0;
    // Ends the window with this result; finished() follows.
    virtual void done(int result) = 0;
    int result() const { return mResult; }

signals:
    void finished(int result);

protected:
    void setResult(int result) { mResult = result; }

private:
    int mResult = 0;
};

} // namespace tavrin
