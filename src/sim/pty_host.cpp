/*
 * Runs the simulated PCU behind a pseudo-terminal on a thread of its own. Bytes read from the
 * master go into timed queues, are fed to the model or the replay when they fall due, and the
 * answers wait in the same queues until their time to be written. Each pass of the loop does what
 * is due, then sleeps until the next due time, new input or a wake-up through a pipe. Callers on
 * other threads share the model, counters and connection state under one mutex; the descriptors
 * and queues are the thread's own while it runs.
 */
#include "sim/pty_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "sim/line_queues.h"
#include "sim/pty_device.h"
#include "sim/replay_model.h"
#include "trace/protocol_trace.h"

namespace dorvan {
namespace {

// As infinity it drops out of every std::min below; if nothing else is due, the loop sleeps
// without a timeout.
constexpr double never = std::numeric_limits<double>::infinity();
// The longest single sleep; a later due time is slept towards in pieces, so
// no time, however far, overflows the sleep's seconds.
constexpr double longest_sleep_s = 3600;
// Replies nobody reads pile up in the pty; beyond this the oldest go.
constexpr size_t max_queued_output = 64 * 1024;

}  // namespace

// The mutex is not recursive: come_back, go_away, forget_line and the timed-event helpers take it
// themselves, so none of them may be called with it held.
struct pty_host::impl {
    explicit impl(const host_options& o)
        : options(o), queues(o.paced ? char_time_9600 : 0.0, o.faults.slow_char_ms / 1000.0) {
        model.faults = o.faults;
        paced_slow_ms = o.faults.slow_char_ms;
    }

    enum class request { none, disconnect, reconnect };

    const host_options options;
    // Zero point of every time used here, on a clock that does not jump when the system time is
    // set.
    const std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();

    // Shared with the callers, under `mu`.
    mutable std::mutex mu;
    std::condition_variable served_cv;
    // Its fault switches stay in use during a replay too, for the slow-character delay.
    pcu_model model;
    std::unique_ptr<replay_model> replay;  // when set, it answers instead of the model
    std::vector<timed_byte> replayed;       // its answer to one byte, kept for its room
    std::string slave;
    bool up = false;
    host_stats counts;
    request pending = request::none;
    // Ticket numbers: ask() takes the next one, and the thread raises served to it when the
    // request is done.
    uint64_t asked = 0, served = 0;
    bool request_ok = true;
    std::string request_error;
    std::atomic<bool> stopping{false};

    // The thread's own.
    pty_pair pty;
    bool master_dead = false;  // hung up for a reason of its own: left out of poll
    bool want_pollout = false;
    line_queues queues;
    int paced_slow_ms = 0;  // the slow-character delay the queued output was timed with
    double up_since = 0, down_since = 0;
    int wake_r = -1, wake_w = -1;
    // Played once: the end of the replay, and the pipe that tells of it.
    int finished_r = -1, finished_w = -1;
    // Stays at never until the recording is over and the output queue is empty, then is set once.
    double end_at = never;        // when the last reply has been out long enough
    bool console_went_on = false; // a byte came after the recording was over
    bool finished = false;
    std::thread thread;

    bool line_usable() const { return pty.master >= 0 && !master_dead; }

    double now() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }

