#pragma once

#include "widgetkit/ModalSeam.h"

#include <QList>
#include <QSize>
#include <QStringList>
#include <QUrl>

#include <functional>

class QDialog;

// A scripted user for the modal seam. While it exists every modal dialog, URL opening and folder
// choice is answered from its queues instead of blocking, and recorded. A dialog without a
// queued answer is left open, which the seam closes as rejected.
class ScriptedAnswerer : public tavrin::ModalAnswerer {
public:
    using DialogAnswer = std::function<void(QDialog&)>;
    using WindowAnswer = std::function<void(tavrin::ExternalWindow&)>;

    // What a dialog looked like when it was answered.
    struct SeenDialog {
        QString className;   // e.g. "tavrin::AskWindow"
        QString title;
        QStringList labels;  // texts of its visible labels, in child order
        QStringList buttons; // captions of its visible push buttons, in child order
        QSize size;
    };

    ScriptedAnswerer();  // installs itself
    ~ScriptedAnswerer() override; // uninstalls itself

    void Queue(DialogAnswer answer) { mAnswers.append(std::move(answer)); }
    void QueueFolder(const QString& folder) { mFolders.append(folder); }
    // An answer for the next window that another program shows.
    void QueueWindow(WindowAnswer answer) { mWindowAnswers.append(std::move(answer)); }

    // Ready answers: click the visible button with this caption; send a key to the focus widget
    // (or the dialog).
    static DialogAnswer Click(const QString& caption);
    static DialogAnswer Key(int key);

    QList<SeenDialog> dialogs;
    QList<QUrl> urls;
    QStringList windows;                 // class names of the external windows seen
    QStringList folderCaptions;          // the title of every folder choice
    QList<tavrin::FolderRequest> folderRequests; // the full requests of those that made one
    bool openUrlResult = true;

    void AnswerDialog(QDialog& dialog) override;
    void AnswerWindow(tavrin::ExternalWindow& window) override;
    bool OpenUrl(const QUrl& url) override;
    QString ChooseFolder(const QString& caption, const QString& startFolder) override;
    QString ChooseFolder(const tavrin::FolderRequest& request) override;

private:
    QList<DialogAnswer> mAnswers;
    QList<WindowAnswer> mWindowAnswers;
    QStringList mFolders;
    tavrin::ModalAnswerer* mPrevious = nullptr;
};
