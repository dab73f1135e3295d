/*
 * Resets the window, hook, tracker, shell and configuration singletons around a test. Fresh() then
 * installs the application's hooks and points App::config at the configuration instance; Clear()
 * resets and leaves that pointer null.
 */
#include "support/WindowTestEnv.h"

#include "app/ApplicationHooks.h"
#include "app/AppShell.h"
#include "base/App.h"
#include "config/client/Configuration.h"
#include "ui/activity/ActivityHooks.h"
#include "ui/activity/ActivityTracker.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowHooks.h"
#include "widgetkit/MainMenuBar.h"

using namespace tavrin;

void WindowTestEnv::Fresh()
{
    MainWindow::ResetForTests();
    Configuration::ResetForTests();
    AppShell::ResetForTests();
    MainWindowHooks::ResetForTests();
    ActivityHooks::ResetForTests();
    ActivityTracker::ResetForTests();
    // Comes after the resets, so that none of them runs over the hooks just installed.
    InstallApplicationHooks();
    App::config = Configuration::GetInstance();
    App::IsClosing = false;
}

void WindowTestEnv::Clear()
{
    MainWindow::ResetForTests();
    MainWindowHooks::ResetForTests();
    ActivityHooks::ResetForTests();
    ActivityTracker::ResetForTests();
    MainMenuBar::ResetForTests();
    AppShell::ResetForTests();
    Configuration::ResetForTests();
    App::config = nullptr;
}