    void wake() {
        const char b = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_w, &b, 1);  // a full pipe wakes as well
    }

    // --- the device coming and going (thread, or start() before it) ---

    bool come_back(double t, std::string& error) {
        // The new device is opened and linked before the old one is closed, so a failure leaves
        // the current line working.
        pty_pair fresh;
        if (!open_pty(fresh, error)) return false;
        if (!options.link_path.empty() && !point_link(options.link_path, fresh.slave_path, error)) {
            close_pty(fresh);
            return false;
        }
        close_pty(pty);
        pty = std::move(fresh);
        // Has to come before the lock below, because it takes the mutex itself.
        forget_line();
        up_since = t;
        std::lock_guard lock(mu);
        slave = pty.slave_path;
        up = true;
        return true;
    }

    void go_away(double t) {
        // The link goes first, so the name does not lead to a device that is already closed.
        if (!options.link_path.empty()) remove_link(options.link_path);
        close_pty(pty);
        forget_line();
        down_since = t;
        std::lock_guard lock(mu);
        // Asking for a disconnect while the line is already down is not counted again, though it
        // restarts the wait for the timed return.
        if (up) ++counts.disconnects;
        up = false;
    }

    // Bytes still queued and a half-typed command belong to the old line and must not turn up on
    // the new one; the two flags described the old descriptor.
    void forget_line() {
        queues.clear();
        master_dead = false;
        want_pollout = false;
        std::lock_guard lock(mu);
        model.reset_line();
        if (replay) replay->reset_line();
    }

    void serve_request() {
        std::unique_lock lock(mu);
        if (pending == request::none) return;
        const request r = pending;
        // Released because the calls below lock it again. The request stays pending meanwhile, so
        // another caller waits instead of overwriting it.
        lock.unlock();
        bool ok = true;
        std::string error;
        if (r == request::disconnect) go_away(now());
        else ok = come_back(now(), error);
        lock.lock();
        pending = request::none;
        request_ok = ok;
        request_error = error;
        // A new ticket is taken only while nothing is pending, so asked is still the ticket of the
        // request just served.
        served = asked;
        served_cv.notify_all();
    }

    // With a drop after 10 s and a return after 5 s, the line goes at about 10, comes back at
    // about 15 and goes again at about 25, since each wait starts from the last change.
    void timed_events(double t) {
        bool is_up;
        {
            std::lock_guard lock(mu);
            is_up = up;
        }
        if (is_up && options.drop_after_s > 0 && t >= up_since + options.drop_after_s) {
            go_away(t);
        } else if (!is_up && options.back_after_s > 0 && t >= down_since + options.back_after_s) {
            std::string ignored;
            if (!come_back(t, ignored)) down_since = t;  // try again a period later
        }
    }

    double next_timed_event() const {
        std::lock_guard lock(mu);
        if (up && options.drop_after_s > 0) return up_since + options.drop_after_s;
        if (!up && options.back_after_s > 0) return down_since + options.back_after_s;
        return never;
    }

    // --- bytes ---

    void read_master(double t) {
        uint8_t buf[512];
        const ssize_t n = ::read(pty.master, buf, sizeof buf);
        if (n <= 0) {
            // End of file or a real error takes the master out of poll; EAGAIN and EINTR only mean
            // nothing was read this time.
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) master_dead = true;
            return;
        }
        queues.received(buf, static_cast<size_t>(n), t);
        std::lock_guard lock(mu);
        counts.bytes_in += static_cast<uint64_t>(n);
    }

    // set_faults changes only the switches, because the queues belong to this thread. The new
    // delay is noticed here and the queued output timed again: 20 ms becomes 0.02 s.
    void follow_pace(double t) {
        int slow_ms;
        {
            std::lock_guard lock(mu);
            slow_ms = model.faults.slow_char_ms;
        }
        if (slow_ms == paced_slow_ms) return;
        paced_slow_ms = slow_ms;
        queues.repace(slow_ms / 1000.0, t);
    }

    void deliver_input(double t) {
        timed_byte b;
        // Each byte is handled at its own time b.at and not at t, so a late wake-up shifts neither
        // the animated values nor the times of the replies.
        while (queues.take_input(t, b)) {
            std::string reply;
            replayed.clear();
            {
                std::lock_guard lock(mu);
                if (replay) {
                    // Read before feed, which may itself bring the recording to its end.
                    const bool was_over = replay->played_through();
                    replay->feed(b.c, b.at, replayed);
                    // Over before this byte, or over at a command that found
                    // nothing ahead: either way the console has gone on.
                    if (was_over || (replay->played_through() && replayed.empty())) console_went_on = true;
                } else {
                    model.set_time(b.at);
                    reply = model.feed(b.c);
                }
                queues.set_extra(model.faults.slow_char_ms / 1000.0);
            }
            for (char c : reply) queues.send(static_cast<uint8_t>(c), b.at);
            for (const timed_byte& r : replayed) queues.send(r.c, r.at);
        }
        queues.trim_output(max_queued_output);
    }

    void flush_output(double t) {
        // After a full pty nothing more is tried until poll reports room.
        if (!line_usable() || want_pollout) return;
        uint8_t buf[512];
        const size_t n = queues.due_output(t, buf, sizeof buf);
        if (n == 0) return;
        // Counted under the same lock, so a reader that has the bytes also
        // sees them in the counts.
        std::lock_guard lock(mu);
        const ssize_t w = ::write(pty.master, buf, n);
        if (w < 0) {
            if (errno == EAGAIN) want_pollout = true;
            else if (errno != EINTR) master_dead = true;
            return;
        }
        // Only what the pty took is dropped: if 100 bytes were due and 60 were written, 40 stay
        // queued for the next POLLOUT.
        queues.drop_output(static_cast<size_t>(w));
        if (static_cast<size_t>(w) < n) want_pollout = true;
        counts.bytes_out += static_cast<uint64_t>(w);
    }

    // Played once: over when the last reply is out and either the console
    // went on to its next command or it has had the linger time to read it.
    void follow_end(double t) {
        // finished_w is open only for a replay played once, so past this line replay is set.
        if (finished_w < 0 || finished) return;
        {
            std::lock_guard lock(mu);
            if (!replay->played_through()) return;
        }
        if (queues.output_size() > 0) return;
        // Set on the first pass with all output gone; later passes keep the same deadline.
        if (end_at == never) end_at = t + replay_linger_s;
        if (!console_went_on && t < end_at) return;
        finished = true;
        // The byte is not read back here, so finished_fd() stays readable.
        const char b = 1;
        [[maybe_unused]] ssize_t n = ::write(finished_w, &b, 1);
    }

    void run() {
        // Paced characters leave on timed wake-ups; the default timer slack
        // (50 us) would add to every echo's round trip.
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        // Requests and timed drops come first, so input is handled for the line as it now stands;
        // input comes before output, so a reply already due leaves in the same pass.
        while (!stopping.load()) {
            serve_request();
            const double t = now();
            timed_events(t);
            follow_pace(t);
            deliver_input(t);
            flush_output(t);
            follow_end(t);

            double due = next_timed_event();
            // Once finished, end_at lies in the past and would make every sleep zero.
            if (!finished) due = std::min(due, end_at);
            due = std::min(due, queues.next_input());
            // Output that cannot be written now is left out, or its past due time would keep the
            // loop spinning.
            if (!want_pollout && line_usable()) due = std::min(due, queues.next_output());

            pollfd fds[2] = {{wake_r, POLLIN, 0}, {pty.master, short(POLLIN | (want_pollout ? POLLOUT : 0)), 0}};
            // A dead master would report its hang-up at once on every poll, so only the wake pipe
            // is watched then.
            const nfds_t count = line_usable() ? 2 : 1;
            timespec ts{};
            timespec* timeout = nullptr;
            if (due != never) {
                // The extra microsecond keeps the sleep from ending just short of the due time. A
                // wait of 2.5 s becomes 2 s and about 500001000 ns; one past an hour is cut to
                // 3600 s and worked out again on the next pass.
                const double wait = std::min(longest_sleep_s, std::max(0.0, due - now()) + 1e-6);
                ts.tv_sec = static_cast<time_t>(wait);
                ts.tv_nsec = static_cast<long>((wait - static_cast<double>(ts.tv_sec)) * 1e9);
                timeout = &ts;
            }
            if (::ppoll(fds, count, timeout, nullptr) < 0) continue;

            if (fds[0].revents & POLLIN) {
                char drain[64];
                // Empties the pipe, so several wake-ups cost one pass; the read end is
                // non-blocking, which ends this loop.
                while (::read(wake_r, drain, sizeof drain) > 0) {
                }
            }
            if (count == 2) {
                const short ev = fds[1].revents;
                if (ev & POLLOUT) want_pollout = false;
                // Input is read before a hang-up is acted on, so bytes that arrived with it are
                // not lost.
                if (ev & POLLIN) read_master(now());
                else if (ev & (POLLHUP | POLLERR | POLLNVAL)) master_dead = true;
            }
        }
    }

    // --- requests from other threads ---

    bool ask(request r, std::string& error) {
        std::unique_lock lock(mu);
        served_cv.wait(lock, [&] { return pending == request::none; });
        pending = r;
        const uint64_t ticket = ++asked;
        lock.unlock();
        wake();
        lock.lock();
        served_cv.wait(lock, [&] { return served >= ticket; });
        error = request_error;
        return request_ok;
    }
};

