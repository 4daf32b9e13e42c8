/*
 * Runs a sweep_publisher against a scripted broker link and checks what it sends, counts and
 * reports. A test builds the publisher with make(), starts it, offers numbered sweeps and queues
 * steps; the publisher's thread meets each step in run() and gets the answers through the handler.
 * Both threads share the fake's state under its mutex. As the threads run freely, tests wait with
 * eventually() for an effect before they queue a step that depends on it.
 */
#include "publish/sweep_publisher.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace dorvan {
namespace {

using namespace std::chrono_literals;

// A broker link the test steers: connect() answers from a script, run()
// carries out the steps the test queues (waiting for one at most its
// time-out), publish() records.
class fake_client final : public mqtt_client {
public:
    // One record for each publish() that succeeded. The thread id shows which thread handed the
    // message over.
    struct sent {
        std::string topic, payload;
        bool retain;
        int mid;
        std::thread::id thread;
    };
    // One call of run() carries out at most one step. The steps that return false from run() end
    // the link, so the publisher has to connect again before a following accept makes sense.
    enum class step { accept, refuse, ack_all, refuse_all, drop, message_in };

    void set_handler(handler* h) override { handler_ = h; }
    bool connect(std::string& error) override {
        std::lock_guard lock(mu_);
        // Failed tries are counted and timed too, so tests can measure the waits between them.
        ++connects_;
        connect_times_.push_back(std::chrono::steady_clock::now());
        if (unreachable_) {
            error = "Connection refused";
            return false;
        }
        return true;
    }
    // Returns true with nothing done when the time-out passes or wake() is called, and false once
    // the link has ended.
    bool run(int timeout_ms, std::string& error) override {
        std::unique_lock lock(mu_);
        // After disconnect() the link ends at once, without waiting for a step. The count lets a
        // test prove that the publisher ran the link once more after leaving.
        if (disconnected_) {
            ++runs_after_disconnect_;
            error = "No connection";
            return false;
        }
        // The predicate is checked before waiting, so a step or a wake that came between two runs
        // is not lost; it also guards against spurious wake-ups.
        cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !steps_.empty() || woken_; });
        // Cleared under the lock, so one wake ends one wait and the next run blocks again.
        woken_ = false;
        if (steps_.empty()) return true;
        const step s = steps_.front();
        steps_.pop_front();
        std::vector<int> acks;
        // Takes the whole list while the lock is held. A message published from within a callback
        // gets into the fresh, empty list and waits for the next ack_all or refuse_all.
        if (s == step::ack_all || s == step::refuse_all) acks = std::exchange(unacked_, {});
        // The handler must be called without the lock: it may call publish(), which locks the same
        // non-recursive mutex, and would deadlock. dropped_unacked() locks it again as well.
        lock.unlock();
        switch (s) {
        case step::accept: handler_->on_connack(0, ""); return true;
        case step::refuse:
            handler_->on_connack(5, "not authorised");
            error = "The connection was refused.";
            return false;
        case step::ack_all:
            for (int mid : acks) handler_->on_published(mid, "");
            return true;
        case step::refuse_all:
            for (int mid : acks) handler_->on_published(mid, "not authorised");
            return true;
        case step::drop:
            // Forget the open messages before run() reports the loss, so that an ack_all on the
            // next link cannot acknowledge something sent on this one.
            dropped_unacked();
            error = "The connection was lost.";
            return false;
        case step::message_in:
            dropped_unacked();
            // The handler hears of the message first, and then run() fails with the reason. The
            // publisher's report quotes that reason.
            handler_->on_unexpected_message();
            error = "the broker sent a message";
            return false;
        }
        return true;
    }
    bool publish(const std::string& topic, const std::string& payload, bool retain, int& mid,
                 std::string& error) override {
        std::lock_guard lock(mu_);
        // The limit holds for the sweep topic alone. "online" and "offline" on "rig/status" pass
        // even when a test sets a limit of a few bytes.
        if (topic == "rig" && payload.size() > max_payload_) {
            error = "the sweep is larger than the broker takes";
            return false;
        }
        // Ids start at 1 and go on across reconnects, so an id is never used twice in a test. A
        // message that is too large uses up none.
        mid = ++next_mid_;
        sent_.push_back({topic, payload, retain, mid, std::this_thread::get_id()});
        unacked_.push_back(mid);
        return true;
    }
    void disconnect() override {
        std::lock_guard lock(mu_);
        disconnected_ = true;
    }

    // Ends a wait in run() early, or the next one if none is under way.
    void wake() override {
        std::lock_guard lock(mu_);
        woken_ = true;
        cv_.notify_all();
    }
    void set_max_payload(std::size_t n) {
        std::lock_guard lock(mu_);
        max_payload_ = n;
    }

    void queue(step s) {
        std::lock_guard lock(mu_);
        steps_.push_back(s);
        cv_.notify_all();
    }
    void set_unreachable(bool u) {
        std::lock_guard lock(mu_);
        unreachable_ = u;
    }
    // Returns a copy in sending order, so the caller can read it while the publisher's thread goes
    // on sending.
    std::vector<sent> sent_on(const std::string& topic) {
        std::lock_guard lock(mu_);
        std::vector<sent> out;
        for (const sent& s : sent_)
            if (s.topic == topic) out.push_back(s);
        return out;
    }
    std::vector<std::chrono::steady_clock::time_point> connect_times() {
        std::lock_guard lock(mu_);
        return connect_times_;
    }
    int connects() {
        std::lock_guard lock(mu_);
        return connects_;
    }
    // True as soon as run() has taken the last step, which is before the handler is called for it.
    // A test must still wait for the effect of that step.
    bool steps_done() {
        std::lock_guard lock(mu_);
        return steps_.empty();
    }
    bool disconnected() {
        std::lock_guard lock(mu_);
        return disconnected_;
    }
    int runs_after_disconnect() {
        std::lock_guard lock(mu_);
        return runs_after_disconnect_;
    }

