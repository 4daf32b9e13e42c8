#include "publish/sweep_publisher.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace dorvan {

std::string status_topic(const std::string& topic) { return topic + "/status"; }

std::chrono::milliseconds next_retry_wait(std::chrono::milliseconds last, const publisher_limits& limits) {
    return std::min(last * 2, limits.max_retry);
}

namespace {

enum class link_state { starting, connected, refused, down };

}  // namespace

// Everything the thread and the callers share; kept alive by the thread
// too, so a thread left behind at exit never reaches freed memory.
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
    std::deque<std::string> queue;
    std::set<int> sweeps_in_flight;
    std::set<int> status_in_flight;
    bool connected = false;
    bool closing = false;   // stop() waits for the queue and "offline"
    bool stopping = false;  // no more tries: the thread ends
    bool thread_done = false;
    link_state state = link_state::starting;
    std::string refusal;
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

    // Lock held: hands queued sweeps to the client while it can take them.
    void pump() {
        while (connected && !queue.empty() && sweeps_in_flight.size() < limits.max_in_flight) {
            int mid = 0;
            if (client->publish(topic, queue.front(), false, mid)) {
                sweeps_in_flight.insert(mid);
            } else {
                ++dropped;
            }
            queue.pop_front();
        }
    }

    void on_connack(int code, const std::string& reason) override {
        std::lock_guard lock(mu);
        if (code != 0) {
            if (state != link_state::refused || refusal != reason)
                report("MQTT: the broker refused the login: " + reason);
            state = link_state::refused;
            refusal = reason;
            cv.notify_all();
            return;
        }
        connected = true;
        if (state != link_state::connected) {
            std::string text = "MQTT: connected to the broker";
            if (dropped > dropped_reported)
                text += " (" + std::to_string(dropped - dropped_reported) + " sweeps dropped)";
            dropped_reported = dropped;
            report(std::move(text));
        }
        state = link_state::connected;
        publish_status(status_online);
        pump();
        // Connected while stop() waits: the queue goes out, then "offline".
        if (closing) publish_status(status_offline);
        cv.notify_all();
    }

    // Lock held.
    void publish_status(const char* text) {
        int mid = 0;
        if (client->publish(status, text, true, mid)) status_in_flight.insert(mid);
    }

    // Lock held: whether stop() has nothing more to wait for.
    bool closed() const {
        if (!connected) return state != link_state::starting;
        return queue.empty() && sweeps_in_flight.empty() && status_in_flight.empty();
    }

    void on_published(int mid) override {
        std::lock_guard lock(mu);
        if (sweeps_in_flight.erase(mid) > 0) ++published;
        status_in_flight.erase(mid);
        pump();
        cv.notify_all();
    }

    // Lock held: the link is gone.
    void link_down(const std::string& reason) {
        const bool was = connected;
        connected = false;
        if (stopping) return;
        if (was || state == link_state::connected) {
            report("MQTT: connection to the broker lost");
        } else if (state == link_state::starting) {
            report("MQTT: cannot reach the broker: " + reason);
        }
        if (state != link_state::refused || was) state = link_state::down;
        cv.notify_all();
    }

    void thread_main() {
        std::chrono::milliseconds retry = limits.first_retry;
        bool linked = false;
        std::unique_lock lock(mu);
        while (!stopping) {
            if (!linked) {
                lock.unlock();
                std::string error;
                const bool ok = client->connect(error);
                lock.lock();
                if (!ok) {
                    link_down(error);
                    wait_retry(lock, retry);
                    continue;
                }
                linked = true;
            }
            lock.unlock();
            std::string error;
            const bool ok = client->run(limits.run_timeout_ms, error);
            lock.lock();
            if (ok) {
                if (connected) retry = limits.first_retry;
                continue;
            }
            linked = false;
            const bool was = connected;
            link_down(error);
            if (was) retry = limits.first_retry;
            wait_retry(lock, retry);
        }
        // The client leaves: its DISCONNECT has to go out, or the broker takes
        // the end for a loss and sends the will.
        lock.unlock();
        if (linked) client->disconnect();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        std::string error;
        while (linked && std::chrono::steady_clock::now() < deadline && client->run(50, error)) {
        }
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

void sweep_publisher::offer(std::string message) {
    std::lock_guard lock(s_->mu);
    if (s_->stopping) return;
    if (s_->queue.size() >= s_->limits.queue_limit) {
        s_->queue.pop_front();
        ++s_->dropped;
    }
    s_->queue.push_back(std::move(message));
    s_->pump();
}

bool sweep_publisher::has_reports() const { return s_->has_reports; }

std::vector<std::string> sweep_publisher::take_reports() {
    std::lock_guard lock(s_->mu);
    s_->has_reports = false;
    return std::exchange(s_->reports, {});
}

void sweep_publisher::stop(std::chrono::milliseconds grace) {
    if (stopped_) return;
    stopped_ = true;
    const auto deadline = std::chrono::steady_clock::now() + grace;
    std::unique_lock lock(s_->mu);
    if (started_) {
        // A link still being set up is given the grace too, so that a
        // single round of dorvan read is not lost to a slow start.
        s_->closing = true;
        if (s_->connected) s_->publish_status(status_offline);
        s_->cv.wait_until(lock, deadline, [this] { return s_->closed(); });
    }
    s_->stopping = true;
    // Connected, the thread is in run() and never in connect(): leaving now
    // wakes it. Otherwise the thread leaves by itself, after its run() or
    // connect() in progress.
    const bool connected = s_->connected;
    s_->cv.notify_all();
    lock.unlock();
    if (!started_) return;
    if (connected) s_->client->disconnect();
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

}  // namespace dorvan
