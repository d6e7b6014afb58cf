#pragma once

namespace Dravik {

// The single instance of a class the system has exactly one of. Created on first use (first uses happen
// on the main thread, so no lock) and deleted explicitly by its owner; tests destroy it between cases.
template <typename T> class Singleton {
public:
    static T& instance() {
        if (object == nullptr)
            object = new T();
        return *object;
    }
    static bool exists() { return object != nullptr; }
    static void destroy() {
        T* old = object;
        object = nullptr;
        delete old;
    }

protected:
    Singleton() = default;
    ~Singleton() = default;
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

private:
    static inline T* object = nullptr;
};

} // namespace Dravik
