/*
 * Puts one change into the settings field that its alternative in the variant stands for. The bool
 * returned tells the caller whether anything differed; Panel::apply saves only on true.
 */
#include <app/settings/apply.hpp>

namespace settings {

bool apply(Settings& s, SettingChange const& change)
{
    // The old value is compared before it is overwritten: storing 18 over 18 gives false, 18 over
    // another size true.
    auto store = [](auto& field, auto value) {
        bool changed = field != value;
        field = value;
        return changed;
    };
    using C = SettingChange;
    // The branches are chosen at compile time by the alternative's type. Whatever has no branch of
    // its own lands in the last else and goes to check_updates, so a new alternative needs its
    // branch above it.
    return std::visit(
        [&](auto const& c) {
            using K = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<K, C::Theme>)
                return store(s.theme, c.value);
            else if constexpr (std::is_same_v<K, C::FontSize>)
                return store(s.font_size, c.value);
            else if constexpr (std::is_same_v<K, C::TranscriptView>)
                return store(s.transcript_view, c.value);
            else if constexpr (std::is_same_v<K, C::Notifications>)
                return store(s.notifications, c.value);
            else if constexpr (std::is_same_v<K, C::FrameTiming>)
                return store(s.frame_timing, c.value);
            else if constexpr (std::is_same_v<K, C::KeepAwake>)
                return store(s.keep_awake, c.value);
            else if constexpr (std::is_same_v<K, C::AgentBrowser>)
                return store(s.agent_browser, c.value);
            else
                return store(s.check_updates, c.value);
        },
        change.kind);
}

}
