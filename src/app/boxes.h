// The about box and the error box. On Windows they are message boxes (and the
// shell's open of HIDDEN_MESSAGES.txt); elsewhere a small text layer: the
// about box prints its caption, text and the verse list's path to standard
// output without asking, the error box prints "Mirovel: <message>" to
// standard error.
#pragma once

#include <stdint.h>

struct Style;

// parent: native owner window, 0 = none. Returns the last box or shell result.
int show_about_box(uint64_t parent, const Style* style);
// Shows error_text.
void show_error_box(void);
// Where HIDDEN_MESSAGES.txt is looked for without a registry: beside the
// program, then in ../share/mirovel/ and ../../share/mirovel/, then in the
// build's install prefix. Writes the path of the file found or an empty
// string.
void about_hidden_messages_path(char* out, int out_size);
