// SDL's functions the window calls (base/lazy_calls.inc), SDL opened by the first, at the start of
// main, in a scope of its own: SDL's 47 libraries (sound, Wayland, D-Bus and theirs) then stay out
// of every look-up the text stack makes when it opens after the map, which walks the process's
// scope first. A call added to the window needs its name here: the link says "undefined
// reference" until it is.

#include <base/lazy_calls.inc>

    LAZY_BEGIN qvx_sdl
    LAZY_CALL qvx_sdl, SDL_ClearComposition
    LAZY_CALL qvx_sdl, SDL_ConvertPixels
    LAZY_CALL qvx_sdl, SDL_CreateSystemCursor
    LAZY_CALL qvx_sdl, SDL_CreateWindow
    LAZY_CALL qvx_sdl, SDL_DestroyWindow
    LAZY_CALL qvx_sdl, SDL_EventState
    LAZY_CALL qvx_sdl, SDL_FreeCursor
    LAZY_CALL qvx_sdl, SDL_GetClipboardText
    LAZY_CALL qvx_sdl, SDL_GetDisplayUsableBounds
    LAZY_CALL qvx_sdl, SDL_GetError
    LAZY_CALL qvx_sdl, SDL_GetModState
    LAZY_CALL qvx_sdl, SDL_GetWindowDisplayIndex
    LAZY_CALL qvx_sdl, SDL_GetWindowFlags
    LAZY_CALL qvx_sdl, SDL_GetWindowID
    LAZY_CALL qvx_sdl, SDL_GetWindowPosition
    LAZY_CALL qvx_sdl, SDL_GetWindowSize
    LAZY_CALL qvx_sdl, SDL_GetWindowSurface
    LAZY_CALL qvx_sdl, SDL_GetWindowWMInfo
    LAZY_CALL qvx_sdl, SDL_Init
    LAZY_CALL qvx_sdl, SDL_LockSurface
    LAZY_CALL qvx_sdl, SDL_PeepEvents
    LAZY_CALL qvx_sdl, SDL_PollEvent
    LAZY_CALL qvx_sdl, SDL_PushEvent
    LAZY_CALL qvx_sdl, SDL_Quit
    LAZY_CALL qvx_sdl, SDL_RaiseWindow
    LAZY_CALL qvx_sdl, SDL_RegisterEvents
    LAZY_CALL qvx_sdl, SDL_SetClipboardText
    LAZY_CALL qvx_sdl, SDL_SetCursor
    LAZY_CALL qvx_sdl, SDL_SetHint
    LAZY_CALL qvx_sdl, SDL_SetTextInputRect
    LAZY_CALL qvx_sdl, SDL_SetWindowPosition
    LAZY_CALL qvx_sdl, SDL_SetWindowSize
    LAZY_CALL qvx_sdl, SDL_ShowWindow
    LAZY_CALL qvx_sdl, SDL_StartTextInput
    LAZY_CALL qvx_sdl, SDL_UnlockSurface
    LAZY_CALL qvx_sdl, SDL_UpdateWindowSurfaceRects
    LAZY_CALL qvx_sdl, SDL_WaitEventTimeout
    LAZY_CALL qvx_sdl, SDL_free
    LAZY_END qvx_sdl, "libSDL2-2.0.so.0", own
