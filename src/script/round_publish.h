#pragma once
// The rounds of `dorvan read` published to a broker (--publish): a result
// sink in front of the output that passes every result on and, when the
// last item of a round has been read, offers the round as one message
// (publish/sweep_message.h). A round cut short by a stop is not published.
// The publisher's reports go to `reports` (standard error), one line each,
// as results come.
#include <cstdio>
#include <string>
#include <vector>

#include "publish/sweep_message.h"
#include "publish/sweep_publisher.h"
#include "script/read_round.h"

namespace dorvan {

class round_publish final : public result_sink {
public:
    // `screen` null unless the items are those of one screen file.
    round_publish(result_sink& out, sweep_publisher& publisher, std::size_t items_per_round,
                  const std::string* screen, std::FILE* reports, bool judged = false)
        : out_(out), publisher_(publisher), per_round_(items_per_round), screen_(screen), reports_(reports),
          judged_(judged) {}

    bool put(const read_result& result) override;
    void show_reports();

private:
    result_sink& out_;
    sweep_publisher& publisher_;
    std::size_t per_round_;
    const std::string* screen_;
    std::FILE* reports_;
    bool judged_;  // limits are in use: every item gets its `limit`
    std::vector<sweep_entry> round_;
};

}  // namespace dorvan
