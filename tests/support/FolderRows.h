#pragma once

#include "ui/main/FolderListController.h"

#include <QString>

namespace tavrin {
class MainWindow;
}

// The main window's folder rows as a user sees them, and a wait for the event stream read once
// with all that the read asked for.
class FolderRows {
public:
    static tavrin::FolderListItemPtr RowOf(tavrin::MainWindow* window, const QString& id);
    // The row's dot and tip, "" for no row.
    static QString Shown(tavrin::MainWindow* window, const QString& id);
    // Reads the stream once (it answers at once while it holds events not read), then waits for
    // the reads that asked for and every folder status asked for.
    static bool ReadTheStream();
};
