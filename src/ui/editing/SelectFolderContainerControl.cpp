/*
 * Builds a pane of controls at fixed places and takes a folder into it from a folder dialog or
 * from a drop on the path or name field. Either way ends in AcceptFolder, where the path is
 * normalised, the nesting question is put and the path, name and ID fields are written. The
 * button's click and the drop both run their work through EditingHandler::Run, under a label that
 * names the action. PreserveFolderID is read at the end of AcceptFolder, so it has to be set
 * before a folder is accepted.
 */
#include "ui/editing/SelectFolderContainerControl.h"

#include "base/App.h"
#include "common/Validators.h"
#include "platform/SpecialFolders.h"
#include "ui/editing/EditingHandler.h"
#include "ui/editing/PaneControls.h"
#include "ui/widgets/Extensions.h"
#include "widgetkit/ModalSeam.h"
#include "ui/widgets/NestingQuestions.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

namespace tavrin {

namespace {

// The folder a drop carries: its first item, when that is a folder on disk.
QString DroppedFolder(const QMimeData* data)
{
    // The emptiness test has to come before constFirst(), which must not be called on an empty
    // list.
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return {};
    const QUrl first = data->urls().constFirst();
    // A link dragged from a browser is a URL without a local path and stops here. Later items are
    // not tried: with a file first and a folder second, nothing is accepted.
    if (!first.isLocalFile())
        return {};
    const QFileInfo item(first.toLocalFile());
    return item.isDir() ? item.absoluteFilePath() : QString();
}

} // namespace

QString SelectFolderContainerControl::kFolderNameHintText(const QString& language)
{
    return PaneControls::Constant("SelectFolderContainerControl", "kFolderNameHintText", "Give this folder a more descriptive name (optional)", language);
}

QString SelectFolderContainerControl::kFolderNameTooltipText(const QString& language)
{
    return PaneControls::Constant("SelectFolderContainerControl", "kFolderNameTooltipText", "Provide a name for the selected folder. (It is recommended that this match the actual folder name.)", language);
}

QString SelectFolderContainerControl::kSelectFolderHintText(const QString& language)
{
    return PaneControls::Constant("SelectFolderContainerControl", "kSelectFolderHintText", "Choose a folder to share with other devices", language);
}

QString SelectFolderContainerControl::kSelectFolderTooltipText(const QString& language)
{
    return PaneControls::Constant("SelectFolderContainerControl", "kSelectFolderTooltipText", "Choose a folder on your computer to share with other devices", language);
}

SelectFolderContainerControl::SelectFolderContainerControl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SelectFolderContainer"));
    resize(560, 180);

    SelectFolderGroupBox = new QGroupBox(QStringLiteral("Folder Info"), this);
    SelectFolderGroupBox->setGeometry(0, 0, 560, 180);

    // The group box lies at the pane's origin, so its children share the pane's coordinates.
    QWidget* box = SelectFolderGroupBox;
    SelectFolderLabel = PaneControls::Label(box, QStringLiteral("Name"), QRect(12, 66, 100, 22), Qt::AlignRight);
    SelectFolderLabel->setToolTip(kFolderNameTooltipText());

    SelectFolderButton = new QPushButton(QStringLiteral("Select Folder"), box);
    SelectFolderButton->setGeometry(12, 30, 100, 22);
    // Inside a dialog a push button is auto-default, so Return in the name field could otherwise
    // open the folder dialog.
    SelectFolderButton->setAutoDefault(false);
    SelectFolderButton->setToolTip(kSelectFolderTooltipText());

    SelectFolderPathField = new QLineEdit(box);
    SelectFolderPathField->setGeometry(124, 30, 420, 22);
    SelectFolderPathField->setReadOnly(true);
    // Tab skips the path, but a click still gives it focus so that its text can be selected and
    // copied.
    SelectFolderPathField->setFocusPolicy(Qt::ClickFocus);
    SelectFolderPathField->setAttribute(Qt::WA_MacShowFocusRect, false);
    SelectFolderPathField->setPlaceholderText(kSelectFolderHintText());
    SelectFolderPathField->setToolTip(kSelectFolderTooltipText());

    FolderIDLabel = PaneControls::Label(box, QStringLiteral("Folder ID"), QRect(12, 98, 100, 20), Qt::AlignRight);
    InviteFromLabel = PaneControls::Label(box, QStringLiteral("Invite From Device:"), QRect(12, 124, 123, 20));
    DeviceNameLabel = PaneControls::Label(box, QStringLiteral("Device Name"), QRect(131, 124, 412, 20));