private:
    // Locks mu_ itself, so it must not be called with the lock held.
    void dropped_unacked() {
        std::lock_guard lock(mu_);
        unacked_.clear();
    }
    std::size_t max_payload_ = 1 << 20;
    bool woken_ = false;
    std::mutex mu_;
    std::condition_variable cv_;
    handler* handler_ = nullptr;
    std::deque<step> steps_;
    std::vector<sent> sent_;
    std::vector<int> unacked_;
    // Raised before use, so the first message has id 1.
    int next_mid_ = 0;
    int connects_ = 0;
    std::vector<std::chrono::steady_clock::time_point> connect_times_;
    bool unreachable_ = false;
    bool disconnected_ = false;
    int runs_after_disconnect_ = 0;
};

// A sweep of no items, told apart by its number.
sweep numbered(uint64_t seq) {
    sweep s;
    s.seq = seq;
    s.names = std::make_shared<sweep_names>();
    return s;
}

uint64_t seq_of(const std::string& payload) { return nlohmann::json::parse(payload)["seq"].get<uint64_t>(); }

// Polls about every millisecond for up to 10 seconds. The condition is tested before the deadline,
// so one that already holds succeeds at once. It may have side effects, as in reports_until(),
// because it is not called again after it returned true.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Retry waits of 1 to 4 ms and runs of 20 ms keep the tests short. A test that checks one limit
// changes just that one and leaves the rest.
publisher_limits quick(std::size_t queue = 8, std::size_t in_flight = 3) {
    publisher_limits l;
    l.queue_limit = queue;
    l.max_in_flight = in_flight;
    l.first_retry = 1ms;
    l.max_retry = 4ms;
    l.run_timeout_ms = 20;
    return l;
}

class SweepPublisher : public ::testing::Test {
protected:
    // The fake is made here but owned by nobody until make() wraps it in a unique_ptr, so each
    // test must call make() exactly once.
    SweepPublisher() : client(new fake_client) {}
    void make(publisher_limits l) {
        pub = std::make_unique<sweep_publisher>(std::unique_ptr<mqtt_client>(client), "rig", l);
    }
    // take_reports() hands over what has gathered and leaves nothing, so the pieces of several
    // polls are joined here. On a time-out the shorter list is returned and the caller's
    // comparison fails; more than n may come back if several arrive together.
    std::vector<std::string> reports_until(std::size_t n) {
        std::vector<std::string> all;
        eventually([&] {
            for (std::string& r : pub->take_reports()) all.push_back(std::move(r));
            return all.size() >= n;
        });
        return all;
    }
    // Valid only as long as pub lives.
    fake_client* client;  // owned by the publisher
    std::unique_ptr<sweep_publisher> pub;
};

