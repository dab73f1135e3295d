#pragma once

#include <QString>

// The processes running on this machine, as tests count them.
class TestProcesses {
public:
    // The live (not zombie) processes whose first argument ends with program and that hold the
    // text in one of their arguments.
    static int Count(const QString& program, const QString& text);
};
