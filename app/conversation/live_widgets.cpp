// What a running turn shows beside its spinner, the spinner itself, the "Needs you" badge and
// the agent's todo list.

#include <app/conversation/live.hpp>
#include <app/conversation/steps.hpp>

#include <app/model/json_read.hpp>
#include <app/model/text.hpp>
#include <app/model/texts.hpp>
#include <app/widgets/style.hpp>

#include <api/todo.hpp>

#include <base/json/codec.hpp>

#include <chrono>
#include <cmath>
#include <numbers>

namespace conversation {

namespace {

    std::string participle(std::string const& verb)
    {
        if (verb == "Run")
            return "Running";
        if (verb == "Read")
            return "Reading";
        if (verb == "Edit")
            return "Editing";
        if (verb == "Write")
            return "Writing";
        if (verb == "Fetch")
            return "Fetching";
        if (verb == "Agent")
            return "Running subagent";
        if (verb == "Search")
            return "Searching";
        if (verb == "Web search")
            return "Searching the web for";
        return "Using " + verb + ":";
    }

    bool is_shell(std::string_view name)
    {
        return name == "bash" || name == "repl" || name == "shell" || name == "bash-persistent";
    }

    // The order of the cases matters: a question waits for the user whatever its input says, and
    // the deferred call is unwrapped before any name is compared, so the later tests see the
    // unwrapped name and input. A shell call is labelled by its own description; one that is
    // missing or only blanks falls through to the general verb and target.
    std::string running_label(model::ToolPart const& t, std::string_view folder)
    {
        if (t.tool == "question")
            return "Waiting for you";
        auto [name, input] = steps::unwrap_deferred(t.tool, t.input);
        if (is_shell(name))
            if (auto d = model::string_of(model::member(*input, "description"));
                d && !model::trim(*d).empty())
                return std::string(model::trim(*d));
        if (auto a = browser_steps::builtin(name, *input))
            return a->text;
        if (name == "browser_run")
            return browser_steps::summary(
                browser_steps::actions(model::text_of(model::member(*input, "code"))));
        auto p = participle(model::tool_verb(name));
        auto target = std::string(model::trim(model::tool_target(name, *input, t.title, folder)));
        if (!target.empty())
            return p + " " + target;
        // Without a target the fallback's colon would dangle, so "Using foo:" is shown as "Using
        // foo".
        while (!p.empty() && p.back() == ':')
            p.pop_back();
        return p;
    }

}

// An empty result is a real answer: the reasoning is already on screen, so no label is needed
// beside the spinner. Tool calls that are neither pending nor running, like text parts, give
// "Working", as does a transcript whose last message is not an assistant's or has no parts yet.
std::string live_label(
    std::span<model::Message const> messages, std::string_view folder, bool reasoning_shown)
{
    if (messages.empty() || messages.back().role != "assistant" || messages.back().parts.empty())
        return "Working";
    auto const& part = messages.back().parts.back();
    if (part.as<model::ReasoningPart>())
        return reasoning_shown ? std::string() : std::string("Thinking");
    if (auto const* t = part.as<model::ToolPart>()) {
        if (t->status == "pending")
            return "Waiting for you";
        if (t->status == "running")
            return running_label(*t, folder);
    }
    return "Working";
}

// A cosine wave with a period of 1200 ms, running between 0.35 and 1 so that the dots never
// vanish. At 0 ms the wave is 0 and the result 0.35; at 300 ms it is 0.5, giving 0.675; at 600 ms
// it is 1, giving full opacity; at 1200 ms it starts over. Negative times count as 0.
float spinner_opacity(double ms)
{
    double t = ms < 0 ? 0 : ms;
    double phase = std::fmod(t, 1200.0) / 1200.0;
    float wave = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase));
    return 0.35f + 0.65f * wave;
}

// The opacity follows from the time passed in, and no further frame is asked for here, so the
// pulse moves only if the caller keeps drawing with a later now.
ui::AnyElement spinner(std::string id, theme::Theme const& t, ui::Instant now)
{
    // Lambdas rather than values, because each dot and each pair has to be an element of its own
    // in the two by two grid.
    auto dot = [&] { return ui::div().size(ui::px(3)).rounded_full().bg(t.accent).take(); };
    auto pair = [&] { return ui::div().flex_row().gap(ui::px(3)).child(dot()).child(dot()).take(); };
    using namespace std::chrono;
    auto ms = static_cast<double>(duration_cast<milliseconds>(now.time_since_epoch()).count());
    return ui::div()
        .id(std::move(id))
        .flex_col()
        .flex_none()
        .gap(ui::px(3))
        .opacity(spinner_opacity(ms))
        .child(pair())
        .child(pair())
        .take();
}

