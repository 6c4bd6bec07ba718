#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kb::cli {

// One JSON object written on one line, keys in the order they are added.
class JsonLine
{
public:
    JsonLine& Add(const char* key, const std::string& text);
    JsonLine& Add(const char* key, std::uint64_t number);
    JsonLine& Add(const char* key, int number);
    // A duration in seconds with three decimals.
    JsonLine& AddMilliseconds(const char* key, std::uint64_t milliseconds);
    JsonLine& Add(const char* key, bool value);
    JsonLine& AddNull(const char* key);
    // A value that is already JSON text (an array, for example).
    JsonLine& AddRaw(const char* key, const std::string& json);

    std::string Text() const;

private:
    std::vector<std::string> m_members;
};

// The text as a JSON string literal, quotes included; bytes that are not valid UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

}  // namespace kb::cli
