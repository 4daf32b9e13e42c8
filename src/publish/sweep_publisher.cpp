#include "publish/sweep_publisher.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace dorvan {

std::string status_topic(const std::string& topic) { return topic + "/status"; }

std::chrono::milliseconds next_retry_wait(std::chrono::milliseconds last, const publisher_limits& limits) {
    return std::min(last * 2, limits.max_retry);
}

namespace {

using clock = std::chrono::steady_clock;

enum class link_state { starting, connected, refused, down };

// A sweep on its way: its values until the thread builds its text, and how
// many links ended while it was in flight.
struct queued {
    sweep values;
    std::string text;
    int losses = 0;
};

int whole_seconds(std::chrono::milliseconds ms) { return static_cast<int>((ms.count() + 999) / 1000); }

}  // namespace

// Everything the thread and the callers share; kept alive by the thread
// too, so a thread left behind at exit never reaches freed memory. The
// client is called from the thread only (wake() excepted).
struct sweep_publisher::shared final : mqtt_client::handler {
    shared(std::unique_ptr<mqtt_client> c, std::string t, publisher_limits l)
        : client(std::move(c)), topic(std::move(t)), status(status_topic(topic)), limits(l) {
        client->set_handler(this);
    }

    std::unique_ptr<mqtt_client> client;
    const std::string topic;
    const std::string status;
    const publisher_limits limits;

    mutable std::mutex mu;
    std::condition_variable cv;
    std::deque<queued> queue;
    std::map<int, queued> sweeps_in_flight;
    std::set<int> status_in_flight;
    std::optional<sweep> held;  // with `every`: the latest sweep not yet taken
    clock::time_point next_take{};
    bool connected = false;
    bool closing = false;   // stop() waits for the queue and "offline"
    bool offline_sent = false;
    bool stopping = false;  // no more tries: the thread ends
    bool thread_done = false;
    bool unexpected = false;  // the broker sent us a message
    bool denied = false;      // the last sweep acknowledged was refused
    bool send_failure_told = false;
    link_state state = link_state::starting;
    std::string refusal;
    std::string last_failure;
    std::string fault_text;
    clock::time_point connected_at{};
    uint64_t taken = 0;
    uint64_t dropped = 0;
    uint64_t dropped_reported = 0;
    uint64_t published = 0;
    std::vector<std::string> reports;
    std::atomic<bool> has_reports{false};

    // Lock held.
    void report(std::string text) {
        constexpr std::size_t max_reports = 16;
        if (reports.size() >= max_reports) reports.erase(reports.begin());
        reports.push_back(std::move(text));
        has_reports = true;
    }

    // Lock held.
    void enqueue(sweep s) {
        if (queue.size() >= limits.queue_limit) {
            queue.pop_front();
            ++dropped;
        }
        queue.push_back({std::move(s), {}, 0});
        ++taken;
    }

    // Lock held: with `every`, the sweep held back once its interval is
    // over (or at the end).
    void take_held(clock::time_point now, bool at_end) {
        if (!held || (!at_end && now < next_take)) return;
        enqueue(std::move(*held));
        held.reset();
        next_take = now + limits.every;
    }

    // Lock held: hands queued sweeps to the client while it can take them.
    // The text is built with the lock released, so offer() never waits on it.
    void pump(std::unique_lock<std::mutex>& lock) {
        while (connected && !queue.empty() && sweeps_in_flight.size() < limits.max_in_flight) {
            queued q = std::move(queue.front());
            queue.pop_front();
            const uint64_t dropped_now = dropped;
            lock.unlock();
            if (q.text.empty()) q.text = sweep_message(q.values, dropped_now);
            int mid = 0;
            std::string error;
            const bool sent = client->publish(topic, q.text, false, mid, error);
            lock.lock();
            if (sent) {
                sweeps_in_flight.emplace(mid, std::move(q));
                continue;
            }
            ++dropped;
            if (!send_failure_told) report("MQTT: a sweep was dropped: " + error);
            send_failure_told = true;
        }
    }

    // Lock held.
    void publish_status(const char* text) {
        int mid = 0;
        std::string error;
        if (client->publish(status, text, true, mid, error)) status_in_flight.insert(mid);
    }

    // Lock held: whether stop() has nothing more to wait for.
    bool closed() const {
        if (!connected) return state != link_state::starting;
        return queue.empty() && !held && sweeps_in_flight.empty() && status_in_flight.empty() && offline_sent;
    }