pty_host::pty_host(std::unique_ptr<impl> p) : impl_(std::move(p)) {}

// Reads everything before a device exists, and fills `out` only when all of it was good.
bool load_host_inputs(const host_options& options, host_inputs& out, std::string& error) {
    host_inputs in;
    if (!options.values_file.empty() && !read_value_file(options.values_file, in.values, error)) return false;
    // These follow the file's values and are pinned in that order, so a setting for the same
    // location wins: 0104=00ff in the file and 0104=0001 here reads 0001.
    for (const std::string& s : options.settings) {
        value_setting v;
        std::string why;
        if (!parse_value_setting(s, v, why)) {
            error = "bad setting: " + why;
            return false;
        }
        in.values.push_back(v);
    }
    if (!options.replay_file.empty()) {
        if (!in.values.empty()) {
            error = "a replay answers as its trace did; values cannot be pinned";
            return false;
        }
        // Each exchange goes into the compact recording as it is read.
        const auto take = [&](trace_entry& e) {
            // Entries of other kinds in the trace are passed over.
            if (const auto* r = std::get_if<exchange_record>(&e)) in.recording.add(*r);
        };
        if (!read_trace_file(options.replay_file, take, error)) return false;
        in.recording.shrink_to_fit();
        if (in.recording.empty()) {
            error = "trace " + options.replay_file + " holds no exchange to replay";
            return false;
        }
    }
    out = std::move(in);
    return true;
}

