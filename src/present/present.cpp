// The calls a run loop makes, each through the presenter's own table.
#include "present/present.h"

// Way and state are cleared before the way's setup runs, and way is set only when setup returns 1,
// so after a failure way stays null and presenter_free releases nothing.
int presenter_setup(Presenter* presenter, const PresentWay* way, const PresentTarget* target) {
    presenter->way = nullptr;
    presenter->state = nullptr;
    if (!way->setup(presenter, target)) return 0;
    presenter->way = way;
    return 1;
}

// This and the other forwarding calls below need a presenter whose setup succeeded, since they
// call through way without checking it for null.
Scene* presenter_scene_create(Presenter* presenter, FontSet* fonts, const Style* style,
                              int messages, uint64_t seed) {
    return presenter->way->scene_create(presenter, fonts, style, messages, seed);
}

void presenter_drawable_size(const Presenter* presenter, int* width, int* height) {
    presenter->way->drawable_size(presenter, width, height);
}

int presenter_frame(Presenter* presenter, Scene* scene) {
    return presenter->way->frame(presenter, scene);
}

void presenter_repaint(Presenter* presenter) {
    presenter->way->repaint(presenter);
}

int presenter_claims_vsync(const Presenter* presenter) {
    return presenter->way->claims_vsync(presenter);
}

void presenter_describe(const Presenter* presenter, char* text, size_t size) {
    presenter->way->describe(presenter, text, size);
}

void presenter_free(Presenter* presenter) {
    // Way is null before setup or after a failed setup, so nothing is released then; clearing both
    // fields makes a second call do nothing.
    if (presenter->way) presenter->way->free(presenter);
    presenter->way = nullptr;
    presenter->state = nullptr;
}

// The presenter is unused: a CPU scene is built from the fonts, style, message count and seed
// alone.
Scene* present_cpu_scene_create(Presenter*, FontSet* fonts, const Style* style, int messages,
                                uint64_t seed) {
    return scene_create_cpu(fonts, style, messages, seed);
}
