#include <ui/thread_priority.hpp>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <mutex>

namespace ui {

namespace {

    // The CPUs the process may use, as the first starter had them.
    struct Every {
        cpu_set_t set {};
        bool known = false;
    };
    Every const& every()
    {
        static Every const e = [] {
            Every out;
            out.known = ::sched_getaffinity(0, sizeof out.set, &out.set) == 0;
            return out;
        }();
        return e;
    }

}

void run_below_ui_priority()
{
    // Best effort: a thread left at its priority only competes more.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

void start_beside(std::thread& started)
{
    auto const& e = every();
    int here = ::sched_getcpu();
    if (!e.known || here < 0 || CPU_COUNT(&e.set) < 2 || !CPU_ISSET(here, &e.set))
        return;
    cpu_set_t others = e.set;
    CPU_CLR(here, &others);
    // Best effort, like the priority: the thread is moved now if it was queued here.
    (void)::pthread_setaffinity_np(started.native_handle(), sizeof others, &others);
}

bool several_cpus()
{
    // The calling thread's CPUs as they are now: a thread it starts inherits them, and where they
    // are one, the two only take turns, whatever the process had at its start.
    cpu_set_t set;
    return ::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

void run_on_any_cpu()
{
    auto const& e = every();
    if (e.known)
        (void)::sched_setaffinity(0, sizeof e.set, &e.set);
}

}
