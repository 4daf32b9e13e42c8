#pragma once
// Putting a text (a trace line, a log row) into an output file so that a
// reader never finds it cut in the middle, and never waiting for the file.
//
//  - A file that can be cut (a regular file): the text goes in with one
//    write(2), continued after a short one. If the file stops taking bytes
//    part way (disk full, file size limit, I/O error), the file is cut back
//    to where it ended before the text, so the text is in the file whole or
//    not at all.
//  - A pipe or FIFO, opened non-blocking: a pipe that cannot take the text
//    now takes none of it (refused, EAGAIN). A text longer than the pipe
//    takes at once may go in part; its rest is kept and goes out first with
//    the next text, before anything else, so what the reader gets is never
//    one line glued into another. While that rest cannot go, new texts are
//    refused. A reader that went away (EPIPE) takes nothing more; the rest
//    is dropped.
//
// At most one text's rest is kept. The descriptor belongs to the caller.
#include <string>
#include <string_view>

namespace dorvan {

struct whole_output {
    int fd = -1;
    std::string unfinished;  // the rest of a text a pipe took only in part
};

// True when the text is in the file whole, or on its way (a pipe's rest).
// False with the errno value in `error` when none of it is in the file.
bool put_whole(whole_output& out, std::string_view text, int& error);

// Tries once more to send a pipe's unfinished rest; true when nothing is
// left to send.
bool finish_unfinished(whole_output& out);

}  // namespace dorvan
