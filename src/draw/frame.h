// Frame rendering: draws one scene into its renderer's current target
// (background, then each layer's letters back to front, then the label strip).
// Does not clear and does not present. Switches off cells whose time is over.
#pragma once

struct Scene;

void render_frame(Scene* scene);
