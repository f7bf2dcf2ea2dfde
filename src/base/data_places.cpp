/*
 * Formats a data file's path in one search place into the caller's buffer.
 */
#include "base/data_places.h"

#include <stdio.h>

int data_place_path(const char* base, int index, const char* name, char* out, size_t out_size) {
    static const char* const BESIDE[] = {"%s%s", "%s../share/mirovel/%s",
                                         "%s../../share/mirovel/%s"};
    int n = -1;
    if (index >= 0 && index < 3) {
        if (!base) return 0;
        n = snprintf(out, out_size, BESIDE[index], base, name);
    } else if (index == 3) {
#ifdef MIROVEL_DATA_DIR
        n = snprintf(out, out_size, "%s/%s", MIROVEL_DATA_DIR, name);
#endif
    }
    // n stays -1 for an unknown index or with no configured prefix; an n of out_size or more means
    // the path was cut.
    return n > 0 && (size_t)n < out_size;
}
