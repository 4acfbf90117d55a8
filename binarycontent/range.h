#ifndef VIREO_RANGE_H
#define VIREO_RANGE_H

#include <QtGlobal>

namespace Vireo {

// A half-open span of file positions [start, end). Stored on disk as start
// and length, so the factory names say which pair is meant.
class Range
{
public:
    Range() = default;

    static Range fromStartAndEnd(qint64 start, qint64 end) { return Range(start, end); }
    static Range fromStartAndLength(qint64 start, qint64 length) { return Range(start, start + length); }

    qint64 start() const { return m_start; }
    qint64 end() const { return m_end; }
    qint64 length() const { return m_end - m_start; }
    bool isEmpty() const { return m_end <= m_start; }

    Range moved(qint64 offset) const { return Range(m_start + offset, m_end + offset); }

    bool operator==(const Range &other) const { return m_start == other.m_start && m_end == other.m_end; }
    bool operator!=(const Range &other) const { return !(*this == other); }

private:
    Range(qint64 start, qint64 end) : m_start(start), m_end(end) {}

    qint64 m_start = 0;
    qint64 m_end = 0;
};

} // namespace Vireo

#endif // VIREO_RANGE_H
