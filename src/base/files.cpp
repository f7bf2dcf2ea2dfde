/*
 * Removes a failed write's leftover only if it is a regular file.
 */
#include "base/files.h"

#include <stdio.h>
#include <sys/stat.h>

void file_remove_partial(const char* path) {
    struct stat info;
    if (stat(path, &info) == 0 && S_ISREG(info.st_mode)) remove(path);
}
