#pragma once

#include <QString>

#include <functional>

namespace tavrin {

// The boundary of every handler of the folder and device windows. A failure of our own kind is
// traced and shown to the user, and the window stays as it was, so nothing typed is lost; any
// other failure becomes the application's exception report.
class EditingHandler {
public:
    // where: the handler's dotted name, as the trace line shows it.
    static void Run(const QString& where, const std::function<void()>& handler);
};

} // namespace tavrin
