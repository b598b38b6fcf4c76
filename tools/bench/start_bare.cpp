// start_bench's baseline: a bare SDL window of the application's size that fills itself white and
// turns grey on each key. It sets what the application's window sets before it opens, nothing more.

#include <SDL2/SDL.h>

namespace {

void fill(SDL_Window* window, Uint8 level)
{
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface)
        return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, level, level, level));
    SDL_UpdateWindowSurface(window);
}

}

int main(int, char**)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Window* window
        = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 820, 0);
    if (!window)
        return 1;
    fill(window, 255);
    Uint8 level = 255;
    for (SDL_Event e; SDL_WaitEvent(&e);) {
        if (e.type == SDL_QUIT)
            break;
        if (e.type == SDL_KEYDOWN)
            fill(window, level = Uint8(level - 16));
        else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)
            fill(window, level);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
