#include "records/csv.h"

#include <algorithm>
#include <cstdint>

namespace dorvan {

namespace {

// The field as CSV onto the end of `out`: quoted, its quotes doubled, when
// it holds a comma, a quote or a line break.
void append_csv_field(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out.push_back('"');
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace

std::string csv_field(std::string_view text) {
    std::string out;
    append_csv_field(out, text);
    return out;
}

std::string csv_record(const std::vector<std::string>& fields) {
    std::string out;
    // Each field once onto the line, with no string of its own.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out.push_back(',');
        append_csv_field(out, fields[i]);
    }
    out += "\r\n";
    return out;
}

// LF or CR LF at i.
bool csv_scanner::line_end_at(std::size_t i) const {
    return text_[i] == '\n' || (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n');
}

bool csv_scanner::field(std::string* out, bool& filled, std::string& error) {
    if (out != nullptr) out->clear();
    if (at_ >= text_.size() || text_[at_] != '"') {
        const std::size_t from = at_;
        // To the next comma or line end; a CR alone is part of the field.
        for (;;) {
            at_ = std::min(text_.find_first_of(",\r\n", at_), text_.size());
            if (at_ == text_.size() || line_end_at(at_) || text_[at_] == ',') break;
            ++at_;
        }
        if (out != nullptr) out->assign(text_.data() + from, at_ - from);
        filled = at_ > from;
        return true;
    }
    const std::size_t opened = line_;
    ++at_;
    filled = false;
    for (;;) {
        // The run up to the next quote, at once.
        const std::size_t quote = text_.find('"', at_);
        if (quote == std::string_view::npos) {
            error = "line " + std::to_string(opened) + ": a quoted field is never closed";
            return false;
        }
        for (std::size_t i = at_; i < quote; ++i) line_ += text_[i] == '\n';
        if (out != nullptr) out->append(text_.data() + at_, quote - at_);
        filled = filled || quote > at_;
        at_ = quote + 1;
        if (at_ < text_.size() && text_[at_] == '"') {
            if (out != nullptr) out->push_back('"');
            filled = true;
            ++at_;
            continue;
        }
        break;
    }
    if (at_ < text_.size() && text_[at_] != ',' && !line_end_at(at_)) {
        error = "line " + std::to_string(line_) + ": text after a closing quote";
        return false;
    }
    return true;
}

csv_scanner::result csv_scanner::next(std::vector<std::string>& fields, std::size_t keep, std::size_t limit,
                                      record_shape& shape, std::string& error) {
    shape = {};
    if (at_ >= text_.size()) return result::end;
    for (;;) {
        if (shape.count == limit) {
            shape.stopped = true;
            return result::record;
        }
        std::string* out = nullptr;
        if (shape.count < keep) {
            if (fields.size() <= shape.count) fields.resize(shape.count + 1);
            out = &fields[shape.count];
        }
        bool filled = false;
        if (!field(out, filled, error)) return result::malformed;
        ++shape.count;
        shape.filled += filled ? 1 : 0;
        if (at_ >= text_.size()) break;
        if (text_[at_] == ',') {
            ++at_;  // a trailing comma at the very end: one more, empty field, read next
            continue;
        }
        at_ += text_[at_] == '\r' ? 2 : 1;
        break;
    }
    ++line_;
    return result::record;
}

bool parse_csv(std::string_view text, std::vector<std::vector<std::string>>& records, std::string& error) {
    records.clear();
    csv_scanner scanner(text);
    std::vector<std::string> fields;
    csv_scanner::record_shape shape;
    for (;;) {
        switch (scanner.next(fields, SIZE_MAX, SIZE_MAX, shape, error)) {
        case csv_scanner::result::end: return true;
        case csv_scanner::result::malformed: return false;
        case csv_scanner::result::record:
            records.emplace_back(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(shape.count));
            break;
        }
    }
}

}  // namespace dorvan
