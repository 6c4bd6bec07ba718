#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace kb::recovery {

// The words of one outcome, kept together so that the window and the command line never word it
// differently: the Chinese text the window shows (UTF-8) and the English text the command line
// prints. Either may hold placeholders %1 to %9, which the table that holds the text explains; an
// empty text means that face says nothing for the outcome.
struct OutcomeText {
    const char* chinese;
    const char* english;
};

enum class Language { Chinese, English };

inline const char* In(const OutcomeText& text, Language language)
{
    return language == Language::Chinese ? text.chinese : text.english;
}

// pattern with %1 ... %9 replaced by arguments[0] ... arguments[8], all in one pass, so that an
// argument holding "%2" (a file name can) is never filled in again. A placeholder without an
// argument and a '%' before anything but 1 to 9 stay as they are.
std::string FillText(const char* pattern, const std::vector<std::string>& arguments);

// The outcome tables are arrays of rows, one per value of what they word: the row whose field
// holds value, nullptr when none does.
template <typename Row, std::size_t N, typename Value>
const Row* FindRow(const Row (&rows)[N], Value Row::*field, Value value)
{
    for (const Row& row : rows)
        if (row.*field == value)
            return &row;
    return nullptr;
}

// The words of that row (its member `text`), nullptr when no row holds value.
template <typename Row, std::size_t N, typename Value>
const OutcomeText* FindText(const Row (&rows)[N], Value Row::*field, Value value)
{
    const Row* row = FindRow(rows, field, value);
    return row != nullptr ? &row->text : nullptr;
}

}  // namespace kb::recovery
