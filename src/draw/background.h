// Background painting: once per scene start, the style's still background is
// painted on the CPU (parchment with blotches, fibres and specks drawn from the
// scene's generator, or the dark vignette with no draws) and uploaded as
// scene->background_texture; the varrow style also gets the age-label strip
// scene->label_texture. Previous textures are destroyed first.
#pragma once

struct Scene;

void paint_background(Scene* scene);
