#pragma once

// A passkey: a mutator that takes a `Badge<T>` can be called only where one is made, and only `T`
// can make one. It holds nothing and costs nothing at the call.

namespace base {

template<class T> class Badge {
public:
    Badge(Badge const&) = default;

private:
    friend T;
    constexpr Badge() = default;
};

}
