// Small file helpers shared by the writers of pictures and traces.
#pragma once

// Removes what a failed write left at `path`, so that no half-written file
// stays beside the good ones. Only regular files go: a path such as
// /dev/full must never be unlinked.
void file_remove_partial(const char* path);
