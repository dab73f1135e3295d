/*
 * Registers itself with ModalSeam as the answerer for modal windows, links and folder choices, for
 * as long as it lives. It records what it is shown and then plays the next answer from a queue,
 * first in, first out. With no answer left, a window or dialog is only recorded, and a folder
 * choice gives an empty string.
 */
#include "support/ScriptedAnswerer.h"

#include "widgetkit/ExternalWindow.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// Remembers the answerer registered before, so scripted answerers can nest if they are destroyed
// in reverse order.
ScriptedAnswerer::ScriptedAnswerer() : mPrevious(tavrin::ModalSeam::AnswererForTests())
{
    tavrin::ModalSeam::SetAnswererForTests(this);
}

ScriptedAnswerer::~ScriptedAnswerer()
{
    tavrin::ModalSeam::SetAnswererForTests(mPrevious);
}

// The caption is copied into the closure, which runs later. It must match the button's text
// exactly, an ampersand for a shortcut included.
ScriptedAnswerer::DialogAnswer ScriptedAnswerer::Click(const QString& caption)
{
    return [caption](QDialog& dialog) {
        const auto buttons = dialog.findChildren<QPushButton*>();
        for (QPushButton* button : buttons) {
            if (button->isVisible() && button->text() == caption) {
                button->click();
                return;
            }
        }
        // QFAIL returns from this lambda only: the test is marked as failed, but the code that
        // showed the dialog goes on without a click.
        QFAIL(qPrintable(QStringLiteral("no visible button \"%1\"").arg(caption)));
    };
}

ScriptedAnswerer::DialogAnswer ScriptedAnswerer::Key(int key)
{
    return [key](QDialog& dialog) {
        // A dialog in which no widget has the focus gets the key itself.
        QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
        QTest::keyClick(target, Qt::Key(key));
    };
}

void ScriptedAnswerer::AnswerWindow(tavrin::ExternalWindow& window)
{
    windows << QString::fromLatin1(window.metaObject()->className());
    if (!mWindowAnswers.isEmpty())
        mWindowAnswers.takeFirst()(window);
}

void ScriptedAnswerer::AnswerDialog(QDialog& dialog)
{
    // The dialog is described before its answer runs, since the answer may change or close it.
    SeenDialog seen;
    seen.className = QString::fromLatin1(dialog.metaObject()->className());
    seen.title = dialog.windowTitle();
    seen.size = dialog.size();
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty())
            seen.labels << label->text();
    }
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->isVisible())
            seen.buttons << button->text();
    }
    dialogs.append(seen);
    // The answer leaves the queue before it runs, so a dialog opened from within it takes the next
    // one.
    if (!mAnswers.isEmpty())
        mAnswers.takeFirst()(dialog);
}

bool ScriptedAnswerer::OpenUrl(const QUrl& url)
{
    urls.append(url);
    return openUrlResult;
}

QString ScriptedAnswerer::ChooseFolder(const QString& caption, const QString& startFolder)
{
    Q_UNUSED(startFolder);
    folderCaptions.append(caption);
    return mFolders.isEmpty() ? QString() : mFolders.takeFirst();
}

// Keeps the whole request, then goes through the other overload: the title lands in folderCaptions
// too, and both draw on the same queue of folders.
QString ScriptedAnswerer::ChooseFolder(const tavrin::FolderRequest& request)
{
    folderRequests.append(request);
    return ChooseFolder(request.title, request.startFolder);
}
