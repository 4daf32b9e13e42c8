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

}  // namespace

replay_model::replay_model(std::vector<exchange_record> recording, double speed)
    : recording_(std::move(recording)), speed_(speed > 0 ? speed : 1.0) {
    for (size_t i = 0; i < recording_.size(); ++i) {
        const std::string& command = recording_[i].command;
        longest_ = std::max(longest_, command.size());
        for (size_t n = 1; n < command.size(); ++n) by_start_[command.substr(0, n)].push_back(i);
        by_command_[command].push_back(i);
    }
}

size_t replay_model::find(const index& in, std::string_view key) const {
    const auto it = in.find(key);
    if (it == in.end()) return no_match;
    const std::vector<size_t>& at = it->second;  // ascending
    const auto p = std::lower_bound(at.begin(), at.end(), next_);
    return p != at.end() ? *p : at.front();
}

double replay_model::echo_delay(const exchange_record& r) const {
    if (r.echoes.empty()) return 0;
    for (const echo_record& e : r.echoes)
        if (e.state == echo_state::missing || e.state == echo_state::not_sent) return 0;
    return seconds_of(r.echo_time) / static_cast<double>(r.echoes.size()) / speed_;
}

std::vector<timed_byte> replay_model::feed(uint8_t c, double t) {
    std::vector<timed_byte> out;
    const bool ends_line = c == '\r';
    if (!overlong_) {
        line_ += static_cast<char>(c);
        if (line_.size() > longest_) overlong_ = true;
    }
    // The exchange this character belongs to, as far as the line tells.
    size_t k = no_match;
    if (!overlong_) k = ends_line ? find(by_command_, line_) : find(by_start_, line_);
    const exchange_record* r = k == no_match ? nullptr : &recording_[k];

    const double echo_at = t + (r ? echo_delay(*r) : 0.0);
    const size_t i = line_.size() - 1;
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
    const double gap = reply_came_complete(*r) && !r->reply.empty()
                           ? seconds_of(r->reply_time) / static_cast<double>(r->reply.size()) / speed_
                           : 0.0;
    for (size_t j = 0; j < r->reply.size(); ++j)
        out.push_back({echo_at + gap * static_cast<double>(j + 1), static_cast<uint8_t>(r->reply[j])});
    return out;
}

}  // namespace dorvan::sim
