#pragma once

#include <QApplication>
#include <QString>

// The application object. Process-wide state that every subsystem reads is kept in static
// members, so code (and tests) can reach it with or without an App instance.
class App : public QApplication {
    Q_OBJECT
public:
    App(int& argc, char** argv);
    ~App() override;

    // The running App, or nullptr (tests run on a plain QApplication).
    static App* instance();

    // Set once a quit is confirmed: pollers stop sending, subjects stop publishing.
    static inline bool IsClosing = false;
    // The dark appearance is on.
    static inline bool InDarkMode = false;

    // Writes one line to the trace log; safe to call at any time.
    static void tracelog(const QString& text);

    static QString fullVersionString();
};
