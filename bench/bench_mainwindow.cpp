// Time from a configuration answer of 2,000 folders and 500 devices to filled main-window lists.
#include "base/App.h"
#include "config/client/Configuration.h"
#include "support/TestDeviceIDs.h"
#include "support/DaemonClientTestEnv.h"
#include "support/TestHome.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/widgets/ListView.h"
#include "ui/main/DevicesContainerControl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

using namespace tavrin;

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // before that; offscreen lets the bench run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestHome home;
    DaemonClientTestEnv::ResetAll();
    MainWindow* window = MainWindow::GetInstance();

    QVariantList folders;
    // The index makes the ids distinct, from f0-abcde to f1999-abcde, so the payload holds 2,000
    // separate folders.
    for (int i = 0; i < 2000; ++i)
        folders << QVariantMap{{"id", QString("f%1-abcde").arg(i)}, {"label", QString("Folder %1").arg(i)},
                               {"path", QString("/srv/data/folder%1").arg(i)}, {"type", "sendreceive"}, {"paused", false}};
    QVariantList devices;
    for (int i = 0; i < 500; ++i)
        devices << QVariantMap{{"deviceID", TestDeviceIDs::Numbered(QStringLiteral("DEVICE"), i)},
                               {"name", QString("Device %1").arg(i)}, {"addresses", QStringList{"dynamic"}}, {"paused", false}};
    const QVariantMap payload{{"folders", folders}, {"devices", devices}, {"version", 37}};

    QTextStream out(stdout);
    // The same payload goes in three times: round 0 fills a new window, rounds 1 and 2 time an
    // update over the rows already there.
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        window->Update(payload);
        // Taken before the printing, so the figure covers Update alone; work it leaves to the
        // event loop is not counted.
        const qint64 ms = timer.elapsed();
        out << (round == 0 ? "first fill" : "reload") << ": " << ms << " ms, folder rows "
            << window->FoldersListbox->RowCount() << ", device rows "
            << window->DevicesContainer->DevicesListbox()->RowCount() << Qt::endl;
    }
    // Done while app and home, locals of main, still exist.
    MainWindow::ResetForTests();
    DaemonClientTestEnv::ResetAll();
    return 0;
}
