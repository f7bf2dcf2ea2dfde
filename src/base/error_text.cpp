/*
 * Keeps the program's one message buffer: each call replaces its whole text, and clearing leaves
 * it empty.
 */
#include "base/error_text.h"

#include <stdarg.h>
#include <stdio.h>

char error_text[ERROR_TEXT_SIZE];

void error_textf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(error_text, sizeof error_text, format, args);
    va_end(args);
}

void error_text_clear(void) {
    error_text[0] = 0;
}