    void on_connack(int code, const std::string& reason) override {
        std::lock_guard lock(mu);
        if (code != 0) {
            const std::string text = "MQTT: the broker refused the login: " + reason;
            if (state != link_state::refused || refusal != reason) report(text);
            state = link_state::refused;
            refusal = reason;
            fault_text = text;
            cv.notify_all();
            return;
        }
        connected = true;
        connected_at = clock::now();
        send_failure_told = false;
        if (state != link_state::connected) {
            std::string text = "MQTT: connected to the broker";
            if (dropped > dropped_reported)
                text += " (" + std::to_string(dropped - dropped_reported) + " sweeps dropped)";
            dropped_reported = dropped;
            report(std::move(text));
        }
        state = link_state::connected;
        last_failure.clear();
        if (!denied) fault_text.clear();
        publish_status(status_online);
        cv.notify_all();
    }

    void on_published(int mid, const std::string& refusal_reason) override {
        std::lock_guard lock(mu);
        if (auto it = sweeps_in_flight.find(mid); it != sweeps_in_flight.end()) {
            sweeps_in_flight.erase(it);
            if (refusal_reason.empty()) {
                ++published;
                if (denied) fault_text.clear();
                denied = false;
            } else {
                ++dropped;
                const std::string text = "MQTT: the broker refused to publish on " + topic + ": " + refusal_reason;
                if (!denied || fault_text != text) report(text);
                denied = true;
                fault_text = text;
            }
        }
        status_in_flight.erase(mid);
        cv.notify_all();
    }

    void on_unexpected_message() override {
        std::lock_guard lock(mu);
        unexpected = true;
    }

    // Lock held: a try that failed before the broker accepted the login.
    void failed_try(const std::string& reason) {
        if (state == link_state::refused) return;  // the refusal says it
        const std::string text = "MQTT: cannot reach the broker: " + reason;
        if (text != last_failure) report(text);
        last_failure = text;
        fault_text = text;
        state = link_state::down;
    }

    // Lock held: the link is gone. Sweeps in flight go first on the next
    // link, or are dropped when a link ended under them before. True when
    // the link had stayed up long enough to start the back-off again.
    bool link_gone(const std::string& reason) {
        const bool was = connected;
        connected = false;
        for (auto it = sweeps_in_flight.rbegin(); it != sweeps_in_flight.rend(); ++it) {
            if (++it->second.losses >= 2) ++dropped;
            else queue.push_front(std::move(it->second));
        }
        sweeps_in_flight.clear();
        status_in_flight.clear();
        while (queue.size() > limits.queue_limit) {
            queue.pop_front();
            ++dropped;
        }
        cv.notify_all();
        if (stopping) return false;
        if (unexpected) {
            unexpected = false;
            const std::string text = "MQTT: protocol fault, link dropped: " + reason;
            report(text);
            fault_text = text;
            last_failure = text;
            state = link_state::down;
        } else if (was) {
            report("MQTT: connection to the broker lost");
            state = link_state::down;
            last_failure.clear();
        } else {
            failed_try(reason);
        }
        return was && clock::now() - connected_at >= limits.stable_link;
    }

