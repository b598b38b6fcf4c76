/*
 * Keeps the two tables that lead from a key press to an action: a process-wide registry of
 * builders by name, guarded by a mutex, and each Keymap's ordered list of bindings. bind_keys
 * parses specs into bindings, and candidates filters that list by keystroke and context and ranks
 * what is left for the dispatcher to try.
 */
#include <ui/input/keymap.hpp>

#include <algorithm>
#include <map>
#include <mutex>

namespace ui {

namespace {

    struct Registry {
        std::mutex mutex;
        // std::less<> lets build_action look up a string_view without first making a string.
        std::map<std::string, std::function<std::unique_ptr<Action>()>, std::less<>> builders;
    };

    Registry& registry()
    {
        // Built on first use, so registrations that run while other globals are being initialized
        // find it ready whatever the order.
        static Registry r;
        return r;
    }

    std::string_view trim(std::string_view s)
    {
        while (!s.empty() && s.front() == ' ')
            s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ')
            s.remove_suffix(1);
        return s;
    }

    bool is_identifier(std::string_view s)
    {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        });
    }

    ActionRegistration<NoAction> const no_action_registration {};

} // namespace

void register_action(std::string_view name, std::function<std::unique_ptr<Action>()> build)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A name registered again replaces the earlier builder.
    r.builders.insert_or_assign(std::string(name), std::move(build));
}

std::expected<std::unique_ptr<Action>, Error> build_action(std::string_view name)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.builders.find(name);
    if (it == r.builders.end())
        return std::unexpected(
            Error(base::ErrorKind::other, {}, "unknown action \"" + std::string(name) + "\""));
    // Runs with the lock held, so a builder must not call the registry functions: the mutex is not
    // recursive.
    return it->second();
}

std::vector<std::string> action_names()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> out;
    for (auto const& [name, _] : r.builders)
        out.push_back(name);
    return out;
}

std::expected<ContextPredicate, Error> ContextPredicate::parse(std::string_view text)
{
    // Splits at the first '>' only. "A > B > C" leaves "B > C" as the inner part, which is no
    // identifier, so it is an error.
    auto gt = text.find('>');
    ContextPredicate p;
    if (gt == std::string_view::npos) {
        p.inner = std::string(trim(text));
    } else {
        p.outer = std::string(trim(text.substr(0, gt)));
        p.inner = std::string(trim(text.substr(gt + 1)));
        if (!is_identifier(*p.outer))
            return std::unexpected(
                Error(base::ErrorKind::other, {}, "bad context predicate \"" + std::string(text) + "\""));
    }
    if (!is_identifier(p.inner))
        return std::unexpected(
            Error(base::ErrorKind::other, {}, "bad context predicate \"" + std::string(text) + "\""));
    return p;
}

bool ContextPredicate::matches_at(std::span<std::string const> path, std::size_t depth) const
{
    if (depth >= path.size() || path[depth] != inner)
        return false;
    if (!outer)
        return true;
    // Only the direct parent counts. On the path Root, Pane, Editor, "Pane > Editor" matches at
    // depth 2 and "Root > Editor" does not.
    return depth > 0 && path[depth - 1] == *outer;
}

std::expected<void, Error> Keymap::bind_keys(std::vector<KeyBindingSpec> const& specs)
{
    std::vector<KeyBinding> parsed;
    for (auto const& s : specs) {
        auto ks = Keystroke::parse(s.keystroke);
        if (!ks)
            return std::unexpected(Error("bind \"" + s.keystroke + "\"", std::move(ks).error()));
        std::optional<ContextPredicate> pred;
        if (!s.context.empty()) {
            auto p = ContextPredicate::parse(s.context);
            if (!p)
                return std::unexpected(Error("bind \"" + s.keystroke + "\"", std::move(p).error()));
            pred = std::move(*p);
        }
        parsed.push_back({ std::move(*ks), s.action, std::move(pred) });
    }
    for (auto& b : parsed)
        m_bindings.push_back(std::move(b));
    return {};
}

// The pointers lead into m_bindings, so they hold only until bind_keys or clear changes it.
std::vector<KeyBinding const*> Keymap::candidates(
    Keystroke const& ks, std::span<std::string const> path) const
{
    struct Found {
        long depth;
        std::size_t order;
        KeyBinding const* binding;
    };
    std::vector<Found> found;
    for (std::size_t i = 0; i < m_bindings.size(); ++i) {
        auto const& b = m_bindings[i];
        if (!b.keystroke.matches(ks))
            continue;
        if (!b.predicate) {
            // Depth -1 ranks a binding without a context below a match at the root, which has
            // depth 0.
            found.push_back({ -1, i, &b });
            continue;
        }
        // Searched from the deepest element, stopping at the first match, so a binding is listed
        // once even if its context occurs several times on the path.
        for (std::size_t d = path.size(); d-- > 0;) {
            if (b.predicate->matches_at(path, d)) {
                found.push_back({ long(d), i, &b });
                break;
            }
        }
    }
    // Entries (depth 2, order 0), (-1, 5) and (2, 3) come out as (2, 3), (2, 0), (-1, 5). Orders
    // are unique, so there are no ties.
    std::sort(found.begin(), found.end(), [](Found const& a, Found const& b) {
        return a.depth != b.depth ? a.depth > b.depth : a.order > b.order;
    });
    std::vector<KeyBinding const*> out;
    for (auto const& f : found)
        out.push_back(f.binding);
    return out;
}

} // namespace ui
