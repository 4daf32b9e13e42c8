#include "script/read_round.h"

#include <cmath>

#include "device/item_read.h"
#include "device/value_readers.h"
#include "serial/exchange.h"

namespace dorvan {
namespace {

// The fault words of the current round, read at most once.
struct round_fwords {
    bool tried = false;
    bool ok = false;
    fault_words words = {};
    std::vector<std::string> messages;
};

// The result of an item whose word was read earlier in the round: that
// read's outcome and messages, with nothing sent.
void take_earlier(const word_read& earlier, data_item& item, read_result& r) {
    if (value_stored(earlier.taken)) item.data = earlier.data;
    r.ok = earlier.taken == value_taken::fresh;
    r.messages = earlier.messages;
    if (r.ok) r.raw = item.data;
}

// False, with nothing in `r`, when a stop came between the two exchanges of
// a TMS320 read.
bool read_one(read_context& ctx, const read_item& what, round_fwords& fw, sweep_reads& sweep, read_result& r) {
    data_item item = what.item;
    item.data = 0;
    if (const word_read* earlier = sweep.earlier(item)) {
        take_earlier(*earlier, item, r);
        return true;
    }
    if (item.loc == 'X' && !fw.tried) {
        fw.tried = true;
        fw.ok = peek_fwords(ctx.link, line_breaks::as_blanks, fw.words);
        fw.messages = ctx.log.take();
    }
    value_taken taken = value_taken::none;
    if (item.loc == 'X' && !fw.ok)
        r.messages = fw.messages;
    else
        taken = peek_item(ctx.link, ctx.pace, line_breaks::dropped, fw.words, ctx.control, item);
    // A stop the link is told of cuts its exchange short: what that left is
    // no result.
    if (taken == value_taken::stopped || stop_requested(ctx.link.hook)) {
        ctx.log.take();  // the hand-over's messages belong to no result
        return false;
    }
    if (taken == value_taken::bad_location) ctx.log.display_err_msg(bad_location_text);
    r.ok = taken == value_taken::fresh;
    for (std::string& m : ctx.log.take()) r.messages.push_back(std::move(m));
    if (r.ok) r.raw = item.data;
    if (!r.ok && r.messages.empty()) r.messages.emplace_back("No value read");
    if (word_read* kept = sweep.remember(item, taken)) kept->messages = r.messages;
    return true;
}

}  // namespace

read_tally read_items(read_context& ctx, const std::vector<read_item>& items, const read_plan& plan) {
    read_tally tally;
    init_uart(ctx.link);
    flushcom(ctx.link);
    ctx.log.take();

    using clock = std::chrono::steady_clock;
    const auto every = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(std::isfinite(plan.every_s) && plan.every_s > 0 ? plan.every_s : 0));
    clock::time_point next = clock::now();
    sweep_reads sweep(plan.coalesce);
    for (uint64_t round = 0;; ++round) {
        round_fwords fw;
        sweep.start_sweep();
        for (const read_item& what : items) {
            if (ctx.control.stop_requested()) return tally;
            read_result r;
            r.what = &what;
            if (!read_one(ctx, what, fw, sweep, r)) return tally;
            r.time = ctx.clock.now();
            ++tally.reads;
            if (!r.ok) ++tally.failed;
            if (!ctx.sink.put(r)) {
                tally.output_failed = true;
                return tally;
            }
        }
        if (!plan.until_stopped && round + 1 >= plan.rounds) return tally;
        // A fixed pace from the first round on; a round that overran starts
        // the next one at once, and the pace goes on from there.
        next += every;
        const clock::time_point now = clock::now();
        if (next < now) next = now;
        if (!ctx.control.wait_until(next)) return tally;
    }
}

}  // namespace dorvan