TEST(RetryWait, DoublesFromHalfASecondUpToTenSeconds) {
    const publisher_limits limits;
    std::vector<long> waits = {static_cast<long>(limits.first_retry.count())};
    // Each wait is fed back in to get the next. 8000 would double to 16000, which is cut to 10000
    // and then stays there.
    for (int i = 0; i < 7; ++i) waits.push_back(next_retry_wait(std::chrono::milliseconds(waits.back()), limits).count());
    EXPECT_EQ(waits, (std::vector<long>{500, 1000, 2000, 4000, 8000, 10000, 10000, 10000}));
}

// Repeats of the same failure are silent: three or more failed connects give one report, and so do
// two refused logins in a row. Connecting and losing the link are told each time, since each is a
// change.
TEST_F(SweepPublisher, EachChangeOfStateIsReportedOnce) {
    make(quick());
    client->set_unreachable(true);
    pub->start();
    // Waiting for the third try gives a repeated report the chance to show up in the comparison
    // that follows.
    ASSERT_TRUE(eventually([&] { return client->connects() >= 3; }));
    EXPECT_EQ(reports_until(1), std::vector<std::string>{"MQTT: cannot reach the broker: Connection refused"});

    client->set_unreachable(false);
    client->queue(fake_client::step::refuse);
    client->queue(fake_client::step::refuse);
    client->queue(fake_client::step::accept);
    client->queue(fake_client::step::drop);
    client->queue(fake_client::step::accept);
    // All five steps are taken here, but the last report may still be on its way; reports_until()
    // waits for it.
    ASSERT_TRUE(eventually([&] { return client->steps_done(); }));
    EXPECT_EQ(reports_until(4), (std::vector<std::string>{"MQTT: the broker refused the login: not authorised",
                                                          "MQTT: connected to the broker",
                                                          "MQTT: connection to the broker lost",
                                                          "MQTT: connected to the broker"}));
    // Longer than the 20 ms of one run, so a late or repeated report would have come by now.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(pub->has_reports());
    // "online", retained, at each accepted connection.
    const auto status = client->sent_on("rig/status");
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].payload, "online");
    EXPECT_TRUE(status[0].retain);
}

// Seven sweeps into a queue of 4 push out 1, 2 and 3 and leave 4 to 7. With 2 allowed in flight, 4
// and 5 go first, and 6 and 7 follow once those are acknowledged.
TEST_F(SweepPublisher, AFullQueueDropsTheOldestAndCountsThem) {
    make(quick(4, 2));
    pub->start();
    for (int i = 1; i <= 7; ++i) pub->offer(numbered(i));
    // Read without waiting: no login has been accepted, so nothing can have left the queue, and
    // offer() must have counted the drops by the time it returns.
    EXPECT_EQ(pub->dropped(), 3u);
    EXPECT_TRUE(client->sent_on("rig").empty());  // nothing before the broker accepts

    client->queue(fake_client::step::accept);
    ASSERT_TRUE(eventually([&] { return client->sent_on("rig").size() == 2; }));
    // Gives the publisher time for at least one more run in which it could wrongly send a third
    // sweep.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(client->sent_on("rig").size(), 2u) << "no more than 2 unacknowledged";
    client->queue(fake_client::step::ack_all);
    ASSERT_TRUE(eventually([&] { return client->sent_on("rig").size() == 4; }));
    std::vector<uint64_t> seqs;
    for (const auto& s : client->sent_on("rig")) {
        seqs.push_back(seq_of(s.payload));
        EXPECT_FALSE(s.retain);
    }
    EXPECT_EQ(seqs, (std::vector<uint64_t>{4, 5, 6, 7}));
    // The drops from before the login are told together with the connection, not in a report of
    // their own.
    EXPECT_EQ(reports_until(1), std::vector<std::string>{"MQTT: connected to the broker (3 sweeps dropped)"});
    // Acknowledges 6 and 7. A sweep counts as published when the broker confirms it, not when it
    // is sent.
    client->queue(fake_client::step::ack_all);
    ASSERT_TRUE(eventually([&] { return pub->published() == 4; }));
}

// stop() sends a retained "offline", waits for its acknowledgement, then disconnects.
TEST_F(SweepPublisher, StopSaysOfflineAndLeavesCleanly) {
    make(quick());
    pub->start();
    client->queue(fake_client::step::accept);
    ASSERT_TRUE(eventually([&] { return client->sent_on("rig/status").size() == 1; }));
    // The acknowledgement comes while stop() waits for it.
    std::thread acker([&] {
        // stop() blocks the test's thread, so the acknowledgement has to come from another. It is
        // queued only after the second status message is out: an earlier ack_all would cover
        // "online" alone and leave stop() waiting for "offline".
        eventually([&] { return client->sent_on("rig/status").size() == 2; });
        client->queue(fake_client::step::ack_all);
    });
    pub->stop(5s);
    acker.join();
    const auto status = client->sent_on("rig/status");
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[1].payload, "offline");
    EXPECT_TRUE(status[1].retain);
    EXPECT_TRUE(client->disconnected());
    // The link is run until the client has left, so its DISCONNECT goes out.
    EXPECT_EQ(client->runs_after_disconnect(), 1);
}

