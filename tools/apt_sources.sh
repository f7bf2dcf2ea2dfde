# Reading the machine's own apt sources, and fetching Debian source packages
# from the archive they name (sourced by tools/windows/build.sh,
# tools/wlr_protocols.sh and the tests):
#
#   apt_archive_uri SUITE FILE...   prints the address of the first "deb"
#                                   source that serves SUITE, or fails
#   apt_system_source_files         prints the system's source files, in
#                                   the order apt reads them
#   apt_fetch_source STATE DEST SUITE PACKAGE...
#                                   unpacks the packages' Debian sources
#                                   into DEST (see below)
#
# Both formats are understood: deb822 stanzas (*.sources: Types, URIs,
# Suites, Enabled, "#" comment lines, continuation lines) and one-line
# entries ("deb [options] URI SUITE COMPONENT...", in sources.list and
# *.list). Only "deb" entries count: their address is the archive the
# machine installs from, whatever mirror it is set up for.

apt_system_source_files() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && printf '%s\n' "$f"
    done
    return 0
}

apt_archive_uri() {
    local suite=$1 f uri
    shift
    for f in "$@"; do
        [ -r "$f" ] || continue
        case $f in
        *.sources) uri=$(awk -v suite="$suite" "$_APT_DEB822_AWK" "$f") ;;
        *) uri=$(awk -v suite="$suite" "$_APT_ONE_LINE_AWK" "$f") ;;
        esac
        if [ -n "$uri" ]; then
            printf '%s\n' "$uri"
            return 0
        fi
    done
    return 1
}

# One stanza at a time: fields are collected until a blank line, then the
# stanza is tested. A line that starts with a blank continues the field
# before it; "#" lines are comments, also in the middle of a stanza.
_APT_DEB822_AWK='
function has(list, word,    n, i, items) {
    n = split(list, items, /[ \t]+/)
    for (i = 1; i <= n; i++) if (items[i] == word) return 1
    return 0
}
function test_stanza(    n, i, uris) {
    if (!found && has(f["types"], "deb") && !has(tolower(f["enabled"]), "no") &&
        has(f["suites"], suite)) {
        n = split(f["uris"], uris, /[ \t]+/)
        for (i = 1; i <= n; i++) if (uris[i] != "") { print uris[i]; found = 1; break }
    }
    delete f
    field = ""
}
/^#/ { next }
/^[ \t]*$/ { test_stanza(); next }
/^[ \t]/ { if (field != "") f[field] = f[field] " " $0; next }
{
    colon = index($0, ":")
    if (colon == 0) next
    field = tolower(substr($0, 1, colon - 1))
    f[field] = substr($0, colon + 1)
}
END { test_stanza() }
'

# "deb [key=value ...] URI SUITE COMPONENT..."; the options in brackets may
# hold blanks and are dropped first.
_APT_ONE_LINE_AWK='
{
    sub(/#.*/, "")
    if ($1 != "deb") next
    line = $0
    sub(/^[ \t]*deb[ \t]+/, "", line)
    if (substr(line, 1, 1) == "[") {
        close_at = index(line, "]")
        if (close_at == 0) next
        line = substr(line, close_at + 1)
    }
    n = split(line, words, /[ \t]+/)
    k = 0
    for (i = 1; i <= n; i++) if (words[i] != "") kept[++k] = words[i]
    if (k >= 2 && kept[2] == suite) { print kept[1]; exit }
}
'

# apt_fetch_source STATE DEST SUITE PACKAGE...: apt-get source, unpacked into
# DEST, through a private deb-src list, package lists and cache under STATE,
# so the system's own configuration and state stay untouched. The list
# follows the archive the machine itself installs from (its own mirror,
# proxy or snapshot), suite by suite: SUITE must be there; its updates and
# security suites are added where the machine has them. Prints what it
# used; on failure the end of apt's log goes to standard error and it
# returns 1. Needs dpkg-source (dpkg-dev) to unpack.
apt_fetch_source() {
    local state=$1 dest=$2 suite=$3 files s uri
    shift 3
    mapfile -t files < <(apt_system_source_files)
    if ! apt_archive_uri "$suite" "${files[@]}" >/dev/null; then
        echo "no \"deb\" source for Debian $suite in /etc/apt/sources.list or /etc/apt/sources.list.d/" >&2
        return 1
    fi
    rm -rf "$state"
    mkdir -p "$state/sources" "$state/lists/partial" "$state/cache/archives/partial" "$dest"
    for s in "$suite" "$suite-updates" "$suite-security"; do
        uri=$(apt_archive_uri "$s" "${files[@]}") || continue
        echo "deb-src $s from $uri"
        printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n\n' \
            "$uri" "$s" /usr/share/keyrings/debian-archive-keyring.gpg >>"$state/sources/debian-src.sources"
    done
    local apt=(apt-get -q -o Dir::Etc::sourcelist=/dev/null -o Dir::Etc::sourceparts="$state/sources"
        -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache")
    if ! "${apt[@]}" update >"$state/update.log" 2>&1; then
        tail -n 20 "$state/update.log" >&2
        echo "apt-get update of the deb-src list failed (log: $state/update.log)" >&2
        return 1
    fi
    if ! (cd "$dest" && "${apt[@]}" source "$@") >"$state/source.log" 2>&1; then
        tail -n 20 "$state/source.log" >&2
        echo "apt-get source $* failed (log: $state/source.log)" >&2
        return 1
    fi
}
