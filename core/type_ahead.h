#pragma once

// Picking an item of a list by typing: the characters typed within a short pause of each other
// form a prefix, and the first item that begins with it is picked. Both programs' lists use it, in
// place of their toolkits' own search, which jumps to the next item with the last typed character.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A pause of this long or longer between two keys starts the prefix afresh.
inline constexpr std::int64_t TypeAheadPauseMs = 500;

class TypeAhead
{
public:
    // One typed character (UTF-8) at a time in milliseconds on any steady clock: the index of the
    // first item that begins with the prefix typed so far, ignoring ASCII case, or none when no
    // item does.
    std::optional<int> type(std::string_view character, std::int64_t ms,
                            std::span<const std::string> items);

    const std::string &typed() const { return prefix; }

private:
    std::string prefix;
    std::optional<std::int64_t> lastKey;
};
