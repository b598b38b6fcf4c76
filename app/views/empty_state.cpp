// The empty state that stands in for the transcript while a session has nothing to show: the
// title with the mascot, the project folder and where the session runs, and the starter prompts.

#include <app/frame/state.hpp>
#include <app/model/viewmodel.hpp>
#include <app/views/baked_mascot.hpp>
#include <app/views/regions.hpp>

#include <app/model/active_session.hpp>
#include <app/model/session_list.hpp>
#include <app/model/text.hpp>

#include <ui/media.hpp>

#include <algorithm>
#include <array>
#include <span>

namespace views {

// The encoded mascot. mascot() below asks for it once, on its first call.
std::span<std::uint8_t const> mascot_png();

namespace {

    // One starter prompt. The title is both the chip's text and its accessible name; the prompt is
    // what a press hands to the composer. The pointers refer to string literals, so a Starter owns
    // nothing.
    struct Starter {
        icons::Icon icon;
        char const* title;
        char const* prompt;
    };

    // The order here is the order on screen, and the index becomes part of each chip's id, so
    // moving a row renames its control.
    constexpr std::array<Starter, 4> starters { {
        { icons::Icon::Bug, "Fix a bug",
            "Find and fix the most likely bug in this project. Explain what you changed." },
        { icons::Icon::Sparkles, "Add a feature",
            "Add a small, useful feature to this project and wire it up end to end." },
        { icons::Icon::ScanSearch, "Review my changes",
            "Review my uncommitted changes and flag correctness issues." },
        { icons::Icon::BookOpen, "Explain the codebase",
            "Explain the architecture of this project and the three most important flows." },
    } };

    // Decoded once for the process and shared by every frame; at the usual scales the build decoded it.
    std::shared_ptr<ui::ImageBytes const> const& mascot()
    {
        // The function-local static runs this lambda on the first call only, so the reference
        // returned below stays valid for the rest of the process.
        static auto const picture = [] {
            auto bytes = mascot_png();
            auto made = ui::ImageBytes::create({ bytes.begin(), bytes.end() }, "png");
            for (auto const& p : baked::mascot()) {
                auto raster
                    = std::make_shared<ui::RasterImage>(p.width, p.height, ui::RasterImage::Format::Argb32);
                // The copy below is one run of stride times height, which is right only when both
                // sides lay out rows alike. A baked size with another stride is left out, and
                // `made` still has the PNG.
                if (raster->stride() != p.stride)
                    continue;
                std::copy_n(p.pixels, std::size_t(p.stride) * std::size_t(p.height), raster->data());
                ui::keep_picture(made, p.width, p.height, false, std::move(raster));
            }
            return made;
        }();
        return picture;
    }

    // Whether the active session's row records a git worktree.
    bool in_worktree(Rooms const& r)
    {
        // Without an active session there is no id to dereference below, and folder_control() then
        // says "Runs here".
        if (!r.active_session().active_session_id())
            return false;
        // The row is a pointer and is tested before use, so an id the list has no row for counts
        // as no worktree.
        auto const* row = r.session_list().row(*r.active_session().active_session_id());
        return row && row->worktree.has_value();
    }

