// The Windows build's deb-src list takes its archive address from the
// machine's own apt sources (tools/apt_sources.sh): both source
// formats, comments, disabled and source-only entries, and the failure
// when no source serves the suite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The files of a case are passed to the script in their order here, which is the order the sources
// are searched in.
struct SourceFile {
    const char* name;  // the suffix decides the format
    const char* text;
};

struct Case {
    const char* what;
    std::vector<SourceFile> files;
    const char* suite;
    const char* uri;  // "" : none found, status 1
};

// The stanza this machine's installer writes, with its comment lines.
const char MACHINE_SOURCES[] =
    "Types: deb\n"
    "# http://snapshot.debian.org/archive/debian/20250520T000000Z\n"
    "URIs: http://deb.debian.org/debian\n"
    "Suites: bookworm bookworm-updates\n"
    "Components: main\n"
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"
    "\n"
    "Types: deb\n"
    "URIs: http://deb.debian.org/debian-security\n"
    "Suites: bookworm-security\n"
    "Components: main\n";

// Each case runs the script in a fresh shell against its own files and checks the exit status,
// stdout and stderr.
TEST(AptSources, ArchiveAddressOfASuite) {
    const Case cases[] = {
        {"deb822, main suite",
         {{"debian.sources", MACHINE_SOURCES}},
         "bookworm",
         "http://deb.debian.org/debian"},
        {"deb822, second suite of a stanza",
         {{"debian.sources", MACHINE_SOURCES}},
         "bookworm-updates",
         "http://deb.debian.org/debian"},
        {"deb822, second stanza",
         {{"debian.sources", MACHINE_SOURCES}},
         "bookworm-security",
         "http://deb.debian.org/debian-security"},
        {"deb822, disabled and source-only stanzas are passed over",
         {{"m.sources",
           "Types: deb\nURIs: http://off.example/debian\nSuites: bookworm\nEnabled: no\n\n"
           "Types: deb-src\nURIs: http://src.example/debian\nSuites: bookworm\n\n"
           "types: deb deb-src\nuris:\n http://mirror.example/debian\n"
           "suites: bookworm\ncomponents: main\n"}},
         "bookworm",
         "http://mirror.example/debian"},
        {"one-line, options in brackets with blanks",
         {{"sources.list",
           "# deb http://old.example/debian bookworm main\n"
           "deb-src http://src.example/debian bookworm main\n"
           "deb [ arch=amd64 signed-by=/usr/share/keyrings/k.gpg ] http://mirror.example/debian "
           "bookworm main contrib\n"}},
         "bookworm",
         "http://mirror.example/debian"},
        {"a suite only as the prefix of another does not count",
         {{"sources.list", "deb http://a.example/debian bookworm-backports main\n"}},
         "bookworm",
         ""},
        {"the first file that serves the suite wins",
         {{"sources.list", "deb http://security.example/ bookworm-security main\n"},
          {"x.sources", "Types: deb\nURIs: http://second.example/debian\nSuites: bookworm\n"}},
         "bookworm",
         "http://second.example/debian"},
        {"no file", {}, "bookworm", ""},
        {"empty files", {{"sources.list", ""}, {"e.sources", ""}}, "bookworm", ""},
    };
    // The script is taken from the source tree, so the test checks the file as it stands there.
    const std::string script = std::string(MIROVEL_SOURCE_DIR) + "/tools/apt_sources.sh";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps the files of one case away from the next. An empty path
        // means no folder could be made, and the test stops there.
        const TempDir folder("apt");
        const std::string& dir = folder.path;
        ASSERT_FALSE(dir.empty());
        // With bash -c, the word after the command string becomes $0 and the rest become $1
        // onwards. Here $0 is the script path that gets sourced, and "$@" hands apt_archive_uri
        // the suite followed by each file path.
        std::vector<std::string> args = {
            "/bin/bash", "-c", "source \"$0\" && apt_archive_uri \"$@\"", script, c.suite};
        for (const SourceFile& f : c.files) {
            write_file(dir + "/" + f.name, f.text);
            // Each file is written before it is passed, so a case with no files calls the function
            // with the suite alone.
            args.push_back(dir + "/" + f.name);
        }
        ProgramResult r = run_program(args, {}, 20);
        // stderr must stay empty even when no source serves the suite, so a failure shows only in
        // the status.
        EXPECT_EQ(r.err, "");
        // An empty uri means failure is expected. Success must print the address followed by
        // exactly one newline, with nothing else.
        if (c.uri[0]) {
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.out, std::string(c.uri) + "\n");
        } else {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.out, "");
        }
    }
}

}  // namespace
