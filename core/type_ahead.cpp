/*
 * Finds a list item by its typed beginning, searching from the top after every key, so the
 * earliest match wins.
 */
#include "type_ahead.h"

#include <algorithm>

static char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

static bool beginsWith(std::string_view item, std::string_view prefix)
{
    return item.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), item.begin(),
                      [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

std::optional<int> TypeAhead::type(std::string_view character, std::int64_t ms,
                                   std::span<const std::string> items)
{
    // A gap of 499 ms extends the prefix; 500 starts afresh, as does a time before the last key's.
    if (!lastKey || ms - *lastKey >= TypeAheadPauseMs || ms < *lastKey)
        prefix.clear();
    lastKey = ms;
    prefix += character;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (beginsWith(items[i], prefix))
            return int(i);
    }
    return std::nullopt;
}
