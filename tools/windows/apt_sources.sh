# Reading the machine's own apt sources (sourced by build.sh and by the tests):
#
#   apt_archive_uri SUITE FILE...   prints the address of the first "deb"
#                                   source that serves SUITE, or fails
#   apt_system_source_files         prints the system's source files, in
#                                   the order apt reads them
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
