// Placeholder until this module is written.
#include "draw/canvas.h"
void canvas_blend_pixel(uint8_t*, float, float, float, float) {}
void canvas_fill(Canvas*, const ColorF*) {}
void canvas_fill_mask(Canvas*, const float*, const ColorF*) {}
void canvas_fill_rect(Canvas*, double, double, double, double, double, const ColorF*) {}
void canvas_dashed_hline(Canvas*, double, double, double, double, double, double, double, const ColorF*) {}
void canvas_stroke_quad(Canvas*, double, double, double, double, double, double, double, double, const ColorF*) {}
void canvas_radial_gradient(Canvas*, double, double, double, double, double, double, double, int32_t, const double*, const ColorF*) {}
SDL_Texture* canvas_to_texture(SDL_Renderer*, Canvas*, SDL_BlendMode) { return nullptr; }
