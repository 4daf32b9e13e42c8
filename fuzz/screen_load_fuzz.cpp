// A screen file from disk, as the console's screen load reads it: the
// input's bytes are a file in a directory of the process's own, looked up
// by the name as it stands, by the name in another case (a file copied from
// DOS), or as a plain name found in a search directory. Whichever way, the
// text read is the file's bytes exactly, and the parse of it is sound (the
// parser and checker behind it have targets of their own).
//
// Input: byte 0 the way of naming the file; the rest the file.
#include <cstdint>
#include <string>
#include <vector>

#include "display/screen_file.h"
#include "shell/screen_load.h"

#include "fuzz_check.h"
#include "fuzz_files.h"

using namespace dorvan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t how = data[0] % 3;
    const std::string dir = fuzz_file_dir("dorvan-screen-load-fuzz").str();
    const std::string stored = "DASH_FZ.SCN";
    write_whole_file(dir + "/" + stored, data + 1, size - 1);

    std::optional<std::string> text;
    if (how == 0) text = read_screen_file((dir + "/" + stored).c_str());
    else if (how == 1) text = read_screen_file((dir + "/dash_fz.scn").c_str());
    else text = read_screen_file("Dash_Fz.scn", {"/nonexistent-dorvan-dir", dir});
    check(text.has_value(), "a regular file of the name was not read");
    check(*text == std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
          "the text read is not the file's bytes");

    const screen_definition def = parse_screen(*text);
    check(def.items.size() <= static_cast<size_t>(max_data_items), "more items than the table holds");
    return 0;
}