    ui::AnyElement folder_control(Frame& f)
    {
        auto folder = f.rooms.project_dir();
        // A path need not be valid UTF-8, so it is converted for display. The text serves only the
        // row and its label; the press below does not read it back as a path.
        auto text
            = folder.empty() ? std::string("Choose a folder to work in") : base::text::lossy_utf8(folder);
        // The path takes the free width and, with a minimum width of 0, may shrink and be
        // truncated, while the flex_none note beside it keeps its full width.
        auto d = ui::div()
                     .id("empty-folder")
                     .flex_row()
                     .items_center()
                     .gap(ui::px(10))
                     .h(ui::px(38))
                     .px_(ui::px(11))
                     .rounded(8)
                     .text_color(f.t.text)
                     .cursor(ui::CursorStyle::PointingHand)
                     .hover_bg(f.t.hover)
                     .child(icons::icon(icons::Icon::Folder, f.t.text, 16))
                     .child(ui::div().flex_1().min_w(ui::px(0)).truncate().child(text))
                     .child(ui::div()
                                .flex_none()
                                .text_size(f.sz(12.5f))
                                .text_color(f.t.text_muted)
                                .child(in_worktree(f.rooms) ? "Isolated worktree" : "Runs here"))
                     .child(icons::icon(icons::Icon::ChevronDown, f.t.text_muted, 13));
        // The handler captures nothing and works on the root it is given at the press, so it keeps
        // no reference to this frame.
        return control(std::move(d), f, "empty-folder", "button", "Project folder: " + text, 499,
            [](Rooms& root, ui::Window& w, RootCx& cx) {
                if (root.sidebar.folder_field())
                    return; // the sidebar's inline path field takes over once its folder lands
                root.sidebar.open_folder(root, w, cx);
            });
    }

}

// An empty transcript is not enough: while the model has a stop target the answer is false.
bool shows_empty_state(Rooms const& r)
{
    return r.active_session().transcript().empty() && !r.model().stop_target().has_value();
}

// The index is not checked, so it must be below starters.size(); the loop in empty_state() keeps
// to that.
ui::Div starter_chip(Frame& f, std::size_t index)
{
    auto const& s = starters[index];
    auto d = ui::div()
                 .id("start-chip-" + std::to_string(index))
                 .flex_row()
                 .items_center()
                 .gap(ui::px(10))
                 .h(ui::px(34))
                 .px_(ui::px(11))
                 .rounded(8)
                 .cursor(ui::CursorStyle::PointingHand)
                 .text_size(ui::px(f.t.font_size))
                 .text_color(f.t.text)
                 .hover_bg(f.t.hover)
                 .child(icons::icon(s.icon, f.t.text, 16))
                 .child(s.title);
    // The index is captured by value because the press comes after this function has returned.
    // Index 2 gives the id "start-chip-2" and the number 612.
    return control(std::move(d), f, "start-chip-" + std::to_string(index), "button", s.title,
        610 + static_cast<std::uint32_t>(index), [index](Rooms& root, ui::Window& w, RootCx& cx) {
            root.composer.request_focus();
            // The prompt is only put in the composer; nothing here sends it.
            root.dispatch(model::Command::SetComposer { starters[index].prompt }, Feedback::silent(), w, cx);
        });
}

ui::AnyElement empty_state(Frame& f)
{
    // The column's gap of 12 px and this margin of -15 px add up to -3, so the mascot's box
    // overlaps the card below by 3 px. The text's own 21 px margin keeps it 18 px above that card.
    auto title
        = ui::div()
              .flex_row()
              .justify_end()
              .items_end()
              .gap(ui::px(10))
              .pr(ui::px(16))
              .mb(ui::px(-15))
              .child(ui::div()
                         .text_size(f.sz(15))
                         .font_weight(600)
                         .text_color(f.t.text)
                         .mb(ui::px(21))
                         .child("velq Code"))
              .child(ui::img(mascot()).size(ui::px(baked::mascot_width), ui::px(baked::mascot_height)));
    // Both boxes share this frame and differ only in padding: 4 px around the chips, 1 px around
    // the folder row.
    auto card = [&](float pad) {
        return ui::div().flex_col().w_full().rounded(12).border(1).border_color(f.t.border).p(ui::px(pad));
    };
    auto starters_card = card(4);
    for (std::size_t i = 0; i < starters.size(); ++i)
        starters_card.child(starter_chip(f, i));
    auto column
        = ui::div()
              .flex_col()
              .gap(ui::px(12))
              .w_full()
              .max_w(ui::px(340))
              .py(ui::px(24))
              .child(labelled(std::move(title), f, "empty-title", "heading", "What should we build today?"))
              .child(card(1).child(folder_control(f)).take())
              .child(starters_card.take());
    // A minimum height of 0 lets this element become shorter than its content, so a low window
    // scrolls the column.
    return ui::div()
        .id("empty-state")
        .flex_1()
        .min_h(ui::px(0))
        .overflow_y_scroll()
        .flex_col()
        .items_center()
        .justify_center()
        .px_(ui::px(24))
        .child(column.take())
        .take();
}

}
