#pragma once
// CSV as RFC 4180 writes it: fields separated by commas, records ended by
// CR LF; a field holding a comma, a double quote, CR or LF is enclosed in
// double quotes with each double quote doubled.
#include <string>
#include <string_view>
#include <vector>

namespace dorvan {

std::string csv_field(std::string_view text);

// The fields joined into one record, CR LF included.
std::string csv_record(const std::vector<std::string>& fields);

// Splits text into records of fields. Records may end in CR LF or LF; the
// last may lack its line end. False with a reason (and its line) in error
// for a quote that is never closed or text after a closing quote.
bool parse_csv(std::string_view text, std::vector<std::vector<std::string>>& records, std::string& error);

}  // namespace dorvan