    FolderIDField = new QLineEdit(box);
    FolderIDField->setGeometry(124, 98, 420, 20);
    // Read-only stops typing but not setText(), which AcceptFolder uses to write the ID.
    FolderIDField->setReadOnly(true);
    FolderIDField->setAttribute(Qt::WA_MacShowFocusRect, false);
    FolderIDField->setToolTip(kFolderNameTooltipText());

    DeviceIDLabel = PaneControls::Label(box, QStringLiteral("XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX"),
                              QRect(12, 148, 536, 20));
    DeviceIDLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The name field lies on the pane itself, over the group box.
    SelectFolderField = new QLineEdit(this);
    SelectFolderField->setGeometry(124, 66, 420, 22);
    SelectFolderField->setPlaceholderText(kFolderNameHintText());
    SelectFolderField->setToolTip(kFolderNameTooltipText());
    // The group box covers the whole pane, including this field's rectangle, so the field must
    // stay above it to be seen and clicked.
    SelectFolderField->raise();

    setTabOrder(SelectFolderButton, SelectFolderField);
    setTabOrder(SelectFolderField, FolderIDField);

    // Both fields take dropped folders instead of dropped text.
    for (QLineEdit* field : {SelectFolderPathField, SelectFolderField}) {
        field->setAcceptDrops(true);
        // A read-only line edit refuses drops by itself. The filter gets the events first, which
        // is what lets the path field take a folder.
        field->installEventFilter(this);
    }
    connect(SelectFolderButton, &QPushButton::clicked, this, [this] {
        EditingHandler::Run(QStringLiteral("SelectFolderContainerControl.SelectFolderButton_Action"),
                            [this] { OpenSelectFolder(); });
    });
}

bool SelectFolderContainerControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != SelectFolderPathField && watched != SelectFolderField)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // During the drag only the presence of URLs is tested. Whether the first one is a folder
        // is settled at the drop, in DroppedFolder.
        if (drag->mimeData()->hasUrls())
            drag->acceptProposedAction();
        else
            drag->ignore();
        // Returning true keeps the event from the line edit, whose own handling would judge it as
        // dragged text.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        drop->acceptProposedAction();
        // The data belongs to the drag and cannot be relied on once this event is over, so it must
        // be read within this call.
        const QMimeData* data = drop->mimeData();
        EditingHandler::Run(QStringLiteral("SelectFolderContainerControl.SelectFolderField_DropObject"),
                            [this, data] { AcceptDrop(data); });
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void SelectFolderContainerControl::AcceptDrop(const QMimeData* data)
{
    const QString folder = DroppedFolder(data);
    if (folder.isEmpty())
        return;
    // As a drop on the main window: the application comes to the front for the questions.
    Extensions::RaiseWindowOf(this);
    AcceptFolder(folder, false);
}

void SelectFolderContainerControl::AcceptFolder(const QString& folderPath, bool skipNestingQuestions)
{
    // Makes the path absolute and drops "..", doubled and trailing slashes: "/srv/x/../Docs/"
    // becomes "/srv/Docs". With the trailing slash left in place, fileName() below would give an
    // empty name.
    const QString path = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(folderPath).absoluteFilePath()));
    if (!skipNestingQuestions && !AskUserAcceptNesting(path))
        return;
    SelectFolderPathField->setText(path);
    // Follows each accepted folder, while the name field is filled only when empty. Accepting
    // "Docs" and then "Music" leaves "Docs" in the field and "Music" here.
    ActualFolderName = QFileInfo(path).fileName();
    if (SelectFolderField->text().isEmpty())
        SelectFolderField->setText(ActualFolderName);
    SelectFolderField->setFocus(Qt::OtherFocusReason);
    // Puts the cursor behind the name without selecting it, so typing extends the name instead of
    // replacing it.
    SelectFolderField->end(false);
    // Runs for each accepted folder, so choosing the same folder again also asks for a new ID.
    if (!PreserveFolderID)
        FolderIDField->setText(GenerateFolderID());
}

void SelectFolderContainerControl::OpenSelectFolder()
{
    FolderRequest request;
    request.title = QStringLiteral("Select or create GlintWerk folder");
    request.prompt = request.title;
    request.actionCaption = QStringLiteral("Select");
    request.startFolder = platform::SpecialFolders::Desktop();
    request.suggestedName = QStringLiteral("GlintWerk");
    const QString chosen = ModalSeam::ChooseFolder(window(), request);
    // An empty path, a file or a folder that does not exist ends here, before a question is asked
    // or a field is touched.
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return;
    AcceptFolder(chosen, false);
}

} // namespace tavrin
