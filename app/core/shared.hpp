#pragma once

// A value shared with other threads behind a lock (the automation snapshot, the element list).

#include <mutex>
#include <utility>

template<class T> struct Shared {
    std::mutex mutex;
    T value {};

    T copy()
    {
        std::lock_guard lock(mutex);
        return value;
    }
    void replace(T v)
    {
        std::lock_guard lock(mutex);
        value = std::move(v);
    }
};
