#pragma once
#include <string>

namespace kb::keys {

// Overwrites a string that held a secret before its memory is given back; volatile stores, so
// that the compiler cannot drop them as dead.
template <typename CharT>
void WipeText(std::basic_string<CharT>* text)
{
    volatile CharT* p = text->data();
    for (std::size_t i = 0; i < text->size(); ++i)
        p[i] = CharT();
}

}  // namespace kb::keys
