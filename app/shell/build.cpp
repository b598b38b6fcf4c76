// The root record's construction and the settings snapshot it saves.

#include <app/model/viewmodel.hpp>
#include <app/shell/root.hpp>

#include <app/media/renders.hpp>
#include <app/model/text.hpp>
#include <app/widgets/scroll_box.hpp>

#include <ui/window.hpp>

#include <algorithm>
#include <cstdlib>
#include <ctime>

// Designated initializers name only the fields that differ from their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// USER, else USERNAME; "You" when neither gives a value or the one read is empty.
std::string display_name()
{
    char const* v = std::getenv("USER");
    if (!v)
        v = std::getenv("USERNAME");
    if (!v || !*v || !base::text::is_valid_utf8(v))
        return "You";
    return model::upper_first(v);
}

}

Root::Root(ui::Window& window, SettingsTx settings, SchedulesTx schedules)
    : Rooms(window, std::move(schedules))
    , settings_tx(std::move(settings))
{
}

Root Root::build(RootInputs in, ui::Window& window, RootCx& cx)
{
    // Every scrolling box of this root starts at its top, whatever a root before it left.
    scroll_box::forget_all();
    Root root(window, std::move(in.settings_tx), std::move(in.schedules_tx));
    root.model() = model::ViewModel::from_stored(in.stored);
    root.mcp.keep_off(in.stored.mcp_off);
    root.dictation.use_command(in.stored.dictation_command);
    root.automation_state = std::move(in.snapshot);
    root.set_tx(std::move(in.tx));
    root.sidebar = sidebar::Sidebar(display_name());
    root.a11y() = a11y::A11y(std::move(in.elements));
    root.set_link(cx.weak_entity());
    root.set_read_only(std::move(in.read_only));
    window.focus(root.focus_handle());
    root.model().start_in(in.project_folder);
    root.schedules.start(root, std::move(in.schedules), std::max<std::time_t>(std::time(nullptr), 0));
    if (in.intro)
        root.intro.start(root.model());
    // The window redraws in the desktop's light or dark look when it switches.
    root.appearance_watch
        = window.observe_appearance([weak = cx.weak_entity()](ui::Appearance, ui::Window& w, ui::App& app) {
              (void)weak.update(app, [&](Root& r, RootCx& c) {
                  r.mark_snapshot_stale();
                  w.refresh();
                  c.notify();
              });
          });
    return root;
}

ui::AnyElement Root::render(ui::Window& window, RootCx& cx)
{
    return views::render(*this, window, cx);
}

void Root::save()
{
    auto stored = model().stored();
    stored.mcp_off = mcp.kept_off();
    stored.dictation_command = dictation.command();
    settings_tx.send(std::move(stored));
}

void Root::quitting()
{
    keep_awake.release();
    terminals.close_all();
    dictation.drop_recording();
    media::end_loads();
}
