// The program icon on the window.
#pragma once

#include <SDL.h>

namespace host {

// Gives the window the embedded program icon: every size to window systems
// that take several (X11), one otherwise.
void setWindowIcon(SDL_Window* window);

}  // namespace host