std::unique_ptr<pty_host> pty_host::start(const host_options& options, std::string& error) {
    host_inputs inputs;
    if (!load_host_inputs(options, inputs, error)) return nullptr;
    return start(options, std::move(inputs), error);
}

std::unique_ptr<pty_host> pty_host::start(const host_options& options, host_inputs inputs, std::string& error) {
    auto p = std::make_unique<impl>(options);
    for (const value_setting& v : inputs.values) p->model.pin(v);
    if (!options.replay_file.empty())
        p->replay = std::make_unique<replay_model>(std::move(inputs.recording), options.replay_speed, !options.replay_once);

    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    p->wake_r = pipe_fds[0];
    p->wake_w = pipe_fds[1];
    // Non-blocking at both ends: wake() must not stall on a full pipe, nor the thread on an empty
    // one.
    for (int fd : pipe_fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    if (p->replay && options.replay_once) {
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
            error = std::string("cannot make a pipe: ") + std::strerror(errno);
            // Closed by hand, since impl has no destructor that would do it.
            for (int fd : {p->wake_r, p->wake_w}) ::close(fd);
            return nullptr;
        }
        p->finished_r = pipe_fds[0];
        p->finished_w = pipe_fds[1];
    }
    // pty_host owns the pipes from here, so every failure below cleans up.
    std::unique_ptr<pty_host> host(new pty_host(std::move(p)));
    // Done on the caller's thread, so an error can be returned and slave_path() is valid as soon
    // as start() succeeds.
    if (!host->impl_->come_back(0.0, error)) return nullptr;
    // Takes the impl and not the host; the destructor joins the thread before the impl is freed.
    host->impl_->thread = std::thread([h = host->impl_.get()] { h->run(); });
    return host;
}

pty_host::~pty_host() {
    impl& p = *impl_;
    if (p.thread.joinable()) {
        // Set before the wake-up, so the loop finds it when it leaves poll. After the join the
        // thread's own members may be touched here.
        p.stopping.store(true);
        p.wake();
        p.thread.join();
    }
    // With no device open, as after a failed start, the link is left alone.
    if (!p.options.link_path.empty() && p.pty.master >= 0) remove_link(p.options.link_path);
    close_pty(p.pty);
    for (int fd : {p.wake_r, p.wake_w, p.finished_r, p.finished_w})
        if (fd >= 0) ::close(fd);
}

std::string pty_host::slave_path() const {
    std::lock_guard lock(impl_->mu);
    return impl_->slave;
}

bool pty_host::connected() const {
    std::lock_guard lock(impl_->mu);
    return impl_->up;
}

// Returns once the line is down. The error is dropped because going away reports none.
void pty_host::disconnect() {
    std::string ignored;
    impl_->ask(impl::request::disconnect, ignored);
}

bool pty_host::reconnect(std::string& error) { return impl_->ask(impl::request::reconnect, error); }

void pty_host::set_faults(const fault_switches& faults) {
    {
        std::lock_guard lock(impl_->mu);
        impl_->model.faults = faults;
    }
    // Without it a new character delay would wait until the loop next woke for another reason.
    impl_->wake();
}

fault_switches pty_host::faults() const {
    std::lock_guard lock(impl_->mu);
    return impl_->model.faults;
}

bool pty_host::apply_setting(std::string_view setting, std::string& error) {
    value_setting v;
    if (!parse_value_setting(setting, v, error)) return false;
    std::lock_guard lock(impl_->mu);
    if (impl_->replay) {
        error = "a replay answers as its trace did; values cannot be pinned";
        return false;
    }
    // Needs no wake-up: the pin is seen by the next command that reads it.
    impl_->model.pin(v);
    return true;
}

size_t pty_host::recorded_exchanges() const {
    std::lock_guard lock(impl_->mu);
    return impl_->replay ? impl_->replay->size() : 0;
}

// -1 unless a replay is played once; poll skips a negative descriptor. It is set before the thread
// starts and does not change after, so no lock is needed.
int pty_host::finished_fd() const { return impl_->finished_r; }

host_stats pty_host::stats() const {
    std::lock_guard lock(impl_->mu);
    host_stats s = impl_->counts;
    // The count comes from whichever of the two answers the console.
    s.exchanges = impl_->replay ? impl_->replay->exchanges() : impl_->model.exchanges();
    return s;
}

}  // namespace dorvan
