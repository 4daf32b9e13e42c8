/*
 * Runs a table of messages through slot_message and compares the text that comes back. Each row
 * gives a message, the path it may contain and the expected result. The rows step down from the
 * whole path to its last two parts, then its last part, then bare dots.
 */
#include "shell/slot_path.h"

#include <gtest/gtest.h>

#include <string>

#include "display/screen_layout.h"

namespace dorvan {
namespace {

struct slot_case {
    const char* name;
    std::string message;
    std::string path;
    std::string shown;
};

TEST(SlotMessage, ShortensThePathSoTheReasonFitsTheSlot) {
    // With the 19 characters of "cannot write trace " and the 25 of this reason, the 50-character
    // deep path makes 94. Its last two parts behind the dots take 20, which gives 64.
    const std::string reason = ": No space left on device";
    const std::string deep = "/var/lib/bench/records/2026-12-31/bench3/run.trace";
    const std::string long_name = "/d/" + std::string(60, 'n') + ".trace";
    const slot_case cases[] = {
        {"fits_as_it_is", "cannot write trace /tmp/t.trace" + reason, "/tmp/t.trace",
         "cannot write trace /tmp/t.trace" + reason},
        {"last_two_parts", "cannot write trace " + deep + reason, deep,
         "cannot write trace .../bench3/run.trace" + reason},
        {"last_part_when_two_do_not_fit",
         "cannot write trace /a/" + std::string(30, 'b') + "/" + std::string(15, 'c') + reason,
         "/a/" + std::string(30, 'b') + "/" + std::string(15, 'c'),
         "cannot write trace .../" + std::string(15, 'c') + reason},
        {"dots_alone_when_the_name_is_too_long", "cannot write trace " + long_name + reason, long_name,
         "cannot write trace ..." + reason},
        {"path_in_the_middle_of_a_count", "trace " + deep + ": 12 lines not written: File too large", deep,
         "trace .../bench3/run.trace: 12 lines not written: File too large"},
        {"a_relative_path", "cannot write trace " + std::string(50, 'r') + reason, std::string(50, 'r'),
         "cannot write trace ..." + reason},
        {"no_path_in_the_message", std::string(80, 'm'), "/x/y", std::string(80, 'm')},
    };
    for (const slot_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = slot_message(c.message, c.path);
        EXPECT_EQ(shown, c.shown);
        // A message returned unchanged is not measured, so the row of 80 m's, which lacks its
        // path, passes at its full length.
        if (shown != c.message) {
            EXPECT_LE(shown.size(), static_cast<std::size_t>(slot_width));
        }
    }
}

}  // namespace
}  // namespace dorvan
