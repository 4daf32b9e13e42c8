#include "records/csv.h"

namespace dorvan {
namespace {

// LF or CR LF at i.
bool line_end_at(std::string_view text, std::size_t i) {
    return text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
}

}  // namespace

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string csv_record(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out.push_back(',');
        out += csv_field(fields[i]);
    }
    out += "\r\n";
    return out;
}

bool parse_csv(std::string_view text, std::vector<std::vector<std::string>>& records, std::string& error) {
    records.clear();
    std::vector<std::string> record;
    std::string field;
    std::size_t line = 1;
    std::size_t i = 0;
    const auto end_record = [&] {
        record.push_back(std::move(field));
        field.clear();
        records.push_back(std::move(record));
        record.clear();
        ++line;
    };
    while (i < text.size()) {
        // One field, quoted or not, then a comma, a line end or the end.
        if (text[i] == '"') {
            const std::size_t opened = line;
            ++i;
            for (;;) {
                if (i >= text.size()) {
                    error = "line " + std::to_string(opened) + ": a quoted field is never closed";
                    return false;
                }
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (text[i] == '\n') ++line;
                field.push_back(text[i++]);
            }
            if (i < text.size() && text[i] != ',' && !line_end_at(text, i)) {
                error = "line " + std::to_string(line) + ": text after a closing quote";
                return false;
            }
        } else {
            while (i < text.size() && text[i] != ',' && !line_end_at(text, i)) field.push_back(text[i++]);
        }
        if (i >= text.size()) {
            end_record();
            break;
        }
        if (text[i] == ',') {
            record.push_back(std::move(field));
            field.clear();
            ++i;
            if (i >= text.size()) end_record();  // a trailing comma: one more, empty field
            continue;
        }
        i += text[i] == '\r' ? 2 : 1;
        end_record();
    }
    return true;
}

}  // namespace dorvan