ui::AnyElement needs_you_badge(theme::Theme const& t)
{
    return ui::div()
        .flex_row()
        .items_center()
        .gap(ui::px(5))
        .h(ui::px(20))
        .px_(ui::px(8))
        .rounded_full()
        .bg(t.accent_soft)
        .text_color(t.accent)
        .text_size(ui::px(t.scaled(11.5f)))
        .child(ui::div().size(ui::px(5)).rounded_full().bg(t.accent))
        .child("Needs you")
        .take();
}

ui::AnyElement todo_card(model::Part const& part, theme::Theme const& t)
{
    std::vector<qvx_api::Todo> items;
    if (auto const* tool = part.as<model::ToolPart>())
        if (auto const* list = model::member(tool->input, "todos"))
            if (auto read = base::json::read<std::vector<qvx_api::Todo>>(*list))
                items = std::move(*read);
    auto card = style::card(t, 10).flex_col().gap(ui::px(5)).py(ui::px(10)).px_(ui::px(12));
    for (auto const& item : items) {
        // The 4 px margin centres the 13 px mark on the first 21 px text line, (21 - 13) / 2, and
        // the row aligns to the start, so the mark stays there when the text wraps.
        auto mark = ui::div().size(ui::px(13)).rounded_full().flex_none().mt(ui::px(4));
        // The zero minimum width lets the text shrink below its natural width and wrap instead of
        // pushing the row wider than the card.
        auto content = ui::div().flex_1().min_w(ui::px(0));
        if (item.status == "completed") {
            mark.flex()
                .items_center()
                .justify_center()
                .bg(t.text_faint)
                .child(ui::div()
                           .font_weight(700)
                           .text_size(ui::px(9))
                           .line_height(ui::px(9))
                           .text_color(t.bg)
                           .child("\u2713"));
            content.text_color(t.text_muted);
        } else if (item.status == "cancelled") {
            mark.border(1).border_color(t.text_faint);
            content.text_color(t.text_faint).line_through();
        } else if (item.status == "in_progress") {
            mark.border(1.5f).border_color(t.text);
            content.text_color(t.text);
        } else {
            // Any status not named above lands here, so an unknown one is drawn as a dashed, not
            // yet started item.
            mark.border(1).border_color(t.text_faint).border_dashed();
            content.text_color(t.text_muted);
        }
        card.child(ui::div()
                       .flex_row()
                       .items_start()
                       .gap(ui::px(9))
                       .text_size(ui::px(t.scaled(14)))
                       .line_height(ui::px(21))
                       .child(mark.take())
                       .child(content.child(item.content).take()));
    }
    return card.take();
}

// Returns a Div rather than a finished element, so that the caller can still style it, as
// primary_button does, and attach its click handler; none is set here.
ui::Div card_button(std::string id, std::string label, theme::Theme const& t)
{
    return ui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .h(ui::px(28))
        .px_(ui::px(10))
        .rounded(7)
        .text_size(ui::px(t.scaled(13.5f)))
        .font_weight(500)
        .cursor(ui::CursorStyle::PointingHand)
        .child(std::move(label))
        .take();
}

ui::Div primary_button(ui::Div button, theme::Theme const& t)
{
    return std::move(button.bg(t.text).text_color(t.bg).hover_opacity(0.88f));
}

ui::AnyElement input_badge(theme::Theme const& t)
{
    return ui::div()
        .flex_row()
        .items_center()
        .gap(ui::px(8))
        .child(ui::div()
                   .flex()
                   .items_center()
                   .justify_center()
                   .size(ui::px(12))
                   .rounded_full()
                   .border(1)
                   .border_color(t.accent)
                   .child(ui::div().size(ui::px(6)).rounded_full().bg(t.accent)))
        .child(ui::div()
                   .px_(ui::px(6))
                   .py(ui::px(1))
                   .rounded(5)
                   .bg(t.accent_soft)
                   .text_color(t.accent)
                   .text_size(ui::px(t.scaled(12.5f)))
                   .child("Needs your input"))
        .take();
}

// Gives each hunk line as its marker and the text after it. Everything before the first "@@" is
// skipped, which keeps the "---" and "+++" file headers from passing for removed and added lines.
// For example "@@ -1 +1 @@", "-a", "+b" gives ('-', "a") and ('+', "b").
std::vector<std::pair<char, std::string>> patch_lines(std::string_view diff)
{
    std::vector<std::pair<char, std::string>> out;
    bool inside = false;
    for (auto line : model::lines(diff)) {
        if (line.starts_with("@@")) {
            inside = true;
            continue;
        }
        // The empty check also guards line[0] below. A blank context line still carries its
        // leading space, so it is kept with empty text.
        if (!inside || line.empty())
            continue;
        if (line[0] == ' ' || line[0] == '+' || line[0] == '-')
            out.emplace_back(line[0], std::string(line.substr(1)));
    }
    return out;
}

}
