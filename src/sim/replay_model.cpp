#include "sim/replay_model.h"

#include <algorithm>
#include <chrono>

namespace dorvan::sim {
namespace {

double seconds_of(std::chrono::microseconds d) { return d.count() > 0 ? static_cast<double>(d.count()) / 1e6 : 0.0; }

bool reply_came_complete(const exchange_record& r) {
    return r.result == exchange_result::complete || r.result == exchange_result::bad_echo ||
           r.result == exchange_result::not_answered;
}

// Each echo's share of the recorded echo time; none where echoes were
// missing, as the time then was the console's own time-outs.
double echo_delay(const exchange_record& r, double speed) {
    if (r.echoes.empty()) return 0;
    for (const echo_record& e : r.echoes)
        if (e.state == echo_state::missing || e.state == echo_state::not_sent) return 0;
    return seconds_of(r.echo_time) / static_cast<double>(r.echoes.size()) / speed;
}

}  // namespace

replay_model::replay_model(std::vector<exchange_record> recording, double speed, bool wraps)
    : recording_(std::move(recording)), speed_(speed > 0 ? speed : 1.0), wraps_(wraps) {
    echo_delays_.reserve(recording_.size());
    for (const exchange_record& r : recording_) echo_delays_.push_back(echo_delay(r, speed_));
    // recording_ is never changed again, so views of its commands stay good.
    std::vector<size_t> order(recording_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return recording_[a].command < recording_[b].command; });
    for (const size_t i : order) {
        const std::string_view command = recording_[i].command;
        if (commands_.empty() || commands_.back() != command) {
            commands_.push_back(command);
            occurrences_.emplace_back();
        }
        occurrences_.back().push_back(i);  // ascending: the sort kept recording order
    }
    reset_line();
}

void replay_model::reset_line() {
    line_length_ = 0;
    first_ = 0;
    last_ = commands_.size();
}

void replay_model::narrow(uint8_t c) {
    // Every command in the range starts with the line so far; ordered by
    // their next byte, a command that ends here first.
    const size_t at = line_length_;
    const auto next_byte = [&](size_t k) {
        return commands_[k].size() > at ? static_cast<int>(static_cast<uint8_t>(commands_[k][at])) : -1;
    };
    size_t lo = first_, hi = last_;
    while (lo < hi) {  // the first whose next byte is c or above
        const size_t mid = lo + (hi - lo) / 2;
        if (next_byte(mid) < c) lo = mid + 1;
        else hi = mid;
    }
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
    auto [it, fresh] = merged_.try_emplace({first, last});
    if (fresh) {
        for (size_t k = first; k < last; ++k)
            it->second.insert(it->second.end(), occurrences_[k].begin(), occurrences_[k].end());
        std::sort(it->second.begin(), it->second.end());
    }
    return it->second;
}

size_t replay_model::find(size_t first, size_t last) {
    if (first >= last) return no_match;
    const std::vector<size_t>& at = exchanges_of(first, last);  // ascending
    const auto p = std::lower_bound(at.begin(), at.end(), next_);
    if (p != at.end()) return *p;
    return wraps_ ? at.front() : only_behind;
}

std::vector<timed_byte> replay_model::feed(uint8_t c, double t) {
    std::vector<timed_byte> out;
    if (played_through_) return out;
    const bool ends_line = c == '\r';
    const size_t i = line_length_;
    narrow(c);
    // The exchange this character belongs to, as far as the line tells: at
    // the CR the command that is the line, before it one that goes on.
    const bool line_is_a_command = first_ < last_ && commands_[first_].size() == line_length_;
    size_t k;
    if (ends_line) k = line_is_a_command ? find(first_, first_ + 1) : no_match;
    else k = find(line_is_a_command ? first_ + 1 : first_, last_);
    if (ends_line && k == only_behind) {
        played_through_ = true;
        return out;
    }
    const exchange_record* r = k == no_match || k == only_behind ? nullptr : &recording_[k];

    const double echo_at = t + (r ? echo_delays_[k] : 0.0);
    if (!r || i >= r->echoes.size() || r->echoes[i].state == echo_state::not_sent) out.push_back({echo_at, c});
    else if (r->echoes[i].state != echo_state::missing) out.push_back({echo_at, r->echoes[i].received});

    if (!ends_line) return out;
    ++exchanges_;
    reset_line();
    if (!r) {
        out.push_back({echo_at, '?'});
        return out;
    }
    next_ = k + 1 < recording_.size() ? k + 1 : 0;
    if (!wraps_ && k + 1 == recording_.size()) played_through_ = true;
    const double gap = reply_came_complete(*r) && !r->reply.empty()
                           ? seconds_of(r->reply_time) / static_cast<double>(r->reply.size()) / speed_
                           : 0.0;
    for (size_t j = 0; j < r->reply.size(); ++j)
        out.push_back({echo_at + gap * static_cast<double>(j + 1), static_cast<uint8_t>(r->reply[j])});
    return out;
}

}  // namespace dorvan::sim
