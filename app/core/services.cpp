/*
 * Gives the view model out whole or record by record, and carries the shared writes of pane and
 * focus state. The record accessors return the one `ViewModel` object seen as a single record, so
 * their references live as long as it does and a change made through one shows in the whole.
 */
#include <app/core/services.hpp>

#include <app/model/viewmodel.hpp>

Services::Services(ui::FocusHandle root_focus)
    : m_model(std::make_unique<model::ViewModel>())
    , m_focus_handle(std::move(root_focus))
{
}

// Defaulted here, where `ViewModel` is complete: the header only declares it, and the `unique_ptr`
// needs the full type to delete it.
Services::Services(Services&&) = default;
Services& Services::operator=(Services&&) = default;
Services::~Services() = default;

model::ViewModel& Services::model()
{
    return *m_model;
}

model::ViewModel const& Services::model() const
{
    return *m_model;
}

model::Catalogues& Services::catalogues()
{
    return *m_model;
}

model::Catalogues const& Services::catalogues() const
{
    return *m_model;
}

model::WindowState& Services::window_state()
{
    return *m_model;
}

model::WindowState const& Services::window_state() const
{
    return *m_model;
}

model::SessionList& Services::session_list()
{
    return *m_model;
}

model::SessionList const& Services::session_list() const
{
    return *m_model;
}

model::ActiveSession& Services::active_session()
{
    return *m_model;
}

model::ActiveSession const& Services::active_session() const
{
    return *m_model;
}

model::Requests& Services::requests()
{
    return *m_model;
}

model::Requests const& Services::requests() const
{
    return *m_model;
}

model::Choices& Services::choices()
{
    return *m_model;
}

model::Choices const& Services::choices() const
{
    return *m_model;
}

model::Review& Services::review()
{
    return *m_model;
}

model::Review const& Services::review() const
{
    return *m_model;
}

model::Banners& Services::banners()
{
    return *m_model;
}

model::Banners const& Services::banners() const
{
    return *m_model;
}

model::ComposerRecord& Services::composer_record()
{
    return *m_model;
}

model::ComposerRecord const& Services::composer_record() const
{
    return *m_model;
}

model::ActiveCopies& Services::active_copies()
{
    return *m_model;
}

model::ActiveCopies const& Services::active_copies() const
{
    return *m_model;
}

void Services::show_pane(model::Pane pane)
{
    // The pane and the rail are set as a pair, so the rail is passed back as it stands.
    model().set_panes({}, { pane, model().panes().rail });
}

void Services::set_rail(bool open)
{
    model().set_panes({}, { model().panes().right, open });
}

void Services::note_focus(std::optional<std::string> id)
{
    // An unchanged focus returns early, so that it does not mark the snapshot for a needless
    // rebuild.
    if (id == model().focus().id)
        return;
    model().set_focus({}, { std::move(id) });
    mark_snapshot_stale();
}

// Unlike `note_focus`, this has no early return: asking for the id already recorded still queues a
// focus, and the waited flag starts over for the new request.
void Services::focus_control(std::string id)
{
    m_pending_focus = id;
    m_pending_focus_waited = false;
    model().set_focus({}, { std::move(id) });
    mark_snapshot_stale();
}
