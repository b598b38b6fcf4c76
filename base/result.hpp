/*
 * Passes errors up through return values and stops the process on a broken invariant. The
 * unwrapping macros evaluate their expression once, bind the result, and either leave the
 * enclosing function with the moved error or yield the moved value, so they work as an
 * initializer, an operand or a plain statement. VERIFY tests its condition in every build, unlike
 * assert, and prints its sentence as a C string before aborting.
 */
#pragma once

#include <base/error.hpp>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <utility>

// TRY(expr): unwraps an std::expected or returns its error from the enclosing function.
// CO_TRY(expr): the same for coroutines. Both are GNU statement expressions.
#define TRY(expr)                                                                                            \
    __extension__({                                                                                          \
        auto&& _try_result = (expr);                                                                         \
        if (!_try_result.has_value())                                                                        \
            return std::unexpected(std::move(_try_result).error());                                          \
        std::move(_try_result).value();                                                                      \
    })

// A coroutine may not contain a plain return, hence a second macro that differs only in co_return.
// In both, a named std::expected passed in is moved from, so its value or error must not be used
// afterwards. The expression must not itself name `_try_result`, which the macro's own variable
// would hide.
#define CO_TRY(expr)                                                                                         \
    __extension__({                                                                                          \
        auto&& _try_result = (expr);                                                                         \
        if (!_try_result.has_value())                                                                        \
            co_return std::unexpected(std::move(_try_result).error());                                       \
        std::move(_try_result).value();                                                                      \
    })

// VERIFY(cond, sentence): a broken invariant is a programming error.
#define VERIFY(cond, sentence)                                                                               \
    do {                                                                                                     \
        if (!(cond)) [[unlikely]] {                                                                          \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, sentence);                               \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)