// stop() is called while the login may still be unanswered. Within its grace the publisher has to
// take the accept, send "online", the queued sweep and "offline", and see them acknowledged.
TEST_F(SweepPublisher, StopGivesALinkBeingSetUpTheGraceToDeliver) {
    make(quick());
    pub->start();
    pub->offer(numbered(1));
    std::thread broker([&] {
        // The accept is held back until a connect was tried, so the publisher really is in the
        // middle of setting up the link.
        eventually([&] { return client->connects() >= 1; });
        client->queue(fake_client::step::accept);
        eventually([&] { return client->sent_on("rig/status").size() == 2; });
        // By now all three messages are sent, so this one step acknowledges the sweep as well as
        // both status messages.
        client->queue(fake_client::step::ack_all);
    });
    pub->stop(5s);
    broker.join();
    ASSERT_EQ(client->sent_on("rig").size(), 1u);
    EXPECT_EQ(seq_of(client->sent_on("rig")[0].payload), 1u);
    const auto status = client->sent_on("rig/status");
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].payload, "online");
    EXPECT_EQ(status[1].payload, "offline");
    EXPECT_EQ(pub->published(), 1u);
}

// With the broker out of reach there is nothing to wait for, even with a sweep still in the queue,
// so stop() must not use up its grace.
TEST_F(SweepPublisher, StopWithoutABrokerEndsAtOnce) {
    make(quick());
    client->set_unreachable(true);
    pub->start();
    ASSERT_TRUE(eventually([&] { return client->connects() >= 1; }));
    pub->offer(numbered(1));
    const auto before = std::chrono::steady_clock::now();
    pub->stop(5s);
    // Below the 5 s grace, so waiting it out would fail the test, yet wide enough for a slow
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 4s);  // a bound, not a timing measure
    // Without an accepted login neither "online" nor "offline" is sent.
    EXPECT_TRUE(client->sent_on("rig/status").empty());
}

// The numbers in the order they were sent. A sweep sent again appears twice, which tells a repeat
// from a loss.
std::vector<uint64_t> seqs_sent(fake_client& client) {
    std::vector<uint64_t> out;
    for (const auto& s : client.sent_on("rig")) out.push_back(seq_of(s.payload));
    return out;
}

// The polling side only hands values over: every message is built and
// handed to the client on the publisher's own thread.
TEST_F(SweepPublisher, NothingIsBuiltOrSentOnTheOfferingThread) {
    make(quick());
    pub->start();
    client->queue(fake_client::step::accept);
    // "online" on the status topic shows that the login is through, so the sweeps offered next are
    // sent without a reconnect in between.
    ASSERT_TRUE(eventually([&] { return client->sent_on("rig/status").size() == 1; }));
    for (int i = 1; i <= 3; ++i) pub->offer(numbered(i));
    ASSERT_TRUE(eventually([&] { return client->sent_on("rig").size() == 3; }));
    for (const auto& s : client->sent_on("rig")) EXPECT_NE(s.thread, std::this_thread::get_id());
}

// Sent again once after a loss; lost a second time, dropped and counted,
// never sent again and again.
TEST_F(SweepPublisher, ASweepInFlightWhenTheLinkEndsTwiceIsDroppedAndCounted) {
    make(quick());
    pub->start();
    client->queue(fake_client::step::accept);
    ASSERT_TRUE(eventually([&] { return client->sent_on("rig/status").size() == 1; }));
    pub->offer(numbered(1));
    ASSERT_TRUE(eventually([&] { return client->sent_on("rig").size() == 1; }));
    // Sweep 1 is in flight and unacknowledged here, so this is its first loss; the accept lets it
    // be sent a second time.
    client->queue(fake_client::step::drop);
    client->queue(fake_client::step::accept);
    ASSERT_TRUE(eventually([&] { return client->sent_on("rig").size() == 2; }));
    client->queue(fake_client::step::drop);
    client->queue(fake_client::step::accept);
    // The third "online" proves that the third link is up. Sweep 2 is offered only then, so a
    // third sending of sweep 1 would come before it and show in the list.
    ASSERT_TRUE(eventually([&] { return client->sent_on("rig/status").size() == 3; }));
    pub->offer(numbered(2));
    ASSERT_TRUE(eventually([&] { return client->sent_on("rig").size() == 3; }));
    EXPECT_EQ(seqs_sent(*client), (std::vector<uint64_t>{1, 1, 2}));
    EXPECT_EQ(pub->dropped(), 1u);
    // The message of sweep 2 carries the number of sweeps dropped before it, so a subscriber can
    // see the gap.
    EXPECT_EQ(nlohmann::json::parse(client->sent_on("rig").back().payload)["dropped"], 1);
    client->queue(fake_client::step::ack_all);
    ASSERT_TRUE(eventually([&] { return pub->published() == 1; }));
    pub->stop(10ms);
    // Sweep 1, dropped after its second loss, still counts as undelivered at the end; the
    // acknowledged sweep 2 does not.
    EXPECT_EQ(pub->undelivered(), 1u);
}

