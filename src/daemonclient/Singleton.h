#pragma once

namespace tavrin {

// The process-wide instance of a daemon client or timer, made on first use. It is never torn
// down while the application runs (no destruction order to worry about at exit); tests reset it
// so that every test starts from a fresh instance.
template <class T>
class Singleton {
public:
    static T* GetInstance()
    {
        T*& instance = Slot();
        if (!instance)
            instance = new T();
        return instance;
    }
    static bool HasInstance() { return Slot() != nullptr; }
    static void ResetForTests()
    {
        T*& instance = Slot();
        delete instance;
        instance = nullptr;
    }

private:
    static T*& Slot()
    {
        static T* instance = nullptr;
        return instance;
    }
};

} // namespace tavrin
