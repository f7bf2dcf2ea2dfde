// The file on disk: read whole, edited in memory (userlist.cpp), written
// beside itself and renamed into place.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/error_text.h"
#include "userlist/userlist.h"

namespace {

// Appends everything fd yields to text, retrying a read cut short by a signal. The size check runs
// after each chunk of up to 64 KiB, so text may hold up to LIMIT plus one chunk when it fails.
bool read_whole(int fd, const std::string& path, std::string* text) {
    // A settings file is a few kilobytes; anything this large is not one.
    const size_t LIMIT = 16u << 20;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_textf("cannot read %s: %s", path.c_str(), strerror(errno));
            return false;
        }
        if (n == 0) return true;
        text->append(buffer, (size_t)n);
        if (text->size() > LIMIT) {
            error_textf("%s is larger than 16 MiB, so it is not a settings file", path.c_str());
            return false;
        }
    }
}

// Loops because write may take fewer bytes than asked. A return of zero counts as failure so the
// loop cannot spin forever, and errno is left for the caller to report.
bool write_whole(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

// Gives the folder whose entry the rename changes: "a/b/c" gives "a/b", "/c" gives "/", and a bare
// "c" gives ".".
std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Writes `text` to a new file beside `path` and renames it over `path`.
bool replace_file(const std::string& path, const std::string& text, bool existed,
                  const struct stat& old) {
    // The copy sits in the file's own folder so the rename stays within one file system. mkstemp
    // rewrites the six X in place, so it needs a writable, NUL-terminated buffer rather than the
    // string's own data.
    std::string temp = path + ".mirovel-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error_textf("cannot write a new %s beside the old one: %s", path.c_str(), strerror(errno));
        return false;
    }
    mode_t mode;
    if (existed) {
        // Masking with 07777 keeps the old permission, setuid, setgid and sticky bits but drops
        // the file-type bits that fchmod does not take.
        mode = old.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is set to 0 and restored at once. A new
        // file gets 0666 less the mask; a mask of 022 gives 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = write_whole(fd, text) && fchmod(fd, mode) == 0;
    // Root editing a file of someone else's keeps the owner (best effort:
    // only root may give a file away).
    if (ok && existed && geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0)) {
        ok = fchown(fd, old.st_uid, old.st_gid) == 0;
    }
    // The data reaches the disk before the rename makes it the file, so a crash cannot leave a
    // renamed but empty file.
    ok = ok && fsync(fd) == 0;
    // errno is saved before close can overwrite it; a failing close replaces the reported error
    // only when every earlier step succeeded.
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    // Any failure removes the temporary copy. When only the rename failed, its errno is the one
    // reported.
    if (!ok || rename(name.data(), path.c_str()) != 0) {
        if (ok) saved = errno;
        unlink(name.data());
        error_textf("cannot write %s: %s", path.c_str(), strerror(saved));
        return false;
    }
    // The rename itself reaches the disk with its folder.
    int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        // Its result is ignored: the new bytes are already in place, so a failed folder sync does
        // not fail the call.
        fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace

// Resolves a symbolic link to its target, reads the file whole, edits it in memory, and then
// leaves it as it is, deletes it or rewrites it; on any failure before the write, the file on disk
// is not touched.
bool userlist_update_file(const std::string& path, UserlistAction action, UserlistResult* result) {
    result->path = path;
    result->changed = 0;
    result->removed = false;

    struct stat link_st;
    bool is_link = false;
    // realpath follows the whole chain of links, so result->path names the final target. The
    // rename later replaces that target, and the link itself stays.
    if (lstat(path.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
        is_link = true;
        char* target = realpath(path.c_str(), nullptr);
        if (!target) {
            error_textf("%s is a link to a file that cannot be opened: %s", path.c_str(),
                        strerror(errno));
            return false;
        }
        result->path = target;
        free(target);
    }
    const std::string& file = result->path;

    bool exists = false;
    std::string text;
    struct stat st = {};
    // O_NONBLOCK: a fifo put in the file's place must not hang the command.
    int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A missing file is not an error: it is edited as absent, with empty text and a zeroed st.
    if (fd < 0 && errno != ENOENT) {
        error_textf("cannot open %s: %s", file.c_str(), strerror(errno));
        return false;
    }
    if (fd >= 0) {
        exists = true;
        // fstat on the open descriptor checks the very file that will be read, not a name that
        // could have changed since the open.
        bool ok = fstat(fd, &st) == 0;
        if (ok && !S_ISREG(st.st_mode)) {
            error_textf("%s is not a regular file", file.c_str());
            ok = false;
        } else if (!ok) {
            error_textf("cannot read %s: %s", file.c_str(), strerror(errno));
        }
        ok = ok && read_whole(fd, file, &text);
        close(fd);
        // fd is closed on every path before the return, whether or not the read succeeded.
        if (!ok) return false;
    }

    UserlistEdit edit;
    if (!userlist_edit(text, exists, action, &edit)) {
        // error_text is copied first because error_textf overwrites it.
        std::string why = error_text;
        error_textf("%s: %s; the file is left as it was", file.c_str(), why.c_str());
        return false;
    }
    result->changed = edit.changed;
    // With nothing changed, the file is neither rewritten nor given a new modification time.
    if (edit.changed == 0) return true;
    // A link's target is rewritten rather than deleted, so that the link is not left dangling.
    if (edit.file_was_ours && !is_link) {
        if (unlink(file.c_str()) != 0) {
            error_textf("cannot remove %s: %s", file.c_str(), strerror(errno));
            return false;
        }
        result->removed = true;
        return true;
    }
    // When the file did not exist, st is all zero and replace_file ignores it, using the umask
    // instead.
    return replace_file(file, edit.text, exists, st);
}

std::string userlist_default_path(void) {
    const char* home = getenv("HOME");
    if (!home || !*home) {
        const struct passwd* pw = getpwuid(getuid());
        home = pw && pw->pw_dir ? pw->pw_dir : "";
    }
    std::string path = home;
    // Exactly one slash joins home and name; an empty home gives "/.xscreensaver".
    if (path.empty() || path.back() != '/') path += '/';
    return path + ".xscreensaver";
}
