// velquin-desktop: start-up only.

#include <app/shell/startup.hpp>

int main()
{
    return startup::main();
}
