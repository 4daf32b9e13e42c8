/*
 * Turns the readings and verdicts of a finished verify run into two texts, TAP and JUnit XML, and
 * returns them as strings without writing them anywhere. Both reports walk the same cases and
 * build names, reading summaries and failure messages with the same helpers, so a case is worded
 * alike in both. The helpers return plain text; escaping for TAP, YAML or XML is added where the
 * text enters its format. Both reports dereference the cases pointer at once, so it must be set
 * before either is called.
 */
#include "verify/verify_report.h"

#include <charconv>
#include <cstdio>
#include <utility>

#include "display/display_formats.h"
#include "publish/item_json.h"
#include "script/read_output.h"
#include "text/shown_bytes.h"

namespace dorvan {
namespace {

// The key in brackets is always present, so an item without a label still has a name; a label only
// goes in front of it.
std::string case_name(const verify_case& c) {
    const std::string item = "[" + item_key(c.item->item) + "]";
    const std::string& label = c.item->label;
    return label.empty() ? item : label + " " + item;
}

bool is_bit(const verify_case& c) { return kind_of_format(c.item->item.disp_format) == value_kind::bit; }
// Volts and integers are the kinds summarised as a range from lowest to highest; other kinds are
// listed value by value.
bool is_number(const verify_case& c) {
    const value_kind k = kind_of_format(c.item->item.disp_format);
    return k == value_kind::volts || k == value_kind::integer;
}

// A reading as the rule speaks of it: ON/OFF for bits.
std::string shown_value(const verify_case& c, const reading& r) {
    if (!r.ok) return "not read";
    if (is_bit(c)) return r.value == "1" ? "ON" : "OFF";
    return r.value;
}

// Joins with a comma and a space: 1, 2 and 5 give "1, 2, 5", and an empty list gives an empty
// string.
std::string numbers_list(const std::vector<uint64_t>& sweeps) {
    std::string out;
    for (uint64_t s : sweeps) out += (out.empty() ? "" : ", ") + std::to_string(s);
    return out;
}

// "13.92 to 14.10", "Park, Neut", with "not read in sweeps 2, 3".
std::string readings_summary(const verify_case& c) {
    std::vector<uint64_t> unread;
    // Low and high keep the text as it was read, so "14.10" does not lose its zero, while low_v
    // and high_v hold the parsed numbers used to compare. An empty text means that no number has
    // been taken yet.
    std::string low, high;
    double low_v = 0, high_v = 0;
    std::vector<std::string> seen;
    for (std::size_t k = 0; k < c.readings.size(); ++k) {
        const reading& r = c.readings[k];
        if (!r.ok) {
            // Readings are stored from index 0 but sweeps are counted from 1 in the reports, hence
            // k + 1 here and in the other helpers.
            unread.push_back(k + 1);
            continue;
        }
        const std::string v = shown_value(c, r);
        if (is_number(c)) {
            double d = 0;
            std::from_chars(v.data(), v.data() + v.size(), d);
            // Compared as numbers, because as text "9.8" would sort above "14.1". The comparison
            // is strict, so of two equal numbers the text read first stays.
            if (low.empty() || d < low_v) low = v, low_v = d;
            if (high.empty() || d > high_v) high = v, high_v = d;
        } else {
            bool known = false;
            // A linear search keeps the values in the order first seen: Park, Neut, Park gives
            // "Park, Neut".
            for (const std::string& s : seen) known = known || s == v;
            if (!known) seen.push_back(v);
        }
    }
    std::string out;
    // One value throughout is shown once, not as "13.92 to 13.92". For numbers the list of seen
    // values stays empty, so the loop below adds nothing to the range.
    if (is_number(c) && !low.empty()) out = low == high ? low : low + " to " + high;
    for (const std::string& s : seen) out += (out.empty() ? "" : ", ") + s;
    if (!unread.empty())
        out += std::string(out.empty() ? "" : ", ") + "not read in sweep" + (unread.size() > 1 ? "s " : " ") +
               numbers_list(unread);
    // Reached when the case has no readings at all, since unread sweeps would already have put
    // text into out.
    if (out.empty()) out = "not read";
    return out;
}

std::string rule_text(const verify_case& c) {
    return c.item->rule != nullptr ? "limits " + c.item->rule->text : "no limits";
}

// "high in sweeps 1, 2; not read in sweep 3"
std::string failure_message(const verify_case& c) {
    // A vector of pairs and not a map, so that the groups come out in the order the failures first
    // happened. For high, high, not read the result is "high in sweeps 1, 2; not read in sweep 3".
    std::vector<std::pair<std::string, std::vector<uint64_t>>> groups;
    for (std::size_t k = 0; k < c.readings.size(); ++k) {
        const reading& r = c.readings[k];
        if (!c.failed_reading(r)) continue;
        // The verdict is dereferenced without a test, which relies on failed_reading picking a
        // reading that was read only when it carries a verdict.
        const std::string words = r.ok ? std::string(verdict_words(*r.judged)) : "not read";
        bool found = false;
        for (auto& g : groups)
            if (g.first == words) {
                g.second.push_back(k + 1);
                found = true;
            }
        // The inner braces make a list holding the one sweep number k + 1, not a list of that
        // length.
        if (!found) groups.push_back({words, {k + 1}});
    }
    std::string out;
    for (const auto& g : groups)
        out += (out.empty() ? "" : "; ") + g.first + " in sweep" + (g.second.size() > 1 ? "s " : " ") +
               numbers_list(g.second);
    return out;
}

// In a TAP test line an unescaped # can begin a directive such as SKIP, so a label containing one
// must not be read as that. The backslash is doubled because it is the escape character itself.
std::string tap_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '#' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Gives a double-quoted YAML scalar, in which colons, brackets and leading dashes are plain text.
// Only the quote and the backslash are escaped here; read messages and self-test lines go through
// shown_bytes before they are passed in.
std::string yaml_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string not_run_reason(const verify_report& report) {
    return report.not_run_reason.empty() ? "not run" : "not run: " + report.not_run_reason;
}

// Covers the five characters XML predefines entities for, so the result fits both element text and
// a quoted attribute. Text must pass through once only: a second pass would turn "&lt;" into
// "&amp;lt;".
std::string xml_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// Starts with a space so that calls can be chained straight after a tag name. The value is escaped
// here and must be handed over raw; the name is written as it is.
std::string attr(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + xml_escaped(value) + "\"";
}

// Three decimals, rounded: 12.3456 becomes "12.346".
std::string seconds_text(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

// The readings of every sweep, one a line, for a failure's text.
std::string readings_lines(const verify_case& c) {
    std::string out;
    for (std::size_t k = 0; k < c.readings.size(); ++k) {
        const reading& r = c.readings[k];
        out += "sweep " + std::to_string(k + 1) + ": " + shown_value(c, r);
        // A reading without a verdict gets no brackets, and the read error that follows is added
        // only for a failed read that left a message.
        if (r.judged) out += " (" + std::string(verdict_name(*r.judged)) + ")";
        if (!r.ok && !r.message.empty()) out += ": " + shown_bytes(r.message);
        out += "\n";
    }
    out += rule_text(c) + "\n";
    return out;
}

// Tallies one suite at a time; a second instance in junit_report sums them for the root element.
struct counts {
    std::size_t tests = 0, failures = 0, errors = 0, skipped = 0;
};

}  // namespace

std::string revision_of(const std::string& screen_name) {
    // The directory is cut off first, so a dot or an underscore in a folder name cannot be taken
    // for part of the file name.
    const std::size_t slash = screen_name.rfind('/');
    const std::string base = slash == std::string::npos ? screen_name : screen_name.substr(slash + 1);
    const std::size_t dot = base.find('.');
    // For "dash_d.scn" the first dot is at 6, the underscore must be at 4 and the letter is taken
    // from 5. A dot below 3 leaves no room for a name before the underscore, so "_d.scn" gives an
    // empty string; testing that first also keeps dot - 2 from wrapping round.
    if (dot == std::string::npos || dot < 3 || base[dot - 2] != '_') return {};
    return base.substr(dot - 1, 1);
}

std::string tap_report(const verify_report& report) {
    const verify_cases& cases = *report.cases;
    // The plan is written before any test line, so the total has to be known here: two self-test
    // parts and five cases give "1..7". It must match the test lines written below unless the
    // report bails out.
    const std::size_t total = cases.cases().size() + (report.self_test_run ? report.self_test.size() : 0);
    // The report uses nothing that TAP 14 added to 13 (no subtests, no
    // pragmas), so it reads the same under either declared version.
    std::string out = "TAP version " + std::to_string(report.tap_version) + "\n1.." + std::to_string(total) + "\n";
    // One counter runs through the self-test parts and the cases, so with two parts the first case
    // is number 3.
    std::size_t n = 0;
    if (report.self_test_run) {
        for (const self_test_part& part : report.self_test) {
            out += std::string(part.passed ? "ok " : "not ok ") + std::to_string(++n) +
                   " - communications self-test, " + tap_escaped(part.name) + "\n";
            if (!part.passed) {
                out += "  ---\n  message: " + yaml_string(part.name + " communications self-test failed") +
                       "\n  severity: fail\n  shown:\n";
                for (const std::string& line : part.lines) out += "    - " + yaml_string(shown_bytes(line)) + "\n";
                out += "  ...\n";
            }
        }
    }
    // Ends the report after the self-test lines: the cases counted in the plan get no test lines
    // of their own, as TAP allows after a bail-out.
    if (cases.unreached()) {
        out += "Bail out! the PCU could not be reached: nothing was read in the first sweep";
        if (!cases.unreached_reason().empty()) out += " (" + shown_bytes(cases.unreached_reason()) + ")";
        return out + "\n";
    }
    for (const verify_case& c : cases.cases()) {
        const case_result result = c.result(cases.sweeps_planned());
        const std::string line = tap_escaped(case_name(c) + ": " + readings_summary(c) + ", " + rule_text(c));
        ++n;
        if (result == case_result::not_run) {
            // The directive is added after the description has been escaped, so its # stays
            // active. TAP counts a skipped test as passing, hence "ok" for a case that was not
            // run.
            out += "ok " + std::to_string(n) + " - " + line + " # SKIP " + tap_escaped(not_run_reason(report)) + "\n";
            continue;
        }
        out += std::string(result == case_result::passed ? "ok " : "not ok ") + std::to_string(n) + " - " + line + "\n";
        if (result != case_result::failed) continue;
        out += "  ---\n  message: " + yaml_string(failure_message(c)) + "\n  severity: fail\n";
        out += "  item: " + yaml_string(item_key(c.item->item)) + "\n";
        if (c.item->rule != nullptr) out += "  limits: " + yaml_string(c.item->rule->text) + "\n";
        out += "  readings:\n";
        // An unread sweep is written as a bare null and not left out, so that the nth entry here
        // and in the verdicts below both belong to sweep n.
        for (const reading& r : c.readings) out += "    - " + (r.ok ? yaml_string(r.value) : std::string("null")) + "\n";
        out += "  verdicts:\n";
        for (const reading& r : c.readings)
            out += "    - " + std::string(r.judged ? verdict_name(*r.judged) : r.ok ? "ok" : "not-read") + "\n";
        out += "  failed_sweeps: [" + numbers_list(c.failed_sweeps()) + "]\n";
        // Only the first read error that has a message is given, so the YAML key appears once.
        for (const reading& r : c.readings)
            if (!r.ok && !r.message.empty()) {
                out += "  read_error: " + yaml_string(shown_bytes(r.message)) + "\n";
                break;
            }
        out += "  ...\n";
    }
    return out;
}

std::string junit_report(const verify_report& report) {
    const verify_cases& cases = *report.cases;
    counts all;
    // The suites are collected here first because the root element, which comes before them,
    // carries totals known only at the end.
    std::string body;

    // The port and the times belong to the whole run and repeat in each suite; the revision and
    // the limits come from the suite itself. A name without a dot, such as "communications", gives
    // an empty revision.
    auto properties = [&](const report_suite& suite) {
        std::string p = "    <properties>\n";
        auto prop = [&](const char* name, const std::string& value) {
            p += "      <property" + attr("name", name) + attr("value", value) + "/>\n";
        };
        prop("port", report.port);
        prop("revision", revision_of(suite.name));
        prop("limits", suite.limits_path);
        prop("limits_sha256", suite.limits_sha256);
        prop("timestamp", report.started);
        prop("time", seconds_text(report.seconds));
        return p + "    </properties>\n";
    };
    // Appends a finished suite to the body and adds its counts to the totals, so it must be called
    // once per suite, after its cases are counted.
    auto suite_xml = [&](const report_suite& suite, const counts& c, const std::string& cases_xml) {
        body += "  <testsuite" + attr("name", suite.name) + attr("tests", std::to_string(c.tests)) +
                attr("failures", std::to_string(c.failures)) + attr("errors", std::to_string(c.errors)) +
                attr("skipped", std::to_string(c.skipped)) + attr("timestamp", report.started) +
                attr("time", seconds_text(report.seconds)) + ">\n" + properties(suite) + cases_xml + "  </testsuite>\n";
        all.tests += c.tests;
        all.failures += c.failures;
        all.errors += c.errors;
        all.skipped += c.skipped;
    };

    // The communications: the self-test's parts and whether the PCU answered.
    if (report.self_test_run || cases.unreached()) {
        counts c;
        std::string xml;
        const report_suite suite{"communications", "", ""};
        for (const self_test_part& part : report.self_test) {
            ++c.tests;
            xml += "    <testcase" + attr("name", "communications self-test, " + part.name) +
                   attr("classname", suite.name) + ">";
            if (!part.passed) {
                ++c.failures;
                std::string shown;
                for (const std::string& line : part.lines) shown += shown_bytes(line) + "\n";
                xml += "\n      <failure" + attr("message", part.name + " communications self-test failed") +
                       attr("type", "self-test") + ">" + xml_escaped(shown) + "</failure>\n    ";
            }
            xml += "</testcase>\n";
        }
        // The lost connection is a single error in this suite; the cases themselves are then
        // reported further down as skipped and not as failures.
        if (cases.unreached()) {
            ++c.tests;
            ++c.errors;
            std::string message = "the PCU could not be reached: nothing was read in the first sweep";
            if (!cases.unreached_reason().empty()) message += " (" + shown_bytes(cases.unreached_reason()) + ")";
            xml += "    <testcase" + attr("name", "PCU reached") + attr("classname", suite.name) + ">\n      <error" +
                   attr("message", message) + attr("type", "unreached") + "/>\n    </testcase>\n";
        }
        suite_xml(suite, c, xml);
    }

    const std::size_t suite_count = report.suites.size();
    // Runs one step past the last screen: with two screens, s is 0, 1 and 2, and the last step
    // becomes index -1, which selects the cases of the command line's items.
    for (std::size_t s = 0; s <= suite_count; ++s) {
        const int index = s < suite_count ? static_cast<int>(s) : -1;
        const report_suite& suite = index >= 0 ? report.suites[s] : report.items_suite;
        counts c;
        std::string xml;
        for (const verify_case& vc : cases.cases()) {
            if (vc.screen != index) continue;
            ++c.tests;
            xml += "    <testcase" + attr("name", case_name(vc)) + attr("classname", suite.name) + ">";
            const case_result result = cases.unreached() ? case_result::not_run : vc.result(cases.sweeps_planned());
            if (result == case_result::failed) {
                ++c.failures;
                xml += "\n      <failure" + attr("message", failure_message(vc)) + attr("type", "limits") + ">" +
                       xml_escaped(readings_lines(vc)) + "</failure>\n    ";
            } else if (result == case_result::not_run) {
                ++c.skipped;
                const std::string why =
                    cases.unreached() ? "not run: the PCU could not be reached" : not_run_reason(report);
                xml += "\n      <skipped" + attr("message", why) + "/>\n    ";
            }
            xml += "</testcase>\n";
        }
        // A screen or item list without cases leaves no empty suite in the report.
        if (c.tests > 0) suite_xml(suite, c, xml);
    }

    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" + attr("name", "dorvan verify") +
           attr("tests", std::to_string(all.tests)) + attr("failures", std::to_string(all.failures)) +
           attr("errors", std::to_string(all.errors)) + attr("skipped", std::to_string(all.skipped)) +
           attr("timestamp", report.started) + attr("time", seconds_text(report.seconds)) + ">\n" + body +
           "</testsuites>\n";
}

}  // namespace dorvan
