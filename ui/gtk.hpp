#pragma once

#include <ui/app.hpp>
#include <ui/error.hpp>
#include <ui/executor.hpp>

#include <coroutine>
#include <expected>
#include <memory>

namespace ui {

// GTK runs on the UI thread for the built-in browser and the file chooser. The app starts it and
// pumps its main context from a foreground timer, so the loop never nests another main loop.
std::expected<void, Error> gtk_start();
bool gtk_is_up();
// Start-up says whether GTK may be started (an X11 display for it); the first part that needs it
// (a file chooser, the motion setting) starts it then, not before the window's first frame.
void gtk_allow_start(bool);
// GTK up, started now when allowed and not yet up; false when it cannot be.
bool gtk_needed();
// Runs what GTK's main context has ready, without waiting, for a few milliseconds at most; true
// when it left work for another pass.
bool gtk_iterate();
// Iterates GTK whenever its main context has work (gtk_work), until dropped; soon again after a
// pass that left work.
Task<void> gtk_pump();

// A part is about to start GTK or make GTK's parts ahead: a pump waiting in gtk_work while GTK is
// down runs a pass. UI thread only; gtk_start calls it too.
void gtk_want();

namespace detail {
    // Arms the one wait for GTK's work for `core`; false when there is work now.
    bool gtk_arm(std::shared_ptr<TaskCore> const& core);
    void gtk_disarm();
}

// co_await gtk_work(): resumes once GTK's main context may have work (one of its descriptors
// ready, its next timeout due, a source added from any thread), or, while GTK is down, once a part
// wants it (gtk_want). The UI loop sleeps meanwhile. One task waits at a time.
class GtkWorkAwaiter {
public:
    GtkWorkAwaiter() = default;
    GtkWorkAwaiter(GtkWorkAwaiter const&) = delete;
    ~GtkWorkAwaiter()
    {
        if (m_armed)
            detail::gtk_disarm();
    }
    bool await_ready() const noexcept { return false; }
    template<typename P> bool await_suspend(std::coroutine_handle<P> h)
    {
        m_armed = detail::gtk_arm(detail::core_of(h));
        return m_armed;
    }
    void await_resume() noexcept { m_armed = false; }

private:
    bool m_armed = false;
};

inline GtkWorkAwaiter gtk_work()
{
    return {};
}

// Before the UI loop blocks: GDK's events already read from the X server (while the UI thread
// called into GTK outside a pass) are not seen by a descriptor, so they end the wait.
void gtk_before_wait();

// Reduced motion: GTK's "gtk-enable-animations" setting negated (GTK started for it when allowed);
// else false.
bool reduced_motion();

} // namespace ui
