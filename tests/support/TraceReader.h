#pragma once

#include <QStringList>

// Reads back what App::tracelog wrote. Start() (inside a TestHome) makes a fresh trace file and
// switches tracing on; Texts() gives the text of each trace call, the time stamps taken off
// (a text that held line ends comes back whole).
class TraceReader {
public:
    static void Start();
    static QStringList Texts();
};