// A refusal is reported once, stays readable through fault() while it lasts, and is cleared by the
// next sweep the broker takes.
TEST_F(SweepPublisher, ARefusedPublishIsToldKeptInViewAndDropped) {
    make(quick());
    pub->start();
    client->queue(fake_client::step::accept);
    ASSERT_TRUE(eventually([&] { return client->sent_on("rig/status").size() == 1; }));
    pub->offer(numbered(1));
    pub->offer(numbered(2));
    ASSERT_TRUE(eventually([&] { return client->sent_on("rig").size() == 2; }));
    // Refuses everything still open, which is "online" as well as the two sweeps. Only the sweeps
    // may count as dropped, so the expected count is 2 and not 3.
    client->queue(fake_client::step::refuse_all);
    const std::string denial = "MQTT: the broker refused to publish on rig: not authorised";
    EXPECT_EQ(reports_until(2), (std::vector<std::string>{"MQTT: connected to the broker", denial}));
    EXPECT_EQ(pub->fault(), denial);
    // The denial is told at the first refusal; the second is counted after it.
    ASSERT_TRUE(eventually([&] { return pub->dropped() >= 2u; }));
    EXPECT_EQ(pub->dropped(), 2u);
    // Taken again: the fault is over.
    pub->offer(numbered(3));
    ASSERT_TRUE(eventually([&] { return client->sent_on("rig").size() == 3; }));
    client->queue(fake_client::step::ack_all);
    ASSERT_TRUE(eventually([&] { return pub->published() == 1; }));
    EXPECT_EQ(pub->fault(), "");
}

// publish() fails for each of the three sweeps. Each is counted and none is tried again, but the
// reason is told a single time.
TEST_F(SweepPublisher, ASweepLargerThanTheBrokerTakesIsDroppedOnceAndToldOnce) {
    make(quick());
    // Shorter than the JSON of even an empty sweep, so no sweep passes.
    client->set_max_payload(10);
    pub->start();
    client->queue(fake_client::step::accept);
    ASSERT_TRUE(eventually([&] { return client->sent_on("rig/status").size() == 1; }));
    for (int i = 1; i <= 3; ++i) pub->offer(numbered(i));
    ASSERT_TRUE(eventually([&] { return pub->dropped() == 3; }));
    EXPECT_EQ(reports_until(2), (std::vector<std::string>{"MQTT: connected to the broker",
                                                          "MQTT: a sweep was dropped: the sweep is larger than the "
                                                          "broker takes"}));
    EXPECT_EQ(client->connects(), 1) << "the link is kept";
}

// A link on which the broker sends a message is given up and set up anew. The report gives the
// reason from run() and not the usual text for a lost connection.
TEST_F(SweepPublisher, AMessageFromTheBrokerIsAProtocolFaultThatDropsTheLink) {
    make(quick());
    pub->start();
    client->queue(fake_client::step::accept);
    client->queue(fake_client::step::message_in);
    client->queue(fake_client::step::accept);
    // Waiting for the third report, the new connection, makes sure that the second accept has been
    // handled.
    const auto reports = reports_until(3);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1], "MQTT: protocol fault, link dropped: the broker sent a message");
    EXPECT_EQ(reports[2], "MQTT: connected to the broker");
    EXPECT_GE(client->connects(), 2);
}

