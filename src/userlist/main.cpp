// mirovel-xscreensaver add|remove: lists Mirovel's display modes in the
// user's own XScreenSaver settings, or takes them out again.
#include <stdio.h>
#include <string.h>

#include <string>

#include "base/error_text.h"
#include "userlist/userlist.h"

namespace {

// Printed to stdout for --help or -h, and to stderr with exit status 2 for any other arguments.
const char USAGE[] =
    "Usage: mirovel-xscreensaver add|remove\n"
    "\n"
    "  add     list Mirovel's three display modes (\"Mirovel: Quendra\",\n"
    "          \"Mirovel: Solmeth\", \"Mirovel: Varrow\") in your ~/.xscreensaver,\n"
    "          after the modes it lists already; XScreenSaver lists its own\n"
    "          modes after them\n"
    "  remove  take every entry of the three programs out of it again\n"
    "\n"
    "Every other line of the file stays as it is. A running XScreenSaver reads\n"
    "the file again the next time it starts a display mode.\n";

}  // namespace

// Exit status is 0 after help or a successful update, 2 for wrong arguments, and 1 when the update
// fails, with error_text's message on stderr.
int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(USAGE, stdout);
        return 0;
    }
    // Exactly one argument, "add" or "remove", is accepted; extra arguments also fall through to
    // the usage text.
    UserlistAction action;
    if (argc == 2 && strcmp(argv[1], "add") == 0) {
        action = USERLIST_ADD;
    } else if (argc == 2 && strcmp(argv[1], "remove") == 0) {
        action = USERLIST_REMOVE;
    } else {
        fputs(USAGE, stderr);
        return 2;
    }

    UserlistResult result;
    if (!userlist_update_file(userlist_default_path(), action, &result)) {
        fprintf(stderr, "mirovel-xscreensaver: %s\n", error_text);
        return 1;
    }
    // The pointer stays valid while result lives, which covers every printf below.
    const char* file = result.path.c_str();
    // For add, changed is the number of modes written, so 0 means all three were listed already.
    if (action == USERLIST_ADD && result.changed == 0) {
        printf("%s lists Mirovel's display modes already.\n", file);
    } else if (action == USERLIST_ADD) {
        printf("Listed %d of Mirovel's display modes in %s: xscreensaver-settings shows them.\n",
               result.changed, file);
    } else if (result.changed == 0) {
        printf("%s lists none of Mirovel's display modes.\n", file);
    } else if (result.removed) {
        printf("Took Mirovel's display modes out: removed %s, which held nothing else.\n", file);
    } else {
        printf("Took %d entries of Mirovel's display modes out of %s.\n", result.changed, file);
    }
    return 0;
}
