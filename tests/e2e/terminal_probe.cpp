// A small program on the real terminal for the end-to-end tests of the
// terminal and of the tmux harness: it shows a few lines (with control and
// code page 437 bytes), takes keys and ends in the way it is told.
//
// After Enter, one key each: q clear, a last message and return from main,
// e a message and exit(7), a abort(),
// s a real memory fault, r restore the terminal and print to stdout, l line
// input. Every key code read is listed on row 8. It ends with status 1 when
// its terminal goes away.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/locale_text.h"
#include "terminal/curses_terminal.h"

namespace {

[[noreturn]] void memory_fault() {
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::abort();
    *static_cast<volatile char*>(page) = 1;  // SIGSEGV raised by the processor
    std::abort();
}

}  // namespace

int main() {
    std::string error;
    auto term = dorvan::curses_terminal::open(error);
    if (!term) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    dorvan::console con(*term);
    con.print("DORVAN terminal probe\n");
    con.print("esc:\x1b[2J\x1b[H:end\n");  // must show as glyphs, not clear the screen
    con.print("box:\xc9\xcd\xbb:end\n");
    con.print("ctl:\x01\x07\x7f\xff:end\n");
    con.set_text_position(25, 1);
    con.print("bottom row");
    con.set_text_position(5, 1);
    con.print("Press [ENTER] to continue.");
    con.scan_char();

    std::string keys = "keys:";
    for (;;) {
        con.set_text_position(7, 1);
        con.print("ready");
        int k = con.read_key();
        if (k == dorvan::terminal_lost) {
            term->restore();
            std::fputs("probe: the terminal has gone away\n", stderr);
            return 1;
        }
        keys += " " + std::to_string(k);
        con.set_text_position(8, 1);
        con.print(keys);
        switch (k) {
        case 'q':
            con.clear_screen();
            con.print("\n\nprobe done.\n");
            return 0;
        case 'e':
            con.set_text_position(12, 1);
            con.print("Can't open file nothing.scn.\n");
            std::exit(7);
        case 'a':
            std::abort();
        case 's':
            memory_fault();
        case 'r':
            term->restore();
            term->restore();
            std::printf("restored\n");
            return 3;
        case 'l': {
            con.set_text_position(10, 1);
            con.print("Name? ");
            std::string line = con.read_line();
            con.set_text_position(11, 1);
            con.printf("line [%s]", dorvan::locale_to_screen(line).c_str());
            break;
        }
        default:
            break;
        }
    }
}