// A broker that accepts the login and closes at once is not reconnected
// twice a second forever: the wait grows until a link stays up.
TEST_F(SweepPublisher, TheBackOffGrowsWhileLinksEndSoonAfterTheLogin) {
    publisher_limits l = quick();
    l.first_retry = 20ms;
    l.max_retry = 160ms;
    // No link in the test lasts an hour, so none counts as stable and the wait is never set back
    // to first_retry.
    l.stable_link = 1h;
    make(l);
    pub->start();
    // Five logins that each end at once, then a sixth connect with no step left. That gives the
    // five waits checked below.
    for (int i = 0; i < 5; ++i) {
        client->queue(fake_client::step::accept);
        client->queue(fake_client::step::drop);
    }
    ASSERT_TRUE(eventually([&] { return client->connects() >= 6; }));
    const auto t = client->connect_times();
    // Waits are at least as long as asked: 20, 40, 80, 160, 160 ms.
    EXPECT_GE(t[5] - t[4], 150ms);
    EXPECT_GE(t[4] - t[3], 150ms);
    EXPECT_GE(t[3] - t[2], 75ms);
}

TEST_F(SweepPublisher, NoAnswerToTheLoginIsAFailedTryThatSaysSo) {
    publisher_limits l = quick();
    // The report gives whole seconds, rounded up: 30 ms reads as "within 1 s", and the 1500 ms of
    // a later test as "within 2 s".
    l.connack_timeout = 30ms;
    make(l);
    pub->start();
    EXPECT_EQ(reports_until(1),
              std::vector<std::string>{"MQTT: cannot reach the broker: no answer from the broker within 1 s"});
    EXPECT_EQ(pub->fault(), "MQTT: cannot reach the broker: no answer from the broker within 1 s");
    ASSERT_TRUE(eventually([&] { return client->connects() >= 2; }));
}

// However short the run, a broker that never answered is told at the end.
TEST_F(SweepPublisher, ABrokerThatNeverAnsweredIsToldAtTheEnd) {
    make(quick());
    pub->start();
    pub->offer(numbered(1));
    // No accept was queued, so connect() succeeds but the login stays unanswered until the grace
    // is over. The time in the report is this grace and not the time-out for the login.
    pub->stop(1500ms);
    EXPECT_EQ(pub->take_reports(),
              std::vector<std::string>{"MQTT: cannot reach the broker: no answer from the broker within 2 s"});
    EXPECT_EQ(pub->undelivered(), 1u);
}

// After a loss the reason of the next failed try is told, once.
TEST_F(SweepPublisher, TheFirstFailedTryAfterALossIsTold) {
    make(quick());
    pub->start();
    client->queue(fake_client::step::accept);
    ASSERT_TRUE(eventually([&] { return client->steps_done(); }));
    // Set before the drop is queued. The other way round, the publisher could connect again before
    // the flag is up, and the refused try would not be the first after the loss.
    client->set_unreachable(true);
    client->queue(fake_client::step::drop);
    EXPECT_EQ(reports_until(3), (std::vector<std::string>{"MQTT: connected to the broker",
                                                          "MQTT: connection to the broker lost",
                                                          "MQTT: cannot reach the broker: Connection refused"}));
    // Several more tries fail for the same reason; none may add a report, while fault() goes on
    // showing it.
    ASSERT_TRUE(eventually([&] { return client->connects() >= 5; }));
    EXPECT_FALSE(pub->has_reports());
    EXPECT_EQ(pub->fault(), "MQTT: cannot reach the broker: Connection refused");
}

// Sweep 1 goes out at once and opens an interval of an hour. Sweeps 2 to 5 fall into it, each
// replacing the one held before, so 5 is left and is sent by stop().
TEST_F(SweepPublisher, WithAnIntervalTheLatestSweepOfEachIsPublished) {
    publisher_limits l = quick();
    l.every = 1h;
    make(l);
    pub->start();
    client->queue(fake_client::step::accept);
    for (int i = 1; i <= 5; ++i) pub->offer(numbered(i));
    ASSERT_TRUE(eventually([&] { return client->sent_on("rig").size() == 1; }));
    // At the end, the one held back goes too.
    std::thread acker([&] {
        eventually([&] { return client->sent_on("rig/status").size() == 2; });
        client->queue(fake_client::step::ack_all);
    });
    pub->stop(5s);
    acker.join();
    EXPECT_EQ(seqs_sent(*client), (std::vector<uint64_t>{1, 5}));
    // The replaced sweeps 2, 3 and 4 do not count as undelivered, since leaving them out is what
    // the interval asks for.
    EXPECT_EQ(pub->undelivered(), 0u);
}

}  // namespace
}  // namespace dorvan
