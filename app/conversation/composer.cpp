// The composer's field: made on the first frame bound to the model's text, with its events turned
// into commands, kept showing the placeholder and told when the model changed the text itself; the
// focus it is asked to take.

#include <app/conversation/composer.hpp>

#include <app/frame/frame.hpp>
#include <app/model/composer_record.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/window.hpp>

namespace conversation {

Composer::Composer(ui::Window& window)
    : m_permission_focus(window.focus_handle())
    , m_question_focus(window.focus_handle())
    , m_agent_picker_focus(window.focus_handle())
{
}

// None until the first frame_start has made the field.
std::optional<ui::FocusHandle> Composer::focus_handle(ui::App& app) const
{
    if (!m_field)
        return std::nullopt;
    return m_field->read(app).focus_handle;
}

// Runs in a fixed order: make the field if there is none, bring it up to date with the model, then
// compare the placeholder, which the middle step may have changed.
void Composer::frame_start(Services& s, views::Frame& f)
{
    ui::App& app = f.cx;
    if (!m_field) {
        m_field.emplace(app.new_entity<text_field::TextField>([&](text_field::TextField::Cx& c) {
            auto field = text_field::TextField::new_multiline(c, m_placeholder);
            field.bind_text(s.composer_record().composer_text({}), c);
            return field;
        }));
        // The new field already reads the model's current text, so noting the revision here spares
        // it a reload in the publish below.
        m_text_revision = s.composer_record().composer().revision;
        // The handler outlives this frame, so it takes a copy of the link and not the frame
        // itself.
        m_watch = app.subscribe<text_field::TextField, text_field::TextFieldEvent>(*m_field,
            [link = f.link](
                ui::Entity<text_field::TextField>&, text_field::TextFieldEvent const& e, ui::App& cx) {
                auto* window = cx.window();
                if (!window)
                    return;
                (void)link.update(cx, [&](Services& root, RootCx& rcx) {
                    // Typing goes to the model as a silent command; events other than a change or
                    // a submit are ignored here.
                    if (auto const* changed = std::get_if<text_field::TextFieldEvent::Changed>(&e.value)) {
                        root.dispatch(
                            model::Command::SetComposer { changed->text }, Feedback::silent(), *window, rcx);
                    } else if (std::holds_alternative<text_field::TextFieldEvent::Submit>(e.value)) {
                        // Enter while suggestions show takes the highlighted one instead of sending.
                        if (!root.composer_record().composer().suggestions.empty())
                            root.dispatch(
                                model::Command::AcceptSuggestion {}, Feedback::silent(), *window, rcx);
                        else
                            root.dispatch(model::Command::Send {}, Feedback::silent(), *window, rcx);
                    }
                });
            });
    }
    publish(s, app);
    // Publish may have set the placeholder.
    m_field->update(app, [&](text_field::TextField& field, text_field::TextField::Cx& c) {
        // Set only when it differs, so an unchanged placeholder doesn't touch the field on every
        // frame.
        if (field.placeholder != m_placeholder)
            field.set_placeholder(m_placeholder, c);
    });
}

// The revision tells whether the model's text may have moved on since the field last read it. An
// equal revision leaves the field alone, and so does a call before the first frame, when there is
// no field yet.
void Composer::publish(Services& s, ui::App& app)
{
    if (!m_field || m_text_revision == s.composer_record().composer().revision)
        return;
    m_text_revision = s.composer_record().composer().revision;
    m_field->update(
        app, [&](text_field::TextField& field, text_field::TextField::Cx& c) { field.reload(c); });
}

// Empties the text but keeps the field; without a feedback field it does nothing.
void Composer::clear_plan_feedback(ui::App& app)
{
    if (m_plan_feedback)
        text_field::set_entity_text(m_plan_feedback->field, "", app);
}

}
