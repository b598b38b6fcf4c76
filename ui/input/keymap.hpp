#pragma once

#include <ui/error.hpp>
#include <ui/input/action.hpp>
#include <ui/input/keystroke.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ui {

// "X" or "A > B" (B directly inside A among the elements that declare a context).
struct ContextPredicate {
    std::optional<std::string> outer;
    std::string inner;

    static std::expected<ContextPredicate, Error> parse(std::string_view text);
    // Whether it matches at depth d of the context path (root first).
    bool matches_at(std::span<std::string const> path, std::size_t depth) const;
};

struct KeyBindingSpec {
    std::string keystroke;
    std::shared_ptr<Action const> action;
    std::string context; // empty: anywhere, below every context
};

struct KeyBinding {
    Keystroke keystroke;
    std::shared_ptr<Action const> action;
    std::optional<ContextPredicate> predicate;
};

class Keymap {
public:
    // Appends in order; a bad keystroke or predicate is an error naming it, and nothing is added.
    std::expected<void, Error> bind_keys(std::vector<KeyBindingSpec> const& specs);
    void clear() { m_bindings.clear(); }

    // The bindings for a keystroke in the order they are tried: deepest matching context first,
    // at one depth the binding added later first.
    std::vector<KeyBinding const*> candidates(
        Keystroke const& ks, std::span<std::string const> context_path) const;
    std::vector<KeyBinding> const& bindings() const { return m_bindings; }

private:
    std::vector<KeyBinding> m_bindings;
};

} // namespace ui
