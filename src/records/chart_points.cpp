/*
 * Thins a series to a few points per pixel column as it streams in. value() adds to the open
 * piece, which close_piece() files as the column's head, tail or part of its middle once a break
 * or a new column comes; a new column first sends the old one to out_ through emit(). Values must
 * arrive in log order, since a column left is already written out. finish() flushes the last
 * column and moves out_ away, so it comes last.
 */
#include "records/chart_points.h"

#include <algorithm>
#include <cmath>

namespace dorvan {

void chart_points::piece::add(const chart_point& point, std::size_t seq) {
    if (!any) {
        for (std::size_t k = 0; k < 4; ++k) {
            p[k] = point;
            order[k] = seq;
        }
        any = true;
        count = 1;
        return;
    }
    ++count;
    // Strict comparisons keep the earliest of equal values.
    if (point.v < p[1].v) {
        p[1] = point;
        order[1] = seq;
    }
    if (point.v > p[2].v) {
        p[2] = point;
        order[2] = seq;
    }
    p[3] = point;
    order[3] = seq;
}

// Two pieces as one, from the lowest to the highest of both: the points
// between are its first and last.
void chart_points::piece::merge(const piece& other) {
    if (!other.any) return;
    const bool other_dot = other.count == 1 || other.had_dot;
    if (!any) {
        *this = other;
        had_dot = other_dot;
        return;
    }
    had_dot = had_dot || other_dot;
    count += other.count;
    if (other.p[1].v < p[1].v) {
        p[1] = other.p[1];
        order[1] = other.order[1];
    }
    if (other.p[2].v > p[2].v) {
        p[2] = other.p[2];
        order[2] = other.order[2];
    }
    // Only the lowest and the highest stand for the pieces merged.
    p[0] = order[1] < order[2] ? p[1] : p[2];
    order[0] = std::min(order[1], order[2]);
    // Pieces 5, 2 and 9 merge to 2, 2, 9, 9; emit() drops the repeats by their order.
    p[3] = order[1] < order[2] ? p[2] : p[1];
    order[3] = std::max(order[1], order[2]);
}

long chart_points::column_of(double t) const {
    if (t < from_) return -1;
    if (t > to_) return columns_ + 1;
    // t equal to to_ would land one past the end: with 0 to 100 in 10 columns, 100 gives 10,
    // clamped to 9.
    return std::min<long>(static_cast<long>((t - from_) / (to_ - from_) * columns_), columns_ - 1);
}

void chart_points::value(double t, double v) {
    const long column = column_of(t);
    if (open_.any && (column != column_ || break_pending_)) close_piece();
    if (!in_column_ || column != column_) {
        flush_column();
        column_ = column;
        in_column_ = true;
    }
    if (!open_.any) open_.break_before = break_pending_;
    break_pending_ = false;
    open_.add({t, v, false, false}, seq_++);
}

void chart_points::gap() {
    if (open_.any) close_piece();
    break_pending_ = true;
}

void chart_points::close_piece() {
    if (!head_.any) {
        head_ = open_;
    } else if (!tail_.any) {
        tail_ = open_;
    } else {
        middle_.merge(tail_);
        // Pieces sharing a column are separated only by breaks, so the middle never joins the
        // head.
        middle_.break_before = true;
        tail_ = open_;
    }
    open_ = {};
}

void chart_points::emit(const piece& pc, bool forced_dot) {
    // The four points in log order, each once.
    std::size_t k[4] = {0, 1, 2, 3};
    std::sort(k, k + 4, [&](std::size_t a, std::size_t b) { return pc.order[a] < pc.order[b]; });
    bool first = true;
    std::size_t last_order = 0;
    for (std::size_t i : k) {
        // Values 3, 1, 2 carry orders 0, 1, 0, 2, the first being also the highest, and give three
        // points.
        if (!first && pc.order[i] == last_order) continue;
        chart_point p = pc.p[i];
        p.break_before = first && pc.break_before;
        p.dot = forced_dot;
        out_.push_back(p);
        first = false;
        last_order = pc.order[i];
    }
}

void chart_points::flush_column() {
    if (open_.any) close_piece();
    if (head_.any) emit(head_, false);
    if (middle_.any) emit(middle_, middle_.had_dot);
    if (tail_.any) emit(tail_, false);
    head_ = middle_ = tail_ = {};
}

std::vector<chart_point> chart_points::finish() {
    flush_column();
    // A value alone between two breaks is a dot.
    for (std::size_t i = 0; i < out_.size(); ++i) {
        // Decided over the whole output, because a point alone in its column may still be joined
        // to its neighbours' line.
        const bool starts = i == 0 || out_[i].break_before;
        const bool ends = i + 1 == out_.size() || out_[i + 1].break_before;
        if (starts && ends) out_[i].dot = true;
    }
    return std::move(out_);
}

}  // namespace dorvan
