#pragma once
// The points of one chart, at most a few per pixel column of the picture,
// so that a log of a million rows is drawn as quickly as one of a thousand
// and looks the same.
//  - Values come in log order, with breaks between them (an empty cell, a
//    pause in every chart); a run of values between breaks is a line, a
//    value alone between two breaks a dot.
//  - Of the values of one line that fall in one pixel column, the first, the
//    lowest, the highest and the last are kept: the line enters and leaves
//    the column where it did and no spike is lost.
//  - Where one column holds more than three pieces of line between breaks
//    (a read failing every other row, pauses shorter than a pixel), its
//    first and last piece are kept as they are and those between become one
//    piece from their lowest to their highest value, a dot at each end when
//    any of them was a dot.
//  - Values outside the columns (the rows drawn beside a window) each have
//    a column of their own beyond the edge.
#include <cstddef>
#include <vector>

namespace dorvan {

struct chart_point {
    double t = 0;  // local wall-clock seconds
    double v = 0;  // the value, in the log's units
    bool break_before = false;  // a gap in the line before this point
    bool dot = false;           // drawn as a dot
};

class chart_points {
public:
    // Columns from `from` to `to` (local wall-clock seconds, from < to).
    chart_points(double from, double to, int columns) : from_(from), to_(to), columns_(columns) {}

    void value(double t, double v);
    void gap();  // the line breaks before the next value
    // The points in log order, each with its break and dot.
    std::vector<chart_point> finish();

private:
    struct piece {
        bool any = false;
        bool break_before = false;
        bool had_dot = false;  // a merged piece of which one was a single value
        std::size_t count = 0;
        std::size_t order[4] = {};  // of first, lowest, highest, last
        chart_point p[4];
        void add(const chart_point& point, std::size_t seq);
        void merge(const piece& other);
    };
    long column_of(double t) const;
    void close_piece();
    void flush_column();
    void emit(const piece& pc, bool forced_dot);

    double from_, to_;
    int columns_;
    long column_ = 0;
    bool in_column_ = false;
    bool break_pending_ = true;
    std::size_t seq_ = 0;
    piece open_, head_, middle_, tail_;
    std::vector<chart_point> out_;
};

}  // namespace dorvan
