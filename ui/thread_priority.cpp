#include <ui/thread_priority.hpp>

#include <sys/resource.h>
#include <unistd.h>

namespace ui {

void run_below_ui_priority()
{
    // Best effort: a thread left at its priority only competes more.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

}
