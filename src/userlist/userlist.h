// userlist: Mirovel's three display modes in one user's ~/.xscreensaver.
//
// XScreenSaver lists a display mode when its `programs` resource names it:
// the system-wide list of the app-defaults, which belongs to XScreenSaver's
// own packages, and the user's ~/.xscreensaver, whose entries come first and
// to which the daemon appends every system entry the user's list does not
// name. So a user's file is the one place another package's display modes
// can be listed without touching XScreenSaver's files.
//
// The file is read the way the daemon reads it: a line ending in a backslash
// goes on in the next one (a line of two bytes or fewer never does), `\n` in
// a value ends one entry of the list, lines starting with `#`, `!` or `;` are
// comments, every other line is `key: value`. An entry is
// `[-] [visual:] ["Shown name"] command`, and it is Mirovel's when the first
// word of its command, less any folder, is one of the three programs.
//
// Adding puts the missing entries at the end of the list; removing takes out
// every entry of the three programs, switched off or given other options
// too. Every other byte stays, and a removal after an addition gives back the
// bytes of before, except where the list's last entry had no `\n` of its own
// (the addition gives it one) or the file had no newline at its end. A file
// the daemon would not read as it stands (a line without a colon, `programs`
// twice, an entry without a command) is refused, not repaired.
#pragma once

#include <string>

enum UserlistAction { USERLIST_ADD, USERLIST_REMOVE };

struct UserlistEdit {
    std::string text;  // the file's new bytes
    int changed;       // entries added or taken out; 0: the text is the old one
    // The removal left just what an addition wrote into a file of its own:
    // the file can go, as it was before the first addition.
    bool file_was_ours;
};

// Edits the bytes of a ~/.xscreensaver (`exists` false: there is no file yet,
// and `text` is ignored). False when the file is malformed: error_text then
// names the line and what is wrong, and `out` is untouched.
bool userlist_edit(const std::string& text, bool exists, UserlistAction action, UserlistEdit* out);

struct UserlistResult {
    std::string path;  // the file written or removed (a link's target)
    int changed;       // as in UserlistEdit
    bool removed;      // the file was deleted (see file_was_ours)
};

// Reads the file at `path`, edits it and puts the new bytes in place by
// renaming a finished copy over it (its mode kept; a link is followed and
// stays a link), so a crash leaves the old file or the new one, never half a
// file. False, with error_text set and the file untouched, when it cannot be
// read, is not a regular file, is malformed, or the copy cannot be written.
bool userlist_update_file(const std::string& path, UserlistAction action, UserlistResult* result);

// The file XScreenSaver reads for this user: $HOME/.xscreensaver, or the
// home folder of the password database where HOME is unset or empty.
std::string userlist_default_path(void);
