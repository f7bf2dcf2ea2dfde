#include "userlist/userlist.h"

#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "base/error_text.h"

// Sections: the three entries; reading the file into lines and entries;
// adding and removing.

namespace {

// ---- the three entries ------------------------------------------------------

// The quoted name is what the settings dialog shows; without it the dialog
// shows the program's file name.
struct Mode {
    const char* program;
    const char* line;  // as added to the list, without the line's continuation
};
const Mode MODES[] = {
    // program            line
    {"Mirovel-Quendra", "  \"Mirovel: Quendra\"  Mirovel-Quendra --root  \\n"},
    {"Mirovel-Solmeth", "  \"Mirovel: Solmeth\"  Mirovel-Solmeth --root  \\n"},
    {"Mirovel-Varrow", "  \"Mirovel: Varrow\"   Mirovel-Varrow --root   \\n"},
};
const int MODE_COUNT = 3;

// A file of the user's own that only lists the modes: the daemon takes every
// other setting from its system-wide defaults and lists its own modes after
// these, so the user sees what they saw before, and the three besides.
const char OWN_FILE_HEADER[] =
    "# XScreenSaver settings of this user, written by mirovel-xscreensaver to\n"
    "# list the Mirovel display modes. Settings not named here keep their\n"
    "# system-wide defaults, and XScreenSaver lists its own display modes after\n"
    "# these. `mirovel-xscreensaver remove` takes them out again.\n";
// An empty list of that form: the programs line, continued into a blank line
// that closes the list (as XScreenSaver writes its lists); the entries go
// before the blank line.
const char EMPTY_LIST[] = "programs:\t\t\t\t\t\t\t\t      \\\n\n";

int mode_of_program(const std::string& program) {
    for (int i = 0; i < MODE_COUNT; i++) {
        if (program == MODES[i].program) return i;
    }
    return -1;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// ---- reading ------------------------------------------------------------------

struct Line {
    size_t begin, end;  // the bytes of the line, without its newline
    bool has_newline;
    bool continues;  // ends in the backslash that joins the next line
};

std::vector<Line> split_lines(const std::string& text) {
    std::vector<Line> lines;
    size_t begin = 0;
    bool joined = false;  // the line before goes on into this one
    while (begin < text.size()) {
        size_t newline = text.find('\n', begin);
        Line line;
        line.begin = begin;
        line.end = newline == std::string::npos ? text.size() : newline;
        line.has_newline = newline != std::string::npos;
        // The daemon joins while what it has read of a setting ends in a
        // backslash and a newline and is longer than those two bytes: a
        // setting's first line must hold more than the backslash.
        line.continues = line.has_newline && line.end > line.begin && text[line.end - 1] == '\\' &&
                         (joined || line.end - line.begin + 1 > 2);
        joined = line.continues;
        lines.push_back(line);
        begin = line.end + 1;
    }
    return lines;
}

// A value's bytes as the daemon sees them, each with its place in the file:
// the joining backslashes left out, escape pairs kept as two bytes.
struct Stream {
    std::string bytes;
    std::vector<size_t> at;
};

struct Entry {
    size_t first, last;  // stream indices of its first and last non-blank byte
    bool has_separator;  // ends in `\n`
    size_t separator;    // stream index of the separator's backslash
    int mode;            // which of the three programs it runs, or -1
};

struct List {
    size_t first_line, last_line;  // the lines of the programs resource
    Stream stream;                 // its value: all after the colon
    std::vector<Entry> entries;
};

// The bytes of one setting, from its first line through the lines its
// backslashes join on.
Stream join_lines(const std::string& text, const std::vector<Line>& lines, size_t first,
                  size_t last) {
    Stream s;
    for (size_t i = first; i <= last; i++) {
        size_t end = lines[i].end - (lines[i].continues ? 1 : 0);
        for (size_t at = lines[i].begin; at < end; at++) {
            s.bytes += text[at];
            s.at.push_back(at);
        }
    }
    return s;
}

std::string strip(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) b++;
    while (e > b && is_blank(s[e - 1])) e--;
    return s.substr(b, e - b);
}

// Escapes as the daemon undoes them: \n, \r, \t, and a backslash before any
// other byte stands for that byte.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The program an entry runs (its command's first word, less any folder), or
// "" with error_text set when it has no command.
bool entry_program(const std::string& entry, int line_number, std::string* program) {
    size_t i = 0;
    auto skip_space = [&] {
        while (i < entry.size() && isspace((unsigned char)entry[i])) i++;
    };
    skip_space();
    if (i < entry.size() && entry[i] == '-') {
        i++;
        skip_space();
    }
    size_t word = i;
    while (i < entry.size() && entry[i] != ':' && entry[i] != '"' &&
           !isspace((unsigned char)entry[i])) {
        i++;
    }
    if (i < entry.size() && entry[i] == ':') {
        i++;
        skip_space();
    } else {
        i = word;
    }
    if (i < entry.size() && entry[i] == '"') {
        size_t close = entry.find('"', i + 1);
        if (close == std::string::npos) {
            error_textf("line %d: the list entry \"%s\" has a name without its closing quote",
                        line_number, strip(entry).c_str());
            return false;
        }
        i = close + 1;
        skip_space();
    }
    size_t end = i;
    while (end < entry.size() && !isspace((unsigned char)entry[end])) end++;
    if (end == i) {
        error_textf("line %d: the list entry \"%s\" names no program", line_number,
                    strip(entry).c_str());
        return false;
    }
    *program = entry.substr(i, end - i);
    size_t slash = program->rfind('/');
    if (slash != std::string::npos) program->erase(0, slash + 1);
    return true;
}

size_t line_of(const std::vector<Line>& lines, size_t offset) {
    size_t i = 0;
    while (i + 1 < lines.size() && lines[i + 1].begin <= offset) i++;
    return i;
}

// Finds the programs resource and its entries. False (error_text set) when
// the file is malformed; true with *found false when it has no list.
bool read_list(const std::string& text, const std::vector<Line>& lines, List* list, bool* found) {
    if (text.find('\0') != std::string::npos) {
        error_textf("it holds a NUL byte, so it is not a settings file");
        return false;
    }
    *found = false;
    for (size_t first = 0; first < lines.size();) {
        size_t last = first;
        while (lines[last].continues && last + 1 < lines.size()) last++;
        Stream joined = join_lines(text, lines, first, last);
        std::string content = strip(unescape(joined.bytes));
        const int line_number = (int)first + 1;
        if (!content.empty() && content[0] != '#' && content[0] != '!' && content[0] != ';') {
            size_t colon = content.find(':');
            if (colon == std::string::npos) {
                error_textf(
                    "line %d: \"%.60s\" is no setting (no colon), and XScreenSaver "
                    "skips it",
                    line_number, content.c_str());
                return false;
            }
            // The daemon's key is all before the colon: "programs :" is not it.
            if (strcasecmp(content.substr(0, colon).c_str(), "programs") == 0) {
                if (*found) {
                    error_textf("lines %d and %d: the list of display modes is set twice",
                                (int)list->first_line + 1, line_number);
                    return false;
                }
                size_t raw_colon = text.find(':', lines[first].begin);
                if (raw_colon == std::string::npos || raw_colon >= lines[first].end) {
                    error_textf(
                        "line %d: the list of display modes has its colon on a "
                        "later line",
                        line_number);
                    return false;
                }
                *found = true;
                list->first_line = first;
                list->last_line = last;
                // The colon is on the first line, whose bytes lead the stream.
                size_t value = raw_colon + 1 - lines[first].begin;
                joined.bytes.erase(0, value);
                joined.at.erase(joined.at.begin(), joined.at.begin() + value);
                list->stream = joined;
                if (lines[last].continues) {
                    error_textf(
                        "line %d: the list of display modes ends in a backslash at "
                        "the end of the file",
                        (int)last + 1);
                    return false;
                }
            }
        }
        first = last + 1;
    }
    if (!*found) return true;

    const Stream& s = list->stream;
    // Entries: the stretches between separators that hold more than blanks.
    size_t start = 0;
    auto close_entry = [&](size_t end, bool separated) {
        size_t first = start, last = end;
        while (first < end && is_blank(s.bytes[first])) first++;
        while (last > first && is_blank(s.bytes[last - 1])) last--;
        if (first < last) {
            Entry e;
            e.first = first;
            e.last = last - 1;
            e.has_separator = separated;
            e.separator = end;
            std::string program;
            const int number = (int)line_of(lines, s.at[first]) + 1;
            if (!entry_program(unescape(s.bytes.substr(first, last - first)), number, &program)) {
                return false;
            }
            e.mode = mode_of_program(program);
            list->entries.push_back(e);
        }
        return true;
    };
    for (size_t k = 0; k < s.bytes.size(); k++) {
        if (s.bytes[k] != '\\' || k + 1 >= s.bytes.size()) continue;
        if (s.bytes[k + 1] == 'n') {
            if (!close_entry(k, true)) return false;
            start = k + 2;
        }
        k++;
    }
    return close_entry(s.bytes.size(), false);
}

// ---- adding and removing ------------------------------------------------------------

bool only_blanks(const std::string& text, size_t begin, size_t end) {
    for (size_t i = begin; i < end; i++) {
        if (!is_blank(text[i])) return false;
    }
    return true;
}

// The lines of the entries to add, each continued to the next line.
std::string added_lines(const bool present[MODE_COUNT], int* count) {
    std::string out;
    *count = 0;
    for (int i = 0; i < MODE_COUNT; i++) {
        if (present[i]) continue;
        out += MODES[i].line;
        out += "\\\n";
        (*count)++;
    }
    return out;
}

void add_to_list(const std::string& text, const std::vector<Line>& lines, const List& list,
                 UserlistEdit* out) {
    bool present[MODE_COUNT] = {};
    for (const Entry& e : list.entries) {
        if (e.mode >= 0) present[e.mode] = true;
    }
    int count = 0;
    std::string block = added_lines(present, &count);
    out->text = text;
    out->changed = count;
    if (count == 0) return;

    const Line& last = lines[list.last_line];
    bool terminated = list.entries.empty() || list.entries.back().has_separator;
    if (terminated && list.last_line != list.first_line &&
        only_blanks(text, last.begin, last.end)) {
        // A blank line closes the list (XScreenSaver's own way): the new
        // entries go before it, and nothing else changes.
        out->text.insert(last.begin, block);
        return;
    }
    // Otherwise the list's last line goes on into the new entries, the last
    // of which now closes the list. An entry without a `\n` of its own gets
    // one first, or the next line would go on with it.
    std::string join = terminated ? "\\\n" : " \\n\\\n";
    block.erase(block.size() - 2);  // the last added line closes the list
    out->text.insert(last.end, join + block + (last.has_newline ? "" : "\n"));
}

// The file offsets [begin, end) an entry's removal deletes: its whole lines
// when it has them to itself, else just its bytes and its separator.
void removal_range(const std::string& text, const std::vector<Line>& lines, const List& list,
                   const Entry& e, size_t* begin, size_t* end, bool* whole_lines) {
    const Stream& s = list.stream;
    size_t first = s.at[e.first];
    size_t stop = e.has_separator ? s.at[e.separator + 1] + 1 : s.at[e.last] + 1;
    size_t first_line = line_of(lines, first), last_line = line_of(lines, stop - 1);
    const Line& a = lines[first_line];
    const Line& b = lines[last_line];
    size_t b_content_end = b.end - (b.continues ? 1 : 0);
    *whole_lines = first_line != list.first_line && only_blanks(text, a.begin, first) &&
                   only_blanks(text, stop, b_content_end);
    if (*whole_lines) {
        *begin = a.begin;
        *end = b.has_newline ? b.end + 1 : b.end;
    } else {
        *begin = first;
        *end = stop;
    }
}

void remove_from_list(const std::string& text, const std::vector<Line>& lines, const List& list,
                      UserlistEdit* out) {
    out->text = text;
    out->changed = 0;
    // Back to front, so earlier offsets stay valid. tail: where the run of
    // whole lines taken from the end of the list begins, once there is one.
    size_t tail = std::string::npos;
    for (size_t n = list.entries.size(); n-- > 0;) {
        const Entry& e = list.entries[n];
        if (e.mode < 0) continue;
        size_t begin, end;
        bool whole;
        removal_range(text, lines, list, e, &begin, &end, &whole);
        if (whole && line_of(lines, end - 1) == list.last_line) {
            tail = begin;
        } else if (tail != std::string::npos) {
            tail = whole && end == tail ? begin : tail - (end - begin);
        }
        out->text.erase(begin, end - begin);
        out->changed++;
    }
    // The list's last line went: the line before the lines taken now ends
    // the list, so the backslash that joined it to the next line goes too.
    if (tail != std::string::npos && tail >= 2 && out->text[tail - 1] == '\n' &&
        out->text[tail - 2] == '\\') {
        out->text.erase(tail - 2, 1);
    }
}

}  // namespace

