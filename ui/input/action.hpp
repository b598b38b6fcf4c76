/*
 * Gives each command a type to match on and a name to build it from. A type derived from
 * ActionBase supplies a static action_name and gets its name and cloning from the base. UI_ACTION
 * writes such a type with an inline constant whose constructor hands a builder to register_action,
 * and build_action later turns the name into a new object.
 */
#pragma once

#include <ui/error.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace ui {

// An action named "namespace::Name"; equality is by type.
class Action {
public:
    virtual ~Action() = default;
    virtual std::string_view name() const = 0;
    virtual std::unique_ptr<Action> boxed_clone() const = 0;
    // typeid looks through the reference to the object's dynamic type, so this is the derived type
    // even when called on an Action reference.
    std::type_index type() const { return typeid(*this); }
    bool equals(Action const& o) const { return type() == o.type(); }
};

template<typename Derived> class ActionBase : public Action {
public:
    std::string_view name() const override { return Derived::action_name; }
    std::unique_ptr<Action> boxed_clone() const override
    {
        // The cast holds only if Derived is the class that inherits from this base, and the copy
        // needs Derived to be copyable.
        return std::make_unique<Derived>(static_cast<Derived const&>(*this));
    }
};

// Switches a key off in a context.
struct NoAction final : ActionBase<NoAction> {
    static constexpr std::string_view action_name = "ui::NoAction";
};

void register_action(std::string_view name, std::function<std::unique_ptr<Action>()> build);
std::expected<std::unique_ptr<Action>, Error> build_action(std::string_view name);
std::vector<std::string> action_names();

template<typename A> struct ActionRegistration {
    ActionRegistration()
    {
        // The builder default-constructs A, so a type registered this way needs a default
        // constructor.
        register_action(A::action_name, [] { return std::make_unique<A>(); });
    }
};

} // namespace ui

// Declares a data-less action type and registers it by name at program load.
#define UI_ACTION(ns, Name)                                                                                  \
    struct Name final : ::ui::ActionBase<Name> {                                                             \
        static constexpr std::string_view action_name = #ns "::" #Name;                                      \
    };                                                                                                       \
    inline ::ui::ActionRegistration<Name> const ui_action_registration_##Name { }
