/*
 * Answers a console from recorded exchanges, one received byte at a time. The recording packs
 * commands, echoes and replies into one buffer; the constructor then groups equal commands in byte
 * order, so the commands that fit a partly received line form one range. feed() narrows that range
 * with each byte, find() picks an exchange from it by the replay position next_, and the recorded
 * echo and reply are appended with their send times. Only a CR that finds an exchange moves next_.
 */
#include "sim/replay_model.h"

#include <algorithm>
#include <chrono>

namespace dorvan {
namespace {

// The results for which feed() spreads the reply over its recorded time; with any other the reply
// bytes carry the same time as the CR echo.
bool reply_came_complete(exchange_result r) {
    return r == exchange_result::complete || r == exchange_result::bad_echo || r == exchange_result::not_answered;
}

// Caps a size instead of letting it wrap. add() copies by the capped sizes, so the offsets into
// the buffer stay right.
uint32_t size32(size_t n) { return n < UINT32_MAX ? static_cast<uint32_t>(n) : UINT32_MAX; }

replay_recording recording_of(const std::vector<exchange_record>& exchanges) {
    replay_recording out;
    for (const exchange_record& r : exchanges) out.add(r);
    return out;
}

}  // namespace

void replay_recording::add(const exchange_record& r) {
    exchange e;
    // An offset, not a pointer, since bytes_ may move as it grows. With 6 command bytes and 6
    // echoes the reply starts at at + 6 + 12.
    e.at = bytes_.size();
    e.command_size = size32(r.command.size());
    e.echo_count = size32(r.echoes.size());
    e.reply_size = size32(r.reply.size());
    e.every_echo_came = true;
    e.result = r.result;
    e.echo_us = r.echo_time.count();
    e.reply_us = r.reply_time.count();
    bytes_.insert(bytes_.end(), r.command.begin(), r.command.begin() + e.command_size);
    for (uint32_t i = 0; i < e.echo_count; ++i) {
        const echo_record& echo = r.echoes[i];
        if (echo.state == echo_state::missing || echo.state == echo_state::not_sent) e.every_echo_came = false;
        bytes_.push_back(static_cast<char>(echo.state));
        bytes_.push_back(static_cast<char>(echo.received));
    }
    bytes_.insert(bytes_.end(), r.reply.begin(), r.reply.begin() + e.reply_size);
    exchanges_.push_back(e);
}

void replay_recording::shrink_to_fit() {
    exchanges_.shrink_to_fit();
    bytes_.shrink_to_fit();
}

std::string_view replay_recording::command(size_t k) const {
    const exchange& e = exchanges_[k];
    return {bytes_.data() + e.at, e.command_size};
}

std::string_view replay_recording::reply(size_t k) const {
    const exchange& e = exchanges_[k];
    return {bytes_.data() + e.at + e.command_size + 2 * size_t{e.echo_count}, e.reply_size};
}

// Needs i below echo_count: past it lie the reply's bytes, so feed() tests the count first.
echo_state replay_recording::echo_state_of(size_t k, size_t i) const {
    const exchange& e = exchanges_[k];
    return static_cast<echo_state>(bytes_[e.at + e.command_size + 2 * i]);
}

uint8_t replay_recording::echo_byte(size_t k, size_t i) const {
    const exchange& e = exchanges_[k];
    return static_cast<uint8_t>(bytes_[e.at + e.command_size + 2 * i + 1]);
}

replay_model::replay_model(const std::vector<exchange_record>& recording, double speed, bool wraps)
    : replay_model(recording_of(recording), speed, wraps) {}

replay_model::replay_model(replay_recording recording, double speed, bool wraps)
    : recording_(std::move(recording)), speed_(speed > 0 ? speed : 1.0), wraps_(wraps) {
    std::vector<size_t> order(recording_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // string_view orders chars as unsigned bytes, which is the order narrow() searches by.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return recording_.command(a) < recording_.command(b); });
    for (const size_t i : order) {
        // command() reads the front of a group, so a new group must get its first index at once.
        if (occurrences_.empty() || command(occurrences_.size() - 1) != recording_.command(i))
            occurrences_.emplace_back();
        occurrences_.back().push_back(i);  // ascending: the sort kept recording order
    }
    reset_line();
}

// Each echo's share of the recorded echo time; none where echoes were
// missing, as the time then was the console's own time-outs.
double replay_model::echo_delay(size_t k) const {
    const replay_recording::exchange& e = recording_.exchanges_[k];
    if (e.echo_count == 0 || !e.every_echo_came || e.echo_us <= 0) return 0;
    // 20000 us over 10 echoes at speed 2 gives 0.02 / 10 / 2 s, 1 ms per echo.
    return static_cast<double>(e.echo_us) / 1e6 / static_cast<double>(e.echo_count) / speed_;
}

void replay_model::reset_line() {
    line_length_ = 0;
    first_ = 0;
    last_ = occurrences_.size();
}

void replay_model::narrow(uint8_t c) {
    // Every command in the range starts with the line so far; ordered by
    // their next byte, a command that ends here first.
    const size_t at = line_length_;
    // The -1 is below any byte, so a command that ends here drops out when another byte comes:
    // with "A\r" and "AB\r" in range after "A", a 'B' leaves only the second.
    const auto next_byte = [&](size_t k) {
        const std::string_view command_k = command(k);
        return command_k.size() > at ? static_cast<int>(static_cast<uint8_t>(command_k[at])) : -1;
    };
    size_t lo = first_, hi = last_;
    while (lo < hi) {  // the first whose next byte is c or above
        const size_t mid = lo + (hi - lo) / 2;
        if (next_byte(mid) < c) lo = mid + 1;
        else hi = mid;
    }
    // Whatever lies before lo is below c, so the second search can start there. If no command has
    // c next, both ends meet and the range stays empty until reset_line().
    size_t end = lo;
    hi = last_;
    while (end < hi) {  // and the first above c
        const size_t mid = end + (hi - end) / 2;
        if (next_byte(mid) <= c) end = mid + 1;
        else hi = mid;
    }
    first_ = lo;
    last_ = end;
    ++line_length_;
}

const std::vector<size_t>& replay_model::exchanges_of(size_t first, size_t last) {
    if (last == first + 1) return occurrences_[first];
    // The groups never change after construction, so a merged list stays valid, and a map keeps
    // references to its elements good when more are added.
    auto [it, fresh] = merged_.try_emplace({first, last});
    if (fresh) {
        for (size_t k = first; k < last; ++k)
            it->second.insert(it->second.end(), occurrences_[k].begin(), occurrences_[k].end());
        // Joined groups are not in order, {0, 4} and {2} for instance, but find() needs {0, 2, 4}
        // for its binary search.
        std::sort(it->second.begin(), it->second.end());
    }
    return it->second;
}

size_t replay_model::find(size_t first, size_t last) {
    if (first >= last) return no_match;
    const std::vector<size_t>& at = exchanges_of(first, last);  // ascending
    const auto p = std::lower_bound(at.begin(), at.end(), next_);
    // With {0, 2, 4} and next_ at 3 this gives 4; with next_ at 5 it gives 0 when wrapping, else
    // only_behind.
    if (p != at.end()) return *p;
    return wraps_ ? at.front() : only_behind;
}

std::vector<timed_byte> replay_model::feed(uint8_t c, double t) {
    std::vector<timed_byte> out;
    feed(c, t, out);
    return out;
}

void replay_model::feed(uint8_t c, double t, std::vector<timed_byte>& out) {
    if (played_through_) return;
    const bool ends_line = c == '\r';
    // Taken before narrow() lengthens the line: this is the character's own index among the
    // echoes.
    const size_t i = line_length_;
    narrow(c);
    // The exchange this character belongs to, as far as the line tells: at
    // the CR the command that is the line, before it one that goes on.
    const bool line_is_a_command = first_ < last_ && command(first_).size() == line_length_;
    size_t k;
    // The complete command can only be the first of the range, being the shortest. Before the CR
    // it is skipped, as the line is still going on.
    if (ends_line) k = line_is_a_command ? find(first_, first_ + 1) : no_match;
    else k = find(line_is_a_command ? first_ + 1 : first_, last_);
    // Before the CR only_behind merely means an echo as sent; the replay ends here, once the whole
    // line is known.
    if (ends_line && k == only_behind) {
        played_through_ = true;
        return;
    }
    const bool found = k != no_match && k != only_behind;
    const replay_recording::exchange* r = found ? &recording_.exchanges_[k] : nullptr;

    const double echo_at = t + (r ? echo_delay(k) : 0.0);
    if (!r || i >= r->echo_count || recording_.echo_state_of(k, i) == echo_state::not_sent) out.push_back({echo_at, c});
    else if (recording_.echo_state_of(k, i) != echo_state::missing) out.push_back({echo_at, recording_.echo_byte(k, i)});

    if (!ends_line) return;
    ++exchanges_;
    reset_line();
    // next_ stays where it was, so an unrecorded command does not disturb the replay position.
    if (!r) {
        out.push_back({echo_at, '?'});
        return;
    }
    next_ = k + 1 < recording_.size() ? k + 1 : 0;
    // Set before the reply is appended: this call still delivers the last reply, and the next one
    // returns at once.
    if (!wraps_ && k + 1 == recording_.size()) played_through_ = true;
    const std::string_view reply = recording_.reply(k);
    // A reply of 6 bytes recorded over 30000 us gets a gap of 5 ms at speed 1: the first byte goes
    // 5 ms after the CR echo, the last 30 ms after it.
    const double gap = reply_came_complete(r->result) && !reply.empty() && r->reply_us > 0
                           ? static_cast<double>(r->reply_us) / 1e6 / static_cast<double>(reply.size()) / speed_
                           : 0.0;
    out.reserve(out.size() + reply.size());
    for (size_t j = 0; j < reply.size(); ++j)
        out.push_back({echo_at + gap * static_cast<double>(j + 1), static_cast<uint8_t>(reply[j])});
}

}  // namespace dorvan
