#pragma once

#include <QApplication>
#include <QString>

#include <memory>

namespace tavrin {
class Configuration;
class Device;
} // namespace tavrin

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
    // The configuration client, stored by the start-up sequence.
    static inline tavrin::Configuration* config = nullptr;
    // The signed-in user's e-mail address, written by the sign-in window.
    static inline QString emailAddress;
    // Partner set-up state.
    static inline QString GlintWerkDeviceID;
    static inline bool GlintWerkFolderExists = false;
    static inline std::shared_ptr<tavrin::Device> initialDevice;
    // Written by the Preferences command.
    static inline bool advancedPrefsAvailable = false;

    // Writes one line to the trace log; safe to call at any time.
    static void tracelog(const QString& text);

    // The daemon's home folder "com.tavrin.tavrind" in the application-support folder, made
    // when missing.
    static QString supportFolder();
    static QString supportFolderName() { return QStringLiteral("com.tavrin.tavrind"); }

    static QString fullVersionString();
};
