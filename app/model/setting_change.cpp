/*
 * Turns a setting's key and a JSON value into one typed change, or into an error whose text quotes
 * the value. The parser compares the key with the known ones and hands the value to the reader for
 * that setting's type. The readers for spellings and sizes return an empty optional for a value
 * they cannot use, and the parser then words the refusal. The way back, from a change to its key,
 * uses the variant's index into the key array, so both must keep the same order.
 */
#include <app/model/setting_change.hpp>

#include <app/model/refusal.hpp>

#include <base/result.hpp>
#include <base/text.hpp>

#include <array>
#include <cmath>
#include <cstdlib>

namespace settings {

namespace {

    // A value that does not read as the setting's: "{what}, not {value as JSON}".
    std::unexpected<base::Error> refusal(std::string_view what, base::json::Value const& value)
    {
        // A bad value is reported as damaged, while an unknown key gets not_found, so a caller can
        // tell the two apart.
        return model::refuse(
            std::string(what) + ", not " + base::json::write(value), base::ErrorKind::damaged);
    }

    // Works backwards from the enum: it spells each candidate and compares exactly, so "Dark" does
    // not match "dark". A new enumerator is refused until it is added to the array at the call.
    template<class E, std::size_t N>
    std::optional<E> parse_spelling(std::string_view text, std::array<E, N> const& all)
    {
        for (E e : all)
            if (spelling(e) == text)
                return e;
        return std::nullopt;
    }

    std::optional<std::string_view> string_of(base::json::Value const& value)
    {
        // The view borrows the JSON value's characters, so it must not outlive that value.
        if (auto const* s = value.if_string())
            return std::string_view(*s);
        return std::nullopt;
    }

    // A number from the value: a JSON number, a size word, or a decimal text.
    std::optional<double> font_size_number(base::json::Value const& value)
    {
        if (value.is_number())
            return value.to_number<double>();
        auto text = string_of(value);
        if (!text)
            return std::nullopt;
        // The size words are compared before trimming, so " small " is not one of them; it goes on
        // to strtod, which reads no number there.
        if (*text == "s" || *text == "small")
            return 14.0;
        if (*text == "m" || *text == "medium")
            return 15.0;
        if (*text == "l" || *text == "large")
            return 16.0;
        // The copy gives strtod the terminating zero that a string_view does not promise.
        std::string trimmed(base::text::trim(*text));
        // strtod also reads hexadecimal; only decimal text counts here.
        if (trimmed.empty() || trimmed.find_first_of("xX") != std::string::npos)
            return std::nullopt;
        char* end = nullptr;
        double d = std::strtod(trimmed.c_str(), &end);
        // The whole text must be consumed: "14px" stops after 14 and is refused. "inf" does pass
        // here and is left for the caller to reject.
        if (end != trimmed.c_str() + trimmed.size())
            return std::nullopt;
        return d;
    }

}

std::optional<ThemeMode> parse_theme_mode(std::string_view text)
{
    return parse_spelling(text, std::array { ThemeMode::system, ThemeMode::light, ThemeMode::dark });
}

std::optional<TranscriptView> parse_transcript_view(std::string_view text)
{
    return parse_spelling(
        text, std::array { TranscriptView::normal, TranscriptView::thinking, TranscriptView::verbose });
}

base::Expected<bool> parse_switch(std::string_view key, base::json::Value const& value)
{
    if (value.is_bool())
        return value.get_bool();
    if (auto text = string_of(value)) {
        if (*text == "on" || *text == "true")
            return true;
        if (*text == "off" || *text == "false")
            return false;
    }
    // Numbers end here too, so 1 does not count as true, and neither does "On".
    return refusal(std::string(key) + " must be true or false", value);
}

base::Expected<SettingChange> SettingChange::parse(std::string_view key, base::json::Value const& value)
{
    // Empty when the value is not a string, which the spelling branches below treat like an
    // unknown spelling.
    auto text = string_of(value);
    if (key.empty())
        return model::refuse("set_setting needs a key", base::ErrorKind::damaged);
    if (key == keys::theme) {
        if (auto mode = text ? parse_theme_mode(*text) : std::nullopt)
            return SettingChange { Theme { *mode } };
        return refusal("theme must be system, light or dark", value);
    }
    if (key == keys::font_size) {
        // Whole numbers only: the difference to the truncation also refuses infinity and NaN.
        auto d = font_size_number(value);
        // For 14.5 the difference is 0.5; for infinity it is NaN, which never equals 0. The range
        // test comes before the cast, so the number always fits in the byte.
        if (d && *d - std::trunc(*d) == 0.0 && *d >= 12.0 && *d <= 20.0)
            return SettingChange { FontSize { static_cast<std::uint8_t>(*d) } };
        return refusal("fontSize must be a whole number from 12 to 20", value);
    }
    if (key == keys::transcript_view) {
        if (auto view = text ? parse_transcript_view(*text) : std::nullopt)
            return SettingChange { TranscriptView { *view } };
        return refusal("transcriptView must be normal, thinking or verbose", value);
    }
    if (key == keys::notifications || key == keys::keep_awake || key == keys::check_updates) {
        bool on = TRY(parse_switch(key, value));
        if (key == keys::notifications)
            return SettingChange { Notifications { on } };
        if (key == keys::keep_awake)
            return SettingChange { KeepAwake { on } };
        return SettingChange { CheckUpdates { on } };
    }
    if (key == keys::frame_timing) {
        // Stricter than the three switches above: the string "on" is refused here.
        if (value.is_bool())
            return SettingChange { FrameTiming { value.get_bool() } };
        return refusal("frameTiming must be true or false", value);
    }
    if (key == keys::agent_browser) {
        // An empty optional equals none of these literals, so null or a number falls through to
        // the refusal. Inside this member a bare AgentBrowser means the nested struct, hence the
        // ::settings:: prefix for the enum.
        if (text == "both")
            return SettingChange { AgentBrowser { ::settings::AgentBrowser::both } };
        if (text == "builtin" || text == "built-in")
            return SettingChange { AgentBrowser { ::settings::AgentBrowser::builtin } };
        if (text == "chrome")
            return SettingChange { AgentBrowser { ::settings::AgentBrowser::chrome } };
        return refusal("agentBrowser must be both, builtin or chrome", value);
    }
    return model::refuse("unknown setting: " + std::string(key), base::ErrorKind::not_found);
}

std::string_view SettingChange::key() const
{
    // Checks only the count. KeepAwake is alternative 5 and all[5] is "keepAwake"; swapping two
    // entries in just one of the lists would still compile and give wrong keys.
    static_assert(keys::all.size() == std::variant_size_v<Kind>);
    return keys::all[kind.index()];
}

}
