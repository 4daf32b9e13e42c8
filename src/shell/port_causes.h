#pragma once
// Why the port went away, on stderr: an observer of the link and the port
// that writes the cause of each loss and each failed try to open it again
// ("the server closed the connection") as one line, once for each new
// cause until an exchange goes well again (where it is told of the
// exchanges), and passes every record on to
// the observer behind it (a protocol trace) unchanged.
// The error-message slot keeps its own messages.
#include <cstdio>
#include <string>
#include <utility>

#include "serial/link_observer.h"
#include "text/shown_bytes.h"

namespace dorvan {

class port_causes final : public link_observer {
public:
    // `prefix` starts each line ("dorvan read").
    port_causes(std::FILE* out, std::string prefix) : out_(out), prefix_(std::move(prefix)) {}
    // Where the events go on to; null: nowhere.
    void set_next(link_observer* next) { next_ = next; }

    void on_exchange_started() override {
        if (next_ != nullptr) next_->on_exchange_started();
    }
    void on_exchange(const exchange_record& record) override {
        if (record.result == exchange_result::complete) last_.clear();  // the next loss is told again
        if (next_ != nullptr) next_->on_exchange(record);
    }
    void on_port_event(const port_event& event) override {
        if (event.kind == port_event_kind::lost || event.kind == port_event_kind::refused) {
            if (event.detail != last_)
                std::fprintf(out_, "%s: %s: %s\n", prefix_.c_str(), shown_bytes(event.device).c_str(),
                             shown_bytes(event.detail).c_str());
            last_ = event.detail;
        }
        if (next_ != nullptr) next_->on_port_event(event);
    }

private:
    std::FILE* out_;
    std::string prefix_;
    link_observer* next_ = nullptr;
    std::string last_;  // the cause told last, while the port is away
};

}  // namespace dorvan
