#include <app/core/services.hpp>

#include <app/model/viewmodel.hpp>

Services::Services(ui::FocusHandle root_focus)
    : m_model(std::make_unique<model::ViewModel>())
    , focus_handle(std::move(root_focus))
{
}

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

void Services::show_pane(model::Pane pane)
{
    model().set_panes({}, { pane, model().panes().rail });
}

void Services::set_rail(bool open)
{
    model().set_panes({}, { model().panes().right, open });
}

void Services::note_focus(std::optional<std::string> id)
{
    if (id == model().focus().id)
        return;
    model().set_focus({}, { std::move(id) });
    snapshot_stale = true;
}

void Services::focus_control(std::string id)
{
    pending_focus = id;
    pending_focus_waited = false;
    model().set_focus({}, { std::move(id) });
    snapshot_stale = true;
}
