/*
 * Writes one read result through a line_sink and reads it back through the file's descriptor,
 * first as a plain line and then as JSON. A second case checks that a failing write is returned to
 * the caller and its errno kept.
 */
#include "script/line_sink.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace dorvan {
namespace {

read_item an_item() {
    read_item r;
    r.item.loc = 'H';
    r.item.address = 0x0100;
    r.item.disp_format = 'A';
    return r;
}

TEST(LineSink, EachLineReachesTheFileAtOnce) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const read_item what = an_item();
    read_result r;
    r.what = &what;
    r.ok = true;
    r.raw = 255;
    line_sink sink(f, false);
    ASSERT_TRUE(sink.put(r));
    // Read through the descriptor, past the stream's buffer: the line is
    // there before the stream is closed.
    char buf[64] = {};
    // pread leaves the descriptor's offset alone, so the JSON line written below lands after this
    // one and starts at offset n.
    const ssize_t n = ::pread(fileno(f), buf, sizeof buf - 1, 0);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "H,0100,A,0\t15.25\t[ 15.25]\n");

    line_sink json(f, true);
    ASSERT_TRUE(json.put(r));
    const ssize_t m = ::pread(fileno(f), buf, sizeof buf - 1, n);
    ASSERT_GT(m, 0);
    EXPECT_EQ(buf[0], '{');
    std::fclose(f);
}

TEST(LineSink, AFullDeviceIsReported) {
    std::FILE* f = std::fopen("/dev/full", "w");
    if (f == nullptr) GTEST_SKIP() << "no /dev/full";
    const read_item what = an_item();
    read_result r;
    r.what = &what;
    line_sink sink(f, false);
    // /dev/full opens normally and refuses writes with ENOSPC, so the error shows only once the
    // line is flushed inside put.
    EXPECT_FALSE(sink.put(r));
    EXPECT_EQ(sink.error(), ENOSPC);
    std::fclose(f);
}

}  // namespace
}  // namespace dorvan
