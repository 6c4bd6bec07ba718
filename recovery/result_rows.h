#pragma once
#include "recovery/result_row.h"

#include <cstddef>
#include <vector>

namespace kb::recovery {

// The rows of a results table, in the order they were found or listed.
class ResultRows
{
public:
    void Add(const ResultRow& row) { m_rows.push_back(row); }
    // Adds the row unless one with the same start sector is there already (a scan finding a
    // listed partition, whose type code may differ: a listed To Go volume reads 0xFC, the scan
    // 0xFB); false when it was not added.
    bool AddIfNew(const ResultRow& row);
    void Clear() { m_rows.clear(); }
    std::size_t Count() const { return m_rows.size(); }
    const std::vector<ResultRow>& All() const { return m_rows; }

    // The row at index, or null when index names no row (negative or past the end).
    const ResultRow* At(int index) const;
    // The row exists and its type code carries the BitLocker mark.
    bool IsBitLocker(int index) const;

private:
    std::vector<ResultRow> m_rows;
};

}  // namespace kb::recovery
