// velquin-desktop: start-up only.

#include <app/core/startup.hpp>

int main()
{
    return startup::main();
}
