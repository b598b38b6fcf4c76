#pragma once

// A value shared with other threads behind a lock (the automation snapshot, the element list).

#include <api/view_state.hpp>

#include <base/json/value.hpp>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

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

// What the root shares with the automation socket's threads: the snapshot and the element list.
using SharedSnapshot = std::shared_ptr<Shared<base::json::Value>>;
using SharedElements = std::shared_ptr<Shared<std::vector<a11y::ElementInfo>>>;
