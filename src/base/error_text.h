// error_text: the program's one message buffer (UTF-8, NUL-terminated).
// Rule for every failure path: write one whole message (never append), then
// return the failure value; only main shows it. Longer messages are cut at
// 1023 bytes.
#pragma once

enum { ERROR_TEXT_SIZE = 1024 };

extern char error_text[ERROR_TEXT_SIZE];

// snprintf into error_text, replacing what was there.
void error_textf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void error_text_clear(void);
