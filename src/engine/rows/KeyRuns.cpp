#include "engine/rows/KeyRuns.h"

#include <algorithm>
#include <stdexcept>

namespace Engine {

void KeyRuns::clear()
{
    m_runs.clear();
    m_size = 0;
}

void KeyRuns::append(qint64 key)
{
    if (!m_runs.empty()) {
        Run& last = m_runs.back();
        if (key <= last.first + last.length - 1) {
            throw std::logic_error("KeyRuns::append: keys must ascend");
        }
        if (key == last.first + last.length) {
            ++last.length;
            ++m_size;
            return;
        }
    }
    m_runs.push_back({key, 1, m_size});
    ++m_size;
}

void KeyRuns::append(const KeyRuns& more)
{
    for (const Run& run : more.m_runs) {
        if (!m_runs.empty() && run.first <= m_runs.back().first + m_runs.back().length - 1) {
            throw std::logic_error("KeyRuns::append: keys must ascend");
        }
        if (!m_runs.empty() && run.first == m_runs.back().first + m_runs.back().length) {
            m_runs.back().length += run.length;
        } else {
            m_runs.push_back({run.first, run.length, m_size});
        }
        m_size += run.length;
    }
}

std::size_t KeyRuns::runOfPosition(qsizetype position) const
{
    const auto it = std::upper_bound(m_runs.begin(), m_runs.end(), position,
                                     [](qsizetype p, const Run& run) { return p < run.start; });
    return static_cast<std::size_t>(it - m_runs.begin()) - 1;
}

qint64 KeyRuns::keyAt(qsizetype position) const
{
    if (position < 0 || position >= m_size) {
        throw std::out_of_range("KeyRuns::keyAt");
    }
    const Run& run = m_runs[runOfPosition(position)];
    return run.first + (position - run.start);
}

qsizetype KeyRuns::lowerBound(qint64 key) const
{
    // The first run whose last key is not below key.
    const auto it =
        std::lower_bound(m_runs.begin(), m_runs.end(), key,
                         [](const Run& run, qint64 k) { return run.first + run.length - 1 < k; });
    if (it == m_runs.end()) {
        return m_size;
    }
    return key <= it->first ? it->start : it->start + (key - it->first);
}

qsizetype KeyRuns::positionOf(qint64 key) const
{
    const qsizetype position = lowerBound(key);
    return position < m_size && keyAt(position) == key ? position : -1;
}

qsizetype KeyRuns::insert(qint64 key)
{
    const qsizetype position = lowerBound(key);
    if (position == m_size) {
        append(key);
        return position;
    }
    insert(std::vector<qint64>{key});
    return position;
}

void KeyRuns::insert(const std::vector<qint64>& keys)
{
    if (keys.empty()) {
        return;
    }
    for (const qint64 key : keys) {
        if (positionOf(key) >= 0) {
            throw std::logic_error("KeyRuns::insert: key already held");
        }
    }
    // One rebuild, merging the new keys in between the runs.
    std::vector<Run> runs;
    runs.reserve(m_runs.size() + keys.size() + 1);
    auto add = [&](qint64 first, qint64 length) {
        if (!runs.empty() && runs.back().first + runs.back().length == first) {
            runs.back().length += length;
        } else {
            runs.push_back({first, length, 0});
        }
    };
    auto next = keys.begin();
    for (const Run& run : m_runs) {
        for (; next != keys.end() && *next < run.first; ++next) {
            add(*next, 1);
        }
        add(run.first, run.length);
    }
    for (; next != keys.end(); ++next) {
        add(*next, 1);
    }
    m_runs = std::move(runs);
    renumber();
}

void KeyRuns::remove(const std::vector<qsizetype>& positions)
{
    if (positions.empty()) {
        return;
    }
    // Only the runs between the first and the last position are rebuilt; those after them
    // move up and are numbered again.
    const std::size_t from = runOfPosition(positions.front());
    const std::size_t to = runOfPosition(positions.back()) + 1;
    std::vector<Run> runs;
    runs.reserve(to - from + positions.size());
    auto gone = positions.begin();
    for (std::size_t i = from; i < to; ++i) {
        const Run& run = m_runs[i];
        qint64 first = run.first;
        const qint64 end = run.first + run.length;
        while (gone != positions.end() && *gone < run.start + run.length) {
            const qint64 key = run.first + (*gone - run.start);
            if (key > first) {
                runs.push_back({first, key - first, 0});
            }
            first = key + 1;
            ++gone;
        }
        if (end > first) {
            runs.push_back({first, end - first, 0});
        }
    }
    // The runs after them move up and take their new positions in the same pass: at ten
    // million keys the tail is millions of runs.
    if (runs.size() <= to - from) {
        std::copy(runs.begin(), runs.end(), m_runs.begin() + static_cast<std::ptrdiff_t>(from));
        const std::size_t gap = to - from - runs.size();
        const std::size_t kept = from + runs.size();
        const qsizetype removed = static_cast<qsizetype>(positions.size());
        const qsizetype size = m_size - removed;
        for (std::size_t i = to; i < m_runs.size(); ++i) {
            Run moved = m_runs[i];
            moved.start -= removed;
            m_runs[i - gap] = moved;
        }
        m_runs.resize(m_runs.size() - gap);
        renumber(from, kept);
        m_size = size;
    } else {
        const auto end = m_runs.begin() + static_cast<std::ptrdiff_t>(to);
        std::copy(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(to - from),
                  m_runs.begin() + static_cast<std::ptrdiff_t>(from));
        m_runs.insert(end, runs.begin() + static_cast<std::ptrdiff_t>(to - from), runs.end());
        renumber(from);
    }
}

void KeyRuns::renumber(std::size_t from, std::size_t to)
{
    qsizetype start = from == 0 ? 0 : m_runs[from - 1].start + m_runs[from - 1].length;
    const std::size_t end = std::min(to, m_runs.size());
    for (std::size_t i = from; i < end; ++i) {
        m_runs[i].start = start;
        start += m_runs[i].length;
    }
    if (end == m_runs.size()) {
        m_size = start;
    }
}

} // namespace Engine