bool userlist_edit(const std::string& text, bool exists, UserlistAction action, UserlistEdit* out) {
    std::string old = exists ? text : "";
    std::vector<Line> lines = split_lines(old);
    List list = {};
    bool found = false;
    if (!read_list(old, lines, &list, &found)) return false;

    UserlistEdit edit;
    edit.file_was_ours = false;
    if (action == USERLIST_ADD) {
        if (!found) {
            // No list yet: the empty one of the form above, at the end.
            std::string base = exists ? old : OWN_FILE_HEADER;
            if (!base.empty() && base.back() != '\n') base += '\n';
            base += EMPTY_LIST;
            std::vector<Line> base_lines = split_lines(base);
            List base_list = {};
            bool base_found = false;
            read_list(base, base_lines, &base_list, &base_found);
            add_to_list(base, base_lines, base_list, &edit);
        } else {
            add_to_list(old, lines, list, &edit);
        }
    } else {
        if (!found) {
            edit.text = old;
            edit.changed = 0;
        } else {
            remove_from_list(old, lines, list, &edit);
            // A list left as the empty one an addition made goes as a whole,
            // and a file that held nothing else goes with it.
            size_t at = edit.text.find(std::string("\n") + EMPTY_LIST);
            if (edit.changed > 0 && at != std::string::npos &&
                at + 1 + strlen(EMPTY_LIST) == edit.text.size()) {
                edit.text.erase(at + 1);
            } else if (edit.changed > 0 && edit.text == EMPTY_LIST) {
                edit.text.clear();
            }
            edit.file_was_ours = edit.changed > 0 && edit.text == OWN_FILE_HEADER;
        }
    }
    *out = edit;
    return true;
}
