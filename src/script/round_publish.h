#pragma once
// The rounds of `dorvan read` published to a broker (--publish): a result
// sink in front of the output that passes every result on and, when the
// last item of a round has been read, offers the round's values to the
// publisher (publish/sweep_message.h), which builds the message off this
// thread. A round cut short by a stop is not published. The publisher's
// reports go to `reports` (standard error), one line each, as results come;
// finish() stops the publisher and says how many rounds never reached the
// broker.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "publish/sweep_message.h"
#include "publish/sweep_publisher.h"
#include "script/read_round.h"

namespace dorvan {

class round_publish final : public result_sink {
public:
    // `screen` null unless the items are those of one screen file.
    round_publish(result_sink& out, sweep_publisher& publisher, const std::vector<read_item>& items,
                  const std::string* screen, const std::string& bench, std::FILE* reports);

    bool put(const read_result& result) override;
    void show_reports();
    // Stops the publisher within `grace`; the rounds not delivered (0 when
    // all were), said on `reports` when there are any.
    uint64_t finish(std::chrono::milliseconds grace);

private:
    result_sink& out_;
    sweep_publisher& publisher_;
    std::shared_ptr<const sweep_names> names_;
    std::FILE* reports_;
    uint64_t seq_ = 0;
    sweep round_;
};

}  // namespace dorvan
