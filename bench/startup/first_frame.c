// Preloaded into the program by figures.py: notes the monotonic time of the
// first frame that shows more than the window's background colour, whichever
// present path the program uses, and the processor time spent until then;
// writes both (seconds) to the file named in CAROMI_FIRST_FRAME_FILE.
// With CAROMI_CLICK_FILE set, it also notes when the program takes each
// release of a mouse button from SDL's queue and the first present after it
// (the frame that answers the click): both times and the processor time at
// each, written to that file once per click.
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int reported = 0;
static int boardCopied = 0;
static int clickPending = 0;
static struct timespec clickWall, clickCpu;

// The colour the window shows before the interface paints (#131824).
enum { BACKGROUND = 0x131824, SAMPLE_STEP = 37 };

static void report(void) {
  if (reported) return;
  reported = 1;
  struct timespec t, cpu;
  clock_gettime(CLOCK_MONOTONIC, &t);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  const char* path = getenv("CAROMI_FIRST_FRAME_FILE");
  FILE* f = path ? fopen(path, "w") : NULL;
  if (!f) return;
  fprintf(f, "%ld.%09ld %ld.%09ld\n", (long)t.tv_sec, t.tv_nsec, (long)cpu.tv_sec, cpu.tv_nsec);
  fclose(f);
}

static int showsMoreThanBackground(SDL_Window* window) {
  SDL_Surface* s = SDL_GetWindowSurface(window);
  if (!s || s->format->BytesPerPixel != 4) return 1;
  const Uint8* base = (const Uint8*)s->pixels;
  const long count = (long)s->w * s->h;
  for (long i = 0; i < count; i += SAMPLE_STEP) {
    const Uint32 p = *(const Uint32*)(base + (i / s->w) * s->pitch + (i % s->w) * 4);
    if ((p & 0xffffff) != BACKGROUND) return 1;
  }
  return 0;
}

static void clicked(const SDL_Event* e) {
  if (!e || e->type != SDL_MOUSEBUTTONUP || !getenv("CAROMI_CLICK_FILE")) return;
  clock_gettime(CLOCK_MONOTONIC, &clickWall);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &clickCpu);
  clickPending = 1;
}

static void answered(void) {
  if (!clickPending) return;
  clickPending = 0;
  struct timespec t, cpu;
  clock_gettime(CLOCK_MONOTONIC, &t);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  FILE* f = fopen(getenv("CAROMI_CLICK_FILE"), "w");
  if (!f) return;
  fprintf(f, "%ld.%09ld %ld.%09ld %ld.%09ld %ld.%09ld\n", (long)clickWall.tv_sec, clickWall.tv_nsec,
          (long)clickCpu.tv_sec, clickCpu.tv_nsec, (long)t.tv_sec, t.tv_nsec, (long)cpu.tv_sec,
          cpu.tv_nsec);
  fclose(f);
}

int SDL_PollEvent(SDL_Event* e) {
  static int (*real)(SDL_Event*);
  if (!real) real = dlsym(RTLD_NEXT, "SDL_PollEvent");
  const int got = real(e);
  if (got) clicked(e);
  return got;
}

int SDL_WaitEventTimeout(SDL_Event* e, int timeout) {
  static int (*real)(SDL_Event*, int);
  if (!real) real = dlsym(RTLD_NEXT, "SDL_WaitEventTimeout");
  const int got = real(e, timeout);
  if (got) clicked(e);
  return got;
}

int SDL_RenderCopy(SDL_Renderer* r, SDL_Texture* t, const SDL_Rect* a, const SDL_Rect* b) {
  static int (*real)(SDL_Renderer*, SDL_Texture*, const SDL_Rect*, const SDL_Rect*);
  if (!real) real = dlsym(RTLD_NEXT, "SDL_RenderCopy");
  boardCopied = 1;
  return real(r, t, a, b);
}

void SDL_RenderPresent(SDL_Renderer* r) {
  static void (*real)(SDL_Renderer*);
  if (!real) real = dlsym(RTLD_NEXT, "SDL_RenderPresent");
  real(r);
  if (boardCopied) report();
  answered();
}

int SDL_UpdateWindowSurface(SDL_Window* w) {
  static int (*real)(SDL_Window*);
  if (!real) real = dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
  const int status = real(w);
  if (!reported && showsMoreThanBackground(w)) report();
  answered();
  return status;
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* w, const SDL_Rect* rects, int n) {
  static int (*real)(SDL_Window*, const SDL_Rect*, int);
  if (!real) real = dlsym(RTLD_NEXT, "SDL_UpdateWindowSurfaceRects");
  const int status = real(w, rects, n);
  if (!reported && showsMoreThanBackground(w)) report();
  answered();
  return status;
}
