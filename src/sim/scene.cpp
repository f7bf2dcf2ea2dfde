// Placeholder until this module is written.
#include "sim/scene.h"
#include <stdlib.h>
// Fields not set here stay zero or null, since calloc clears the whole record; the clock starts at
// 10.0 seconds and the RNG is seeded from seed.
Scene* scene_create(SDL_Renderer* renderer, FontSet* fonts, const Style* style, int messages, uint64_t seed) {
    Scene* s = (Scene*)calloc(1, sizeof(Scene));
    s->renderer = renderer; s->fonts = fonts; s->style = style; s->messages = messages; s->time = 10.0;
    rng_seed(&s->rng, seed); s->batch_page = -1; s->max_texture_size = 2048;
    return s;
}
void scene_start(Scene* scene, int width, int height, float scale) { scene->width = width; scene->height = height; scene->scale = scale; }
void scene_advance(Scene* scene, double dt) { scene->time += dt; }
// Only the clock moves here; nothing is drawn with the renderer or fonts.
void scene_advance_and_render(Scene* scene, double dt) { scene_advance(scene, dt); }
double scene_time(const Scene* scene) { return scene->time; }
void scene_free(Scene* scene) { free(scene); }
