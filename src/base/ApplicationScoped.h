#pragma once

#include <QCoreApplication>

#include <utility>

namespace tavrin {

// A process-wide value that goes with the application object: empty until first used, and set
// back to empty when the application object ends. A Qt object kept until the process exits (a
// network manager, socket notifiers, pictures) would outlive what it needs, and its destructor
// would run in the exit handlers. Used after that (a test's next application object), it is made
// anew and goes with that object. GUI thread only; Tag tells apart values of one type.
template <class T, class Tag = T>
class ApplicationScoped {
public:
    static T& Value()
    {
        if (!registered()) {
            registered() = true;
            qAddPostRoutine(&Clear);
        }
        return storage();
    }

private:
    static void Clear()
    {
        registered() = false;
        // Taken out first: what its destructor does finds the value empty (and, using it, makes a
        // new one that goes the same way).
        T gone = std::exchange(storage(), T{});
    }

    static T& storage()
    {
        static T value{};
        return value;
    }

    static bool& registered()
    {
        static bool done = false;
        return done;
    }
};

} // namespace tavrin