    int run_timeout(clock::time_point now, clock::time_point connack_deadline) const {
        auto until = now + std::chrono::milliseconds(limits.run_timeout_ms);
        if (held) until = std::min(until, next_take);
        if (!connected) until = std::min(until, connack_deadline);
        return static_cast<int>(
            std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1));
    }

    void thread_main() {
        std::chrono::milliseconds retry = limits.first_retry;
        bool linked = false;
        clock::time_point connack_deadline{};
        std::unique_lock lock(mu);
        while (!stopping) {
            take_held(clock::now(), false);
            if (!linked) {
                lock.unlock();
                std::string error;
                const bool ok = client->connect(error);
                lock.lock();
                if (!ok) {
                    link_gone(error);
                    wait_retry(lock, retry);
                    continue;
                }
                linked = true;
                connack_deadline = clock::now() + limits.connack_timeout;
            }
            pump(lock);
            if (closing && connected && queue.empty() && !held && !offline_sent) {
                publish_status(status_offline);
                offline_sent = true;
            }
            const auto now = clock::now();
            // Also after a refusal in an earlier try: the run below must never
            // wait with a deadline already past, or it would poll without sleeping.
            if (!connected && now >= connack_deadline) {
                linked = false;
                link_gone("no answer from the broker within " + std::to_string(whole_seconds(limits.connack_timeout)) +
                          " s");
                wait_retry(lock, retry);
                continue;
            }
            const int timeout = run_timeout(now, connack_deadline);
            lock.unlock();
            std::string error;
            const bool ok = client->run(timeout, error);
            lock.lock();
            if (ok && !unexpected) continue;
            linked = false;
            if (link_gone(error)) retry = limits.first_retry;
            wait_retry(lock, retry);
        }
        // The client leaves: its DISCONNECT has to go out, or the broker takes
        // the end for a loss and sends the will.
        lock.unlock();
        if (linked) client->disconnect();
        const auto deadline = clock::now() + std::chrono::milliseconds(500);
        std::string error;
        while (linked && clock::now() < deadline && client->run(50, error)) {
        }
        client->thread_done();
        lock.lock();
        thread_done = true;
        cv.notify_all();
    }

    void wait_retry(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds& retry) {
        cv.wait_for(lock, retry, [this] { return stopping; });
        retry = next_retry_wait(retry, limits);
    }
};

sweep_publisher::sweep_publisher(std::unique_ptr<mqtt_client> client, std::string topic, publisher_limits limits)
    : s_(std::make_shared<shared>(std::move(client), std::move(topic), limits)) {}

sweep_publisher::~sweep_publisher() { stop(std::chrono::milliseconds(500)); }

void sweep_publisher::start() {
    if (started_) return;
    started_ = true;
    // The thread takes no signals: they stay with the threads that handle
    // them, and a broken socket under TLS gives EPIPE instead of killing.
    sigset_t all, saved;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    std::thread([s = s_] { s->thread_main(); }).detach();
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void sweep_publisher::offer(sweep s) {
    {
        std::lock_guard lock(s_->mu);
        if (s_->stopping || s_->closing) return;
        if (s_->limits.every.count() > 0) {
            const auto now = clock::now();
            if (s_->held || now < s_->next_take) {
                s_->held = std::move(s);
                return;
            }
            s_->next_take = now + s_->limits.every;
        }
        s_->enqueue(std::move(s));
    }
    s_->client->wake();
}

bool sweep_publisher::has_reports() const { return s_->has_reports; }

std::vector<std::string> sweep_publisher::take_reports() {
    std::lock_guard lock(s_->mu);
    s_->has_reports = false;
    return std::exchange(s_->reports, {});
}

std::string sweep_publisher::fault() const {
    std::lock_guard lock(s_->mu);
    return s_->fault_text;
}

void sweep_publisher::stop(std::chrono::milliseconds grace) {
    if (stopped_) return;
    stopped_ = true;
    const auto deadline = clock::now() + grace;
    std::unique_lock lock(s_->mu);
    if (started_) {
        // A link still being set up is given the grace too, so that a
        // single round of dorvan read is not lost to a slow start.
        s_->closing = true;
        s_->take_held(clock::now(), true);
        lock.unlock();
        s_->client->wake();
        lock.lock();
        s_->cv.wait_until(lock, deadline, [this] { return s_->closed(); });
        // A broker that never answered the login is told, however short the run.
        if (s_->state == link_state::starting)
            s_->report("MQTT: cannot reach the broker: no answer from the broker within " +
                       std::to_string(whole_seconds(grace)) + " s");
    }
    s_->stopping = true;
    s_->cv.notify_all();
    lock.unlock();
    if (!started_) return;
    s_->client->wake();
    // One still stuck (a name lookup) is left behind with its shared state.
    lock.lock();
    s_->cv.wait_until(lock, deadline + std::chrono::milliseconds(s_->limits.run_timeout_ms) +
                                std::chrono::milliseconds(500),
                      [this] { return s_->thread_done; });
}

uint64_t sweep_publisher::dropped() const {
    std::lock_guard lock(s_->mu);
    return s_->dropped;
}

uint64_t sweep_publisher::published() const {
    std::lock_guard lock(s_->mu);
    return s_->published;
}

uint64_t sweep_publisher::undelivered() const {
    std::lock_guard lock(s_->mu);
    return s_->taken - std::min(s_->taken, s_->published);
}

}  // namespace dorvan
