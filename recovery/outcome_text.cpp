/*
 * Fills placeholders %1 to %9 in a single left-to-right pass.
 */
#include "recovery/outcome_text.h"

namespace kb::recovery {

std::string FillText(const char* pattern, const std::vector<std::string>& arguments)
{
    std::string text;
    for (const char* p = pattern; *p != '\0'; ++p) {
        // An argument is copied in and never rescanned: "%1" with {"%2"} gives "%2". "%0", "%3"
        // with two arguments, and a trailing '%' are all copied as typed.
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
            const std::size_t index = static_cast<std::size_t>(p[1] - '1');
            if (index < arguments.size()) {
                text += arguments[index];
                ++p;
                continue;
            }
        }
        text += *p;
    }
    return text;
}

}  // namespace kb::recovery
