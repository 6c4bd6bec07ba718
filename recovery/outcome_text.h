#pragma once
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

}  // namespace kb::recovery
