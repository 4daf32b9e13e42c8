#pragma once
// CSV as RFC 4180 writes it: fields separated by commas, records ended by
// CR LF; a field holding a comma, a double quote, CR or LF is enclosed in
// double quotes with each double quote doubled.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dorvan {

std::string csv_field(std::string_view text);

// The fields joined into one record, CR LF included.
std::string csv_record(const std::vector<std::string>& fields);

// Reads text one record at a time, so that a reader keeps only the fields it
// needs of the record in hand. Records may end in CR LF or LF; the last may
// lack its line end. A record is read only up to a bound on its fields, so
// that no record, however long, costs more than the fields kept.
class csv_scanner {
public:
    explicit csv_scanner(std::string_view text) : text_(text) {}

    enum class result { record, end, malformed };

    struct record_shape {
        std::size_t count = 0;  // fields read, at most `limit`
        bool stopped = false;   // the record has more fields than `limit`: the rest was not read
        std::size_t filled = 0;  // of the fields read, those not empty
    };

    // The next record: its first `keep` fields into fields[0..min(count,
    // keep)) (strings reused from record to record). Malformed: a quote that
    // is never closed or text after a closing quote, with the reason and its
    // line in error. After a stopped record the scanner is at no record
    // boundary and is not read further.
    result next(std::vector<std::string>& fields, std::size_t keep, std::size_t limit, record_shape& shape,
                std::string& error);

    // The line the next record starts on, from 1.
    std::size_t line() const { return line_; }

private:
    bool line_end_at(std::size_t i) const;
    // One field from at_; into `out` when given.
    bool field(std::string* out, bool& filled, std::string& error);

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
};

// Splits text into records of fields. False with a reason (and its line) in
// error for a quote that is never closed or text after a closing quote.
bool parse_csv(std::string_view text, std::vector<std::vector<std::string>>& records, std::string& error);

}  // namespace dorvan
