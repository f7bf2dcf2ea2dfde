# Adds the Mirovel display modes to the end of the `*programs:` list of an
# XScreenSaver app-defaults file, or takes them out again (-v action=add or
# remove). Nothing else changes: adding to a list that has them already, and
# removing from one that lacks them, write the file back byte for byte, and a
# remove after an add restores the original. The list is one resource value
# continued over many lines: every line but the last ends in a backslash.
function flush(    i) {
    if (action == "add" && !present) {
        for (i = 1; i <= entry_count; i++) block[++count] = "\t\t\t\t" entries[i] "\t\t\t    \\n"
    }
    for (i = 1; i <= count; i++) printf "%s%s\n", block[i], (i < count ? "\\" : "")
    count = 0
    in_list = 0
}
# The quoted name is the one the settings list shows; without it the list
# shows the name of the program file.
BEGIN {
    entry_count = split("\"Mirovel: Quendra\"  Mirovel-Quendra --root|" \
                        "\"Mirovel: Solmeth\"  Mirovel-Solmeth --root|" \
                        "\"Mirovel: Varrow\"   Mirovel-Varrow --root", entries, "|")
}
in_list {
    last = $0 !~ /\\$/
    line = $0
    sub(/\\$/, "", line)
    if (line ~ /Mirovel-(Quendra|Solmeth|Varrow)[ \t]/) {
        present = 1
        if (action == "remove") { if (last) flush(); next }
    }
    block[++count] = line
    if (last) flush()
    next
}
/^\*programs:/ { print; in_list = 1; next }
{ print }
END { if (in_list) flush() }
