// mirovel-xscreensaver's edits of ~/.xscreensaver: the entries land where
// the daemon reads them, every other byte stays, a removal undoes an
// addition, and a file the daemon would not read is refused untouched.
#include "userlist/userlist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/error_text.h"
#include "test_support.h"

namespace {

// The three lines an addition writes, in order, each continued.
const std::string QUENDRA = "  \"Mirovel: Quendra\"  Mirovel-Quendra --root  \\n\\\n";
const std::string SOLMETH = "  \"Mirovel: Solmeth\"  Mirovel-Solmeth --root  \\n\\\n";
const std::string VARROW = "  \"Mirovel: Varrow\"   Mirovel-Varrow --root   \\n\\\n";
const std::string ALL3 = QUENDRA + SOLMETH + VARROW;
// The same with the last one closing the list.
const std::string ALL3_CLOSED = QUENDRA + SOLMETH + VARROW.substr(0, VARROW.size() - 2) + "\n";

// As xscreensaver-settings 6.06 writes the file: the list opened by a
// backslash at column 77, entries tabbed, a long one wrapped onto a second
// line, and the list closed by an empty line.
const std::string SETTINGS_HEAD =
    "# XScreenSaver Preferences File\n"
    "# Written by xscreensaver-settings 6.06 for u on Sun Dec 13 12:00:00 2026.\n"
    "# https://www.jwz.org/xscreensaver/\n"
    "\n"
    "timeout:\t0:10:00\n"
    "mode:\t\trandom\n"
    "selected:\t-1\n"
    "\n"
    "programs:\t\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
    "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
    "  \"Long one\"\t\t\txanalogtv --cols 80 --rows 24 --root\t   \\\n"
    "\t\t\t\t  --no-fps\t\t\t\t\t    \\n\\\n"
    "\t\t\t\tdeco --root\t\t\t\t    \\n\\\n";
const std::string SETTINGS_TAIL = "\n\npointerHysteresis:\t10\n";
const std::string SETTINGS = SETTINGS_HEAD + SETTINGS_TAIL;

// The system-wide app-defaults' way: the last entry ends in `\n` without a
// backslash, and the next resource follows.
const std::string APP_DEFAULTS =
    "programs:\t\t\t\\\n"
    "\t\t\t\tmaze --root\t\t\t    \\n\\\n"
    "\t\t\t\tdeco --root\t\t\t    \\n\n"
    "\n"
    "fade: False\n";

UserlistEdit edit(const std::string& text, UserlistAction action, bool exists = true) {
    UserlistEdit out = {};
    EXPECT_TRUE(userlist_edit(text, exists, action, &out)) << error_text;
    return out;
}

struct RoundTrip {
    const char* name;
    std::string before;
    std::string added;  // what add makes of it
};

// Each file gets the entries in the expected place, a second add changes
// nothing, and remove gives back the bytes of before.
TEST(Userlist, AddPutsTheEntriesAtTheEndOfTheListAndRemoveUndoesIt) {
    const RoundTrip cases[] = {
        {"settings' own file", SETTINGS, SETTINGS_HEAD + ALL3 + SETTINGS_TAIL},
        {"app-defaults layout", APP_DEFAULTS,
         "programs:\t\t\t\\\n"
         "\t\t\t\tmaze --root\t\t\t    \\n\\\n"
         "\t\t\t\tdeco --root\t\t\t    \\n\\\n" +
             ALL3_CLOSED + "\n" + "fade: False\n"},
        {"empty list", "lock: False\nprograms:\nfade: False\n",
         "lock: False\nprograms:\\\n" + ALL3_CLOSED + "fade: False\n"},
        {"settings without a list", "timeout:\t1:00:00\nlock:\tFalse\n",
         "timeout:\t1:00:00\nlock:\tFalse\nprograms:\t\t\t\t\t\t\t\t      \\\n" + ALL3 + "\n"},
        // Inside a setting a line of just a backslash goes on too.
        {"a lone backslash in the list",
         "programs:\\\n  maze --root \\n\\\n\\\n  deco --root \\n\n",
         "programs:\\\n  maze --root \\n\\\n\\\n  deco --root \\n\\\n" + ALL3_CLOSED},
        {"comment that names programs", "# programs: none\nlock: False\n",
         "# programs: none\nlock: False\nprograms:\t\t\t\t\t\t\t\t      \\\n" + ALL3 + "\n"},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        UserlistEdit added = edit(c.before, USERLIST_ADD);
        EXPECT_EQ(added.changed, 3);
        EXPECT_EQ(added.text, c.added);
        UserlistEdit again = edit(added.text, USERLIST_ADD);
        EXPECT_EQ(again.changed, 0);
        EXPECT_EQ(again.text, added.text);
        UserlistEdit removed = edit(added.text, USERLIST_REMOVE);
        EXPECT_EQ(removed.changed, 3);
        EXPECT_EQ(removed.text, c.before);
        EXPECT_FALSE(removed.file_was_ours);
    }
}

// A user with no file gets one that holds only the list, which the
// removal deletes again.
TEST(Userlist, NoFileGetsOneOfItsOwnThatRemoveDeletes) {
    UserlistEdit added = edit("", USERLIST_ADD, false);
    EXPECT_EQ(added.changed, 3);
    EXPECT_EQ(added.text[0], '#');
    EXPECT_NE(added.text.find("\nprograms:\t\t\t\t\t\t\t\t      \\\n" + ALL3 + "\n"),
              std::string::npos)
        << added.text;
    UserlistEdit removed = edit(added.text, USERLIST_REMOVE);
    EXPECT_EQ(removed.changed, 3);
    EXPECT_TRUE(removed.file_was_ours);

    UserlistEdit nothing = edit("", USERLIST_REMOVE, false);
    EXPECT_EQ(nothing.changed, 0);
    EXPECT_FALSE(nothing.file_was_ours);
}

// Regression: the settings dialog writes back every entry the daemon listed,
// so entries it saved while Mirovel was installed outlived the package. The
// removal takes all of them, switched off or given other options, and leaves
// the rest byte for byte.
TEST(Userlist, RemoveTakesOutEntriesTheSettingsSaved) {
    const std::string saved =
        SETTINGS_HEAD +
        "  \"Mirovel: Quendra\"\t\tMirovel-Quendra --root\t\t\t    \\n\\\n"
        "-  \"Mirovel: Solmeth\"\t\tMirovel-Solmeth --root --style varrow\t    \\n\\\n"
        "\t\t\t\t/usr/libexec/xscreensaver/Mirovel-Varrow --root \\n\\\n" +
        SETTINGS_TAIL;
    UserlistEdit removed = edit(saved, USERLIST_REMOVE);
    EXPECT_EQ(removed.changed, 3);
    EXPECT_EQ(removed.text, SETTINGS);

    // Those count as listed: add leaves a switched-off or changed entry as
    // the user left it and adds only what is missing.
    UserlistEdit added = edit(saved, USERLIST_ADD);
    EXPECT_EQ(added.changed, 0);
    EXPECT_EQ(added.text, saved);
}

TEST(Userlist, AddAddsOnlyTheMissingEntries) {
    const std::string one = SETTINGS_HEAD + SOLMETH + SETTINGS_TAIL;
    UserlistEdit added = edit(one, USERLIST_ADD);
    EXPECT_EQ(added.changed, 2);
    EXPECT_EQ(added.text, SETTINGS_HEAD + SOLMETH + QUENDRA + VARROW + SETTINGS_TAIL);
}

// Entries that share a line with others go on their own; the line stays.
TEST(Userlist, EntriesInsideALineAreCutOutOfIt) {
    UserlistEdit removed = edit(
        "programs: maze --root \\n Mirovel-Quendra --root \\n deco --root\\n\n", USERLIST_REMOVE);
    EXPECT_EQ(removed.changed, 1);
    EXPECT_EQ(removed.text, "programs: maze --root \\n  deco --root\\n\n");

    // A list whose last entry has no `\n` gets one before the new entries,
    // and keeps it after the removal: the same list, one byte pair more.
    UserlistEdit added = edit("programs: maze --root\n", USERLIST_ADD);
    EXPECT_EQ(added.text, "programs: maze --root \\n\\\n" + ALL3_CLOSED);
    EXPECT_EQ(edit(added.text, USERLIST_REMOVE).text, "programs: maze --root \\n\n");
}

struct Malformed {
    const char* name;
    std::string text;
    const char* says;  // part of the message
};

// What the daemon would not read as it stands is refused with the line.
TEST(Userlist, MalformedFilesAreRefusedWithTheirLine) {
    const Malformed cases[] = {
        {"a line without a colon", "lock: False\nnot a setting\n", "line 2"},
        {"the list twice", "programs: maze --root\nlock: False\nprograms: deco --root\n",
         "lines 1 and 3"},
        {"a name without its quote", "programs:\\\n  \"Mirovel: Quendra  Mirovel-Quendra --root\n",
         "closing quote"},
        {"a name without a command", "programs:\\\n  maze --root \\n\\\n  \"Nothing\" \\n\n",
         "names no program"},
        {"a list that runs into the end", "programs:\\\n  maze --root \\n\\\n", "end of the file"},
        {"a NUL byte", std::string("lock: False\n\0\n", 14), "NUL"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        for (UserlistAction action : {USERLIST_ADD, USERLIST_REMOVE}) {
            UserlistEdit out = {};
            out.changed = -7;
            error_text_clear();
            EXPECT_FALSE(userlist_edit(c.text, true, action, &out));
            EXPECT_NE(std::string(error_text).find(c.says), std::string::npos) << error_text;
            EXPECT_EQ(out.changed, -7) << "the result was written";
        }
    }
}

// Every cut of a file (a disk that filled up while another program wrote
// it) is read or refused, never misread: what add accepts, a second add
// leaves alone, and remove takes every entry out again, back to the bytes it
// started from where the cut falls at the end of a line (else the file
// gains its last newline).
TEST(Userlist, EveryTruncatedFileIsReadOrRefused) {
    const std::string saved = SETTINGS_HEAD +
                              "-  \"Mirovel: Solmeth\"\t\tMirovel-Solmeth --root  \\n\\\n" +
                              SETTINGS_TAIL;
    int refused = 0;
    for (size_t n = 0; n <= saved.size(); n++) {
        const std::string cut = saved.substr(0, n);
        UserlistEdit added = {}, again = {}, removed = {};
        if (!userlist_edit(cut, true, USERLIST_ADD, &added)) {
            refused++;
            continue;
        }
        ASSERT_TRUE(userlist_edit(added.text, true, USERLIST_ADD, &again))
            << n << ": " << error_text;
        EXPECT_EQ(again.changed, 0) << n;
        ASSERT_TRUE(userlist_edit(added.text, true, USERLIST_REMOVE, &removed)) << n;
        UserlistEdit removed_cut = {};
        ASSERT_TRUE(userlist_edit(cut, true, USERLIST_REMOVE, &removed_cut)) << n;
        UserlistEdit removed_again = {};
        ASSERT_TRUE(userlist_edit(removed.text, true, USERLIST_REMOVE, &removed_again)) << n;
        EXPECT_EQ(removed_again.changed, 0) << n;
        // A cut at the end of a line is a whole file: the bytes come back.
        if (cut.empty() || cut.back() == '\n') {
            EXPECT_EQ(removed.text, removed_cut.text) << n;
        }
    }
    // Cuts inside a quoted name or a wrapped entry are among the refused.
    EXPECT_GT(refused, 0);
}

// ---- the command, on files ----------------------------------------------------------

ProgramResult command(const std::string& home, const std::string& action) {
    return run_program({bin_path("mirovel-xscreensaver"), action}, {"HOME=" + home});
}

struct stat stat_of(const std::string& path) {
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st;
}

TEST(UserlistCommand, MalformedFileIsLeftUntouchedWithExitCode1) {
    const TempDir home("userlist");
    const std::string file = home / ".xscreensaver";
    const std::string text = "lock: False\nnot a setting\n";
    write_file(file, text);
    const struct stat before = stat_of(file);
    ProgramResult r = command(home.path, "add");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(file + ": line 2:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("left as it was"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(file), text);
    EXPECT_EQ(stat_of(file).st_ino, before.st_ino);
    EXPECT_EQ(stat_of(file).st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(run_program({"/bin/sh", "-c", "ls -a \"$0\" | wc -l", home.path}).out, "3\n")
        << "a temporary file was left";
}

// A dotfile kept elsewhere stays a link and keeps its mode; the edit lands
// in the file it links to.
TEST(UserlistCommand, LinkAndModeAreKept) {
    const TempDir home("userlist");
    ASSERT_EQ(mkdir((home / "dotfiles").c_str(), 0755), 0);
    const std::string target = home / "dotfiles/xscreensaver";
    write_file(target, SETTINGS);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink("dotfiles/xscreensaver", (home / ".xscreensaver").c_str()), 0);

    ProgramResult r = command(home.path, "add");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(S_ISLNK(stat_of(home / ".xscreensaver").st_mode));
    EXPECT_EQ(read_file(target), SETTINGS_HEAD + ALL3 + SETTINGS_TAIL);
    EXPECT_EQ(stat_of(target).st_mode & 07777, 0640u);

    r = command(home.path, "remove");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(target), SETTINGS);
}

TEST(UserlistCommand, NewFileIsWrittenAndRemovedAgain) {
    const TempDir home("userlist");
    const std::string file = home / ".xscreensaver";
    ProgramResult r = command(home.path, "add");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(read_file(file).find(ALL3), std::string::npos);
    r = command(home.path, "add");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("already"), std::string::npos) << r.out;
    r = command(home.path, "remove");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(path_exists(file));
}

TEST(UserlistCommand, UsageAndUnreadableFiles) {
    const TempDir home("userlist");
    EXPECT_EQ(run_program({bin_path("mirovel-xscreensaver")}).exit_code, 2);
    EXPECT_EQ(command(home.path, "list").exit_code, 2);
    EXPECT_EQ(run_program({bin_path("mirovel-xscreensaver"), "--help"}).exit_code, 0);

    // A folder, or a fifo (which must not hang the command), in the file's place.
    ASSERT_EQ(mkdir((home / ".xscreensaver").c_str(), 0755), 0);
    ProgramResult r = command(home.path, "add");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    ASSERT_EQ(rmdir((home / ".xscreensaver").c_str()), 0);
    ASSERT_EQ(mkfifo((home / ".xscreensaver").c_str(), 0644), 0);
    r = command(home.path, "remove");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
}

}  // namespace
