// The one way a server's bytes are shown to a person: on a terminal, in a
// table, in a report. What a server sends is never trusted to be text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvek {

// What becomes of the line breaks of a server's bytes as they are shown.
enum class LineBreaks {
    kShown,  // "\x0A" as any other control: one line, for a table's cell
    kLines,  // line feeds and tabs kept, carriage returns left out: a terminal, a page
    kKept,   // line feeds, tabs and carriage returns kept: a file that carries them (XML)
};

// `bytes` (code page 936, or whatever came) as UTF-8 that shows every byte:
// each character of code page 936 as itself; a byte that begins none, a
// pair that is unassigned or private-use, and every other control character
// (NUL, ESC, DEL, …) as its value, "\x1B", so that the text can neither
// drive a terminal nor hide a byte. When `sourceOffsets` is given it
// receives, for each byte of the result and one past its end, the offset in
// `bytes` of the byte it shows.
std::string ShownServerText(std::string_view bytes, LineBreaks breaks = LineBreaks::kShown,
                            std::vector<std::size_t>* sourceOffsets = nullptr);

}  // namespace orvek
