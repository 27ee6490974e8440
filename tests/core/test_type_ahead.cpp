/*
 * Feeds timed key presses to TypeAhead and checks which item's index comes back. Keys that follow
 * closely extend one prefix, and a long enough pause begins a new one, so each key's time matters
 * as much as its character.
 */
#include "type_ahead.h"

#include <doctest/doctest.h>

#include <vector>

// Labels "00", "01" and so on, so an item's index equals its number. The count can be at most 100,
// as the tens must fit one digit.
static std::vector<std::string> twoDigitItems(int count)
{
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i)
        items.push_back({char('0' + i / 10), char('0' + i % 10)});
    return items;
}

TEST_CASE("typed characters form a prefix; the first item that begins with it is picked")
{
    const auto hours = twoDigitItems(24), minutes = twoDigitItems(60);
    struct Key
    {
        char character;
        std::int64_t ms;
    };
    struct Row
    {
        const char *name;
        const std::vector<std::string> &items;
        std::vector<Key> keys;
        std::optional<int> picked; // after the last key
    };
    // The rows at 499 and 500 ms fix the limit: at 499 the prefix is "59", at 500 it is "9" alone,
    // which no minute begins with. In the last row the time falls by 100 ms; kept, the prefix "52"
    // would pick 52 instead of 20.
    const Row rows[] = {
        {"03 picks 03, not 01", hours, {{'0', 0}, {'3', 100}}, 3},
        {"22 picks 22, not 21", hours, {{'2', 0}, {'2', 100}}, 22},
        {"23 in the minutes picks 23, not 30", minutes, {{'2', 0}, {'3', 100}}, 23},
        {"5 then 9 picks 59", minutes, {{'5', 0}, {'9', 499}}, 59},
        {"a pause of 500 ms starts afresh", minutes, {{'5', 0}, {'9', 500}}, std::nullopt},
        {"after a pause, 2 alone picks 20", minutes, {{'5', 0}, {'2', 800}}, 20},
        {"00 stays on 00", minutes, {{'0', 0}, {'0', 100}}, 0},
        {"no item begins with 007", minutes, {{'0', 0}, {'0', 100}, {'7', 200}}, std::nullopt},
        {"no hour begins with 3", hours, {{'3', 0}}, std::nullopt},
        {"a clock that goes back starts afresh", minutes, {{'5', 1000}, {'2', 900}}, 20},
    };
    for (const Row &row : rows) {
        CAPTURE(row.name);
        // Made anew for each row, so no prefix carries over.
        TypeAhead typing;
        std::optional<int> picked;
        for (const Key &key : row.keys)
            picked = typing.type(std::string_view(&key.character, 1), key.ms, row.items);
        CHECK(picked == row.picked);
    }
}

TEST_CASE("letters match either case")
{
    const std::vector<std::string> items = {"Hour", "hum", "Minute"};
    TypeAhead typing;
    CHECK(typing.type("m", 0, items) == 2);
    CHECK(typing.type("h", 1000, items) == 0);
    // Only 100 ms after the "h", so the prefix is "hU", which passes over "Hour" and matches
    // "hum".
    CHECK(typing.type("U", 1100, items) == 1);
    CHECK(typing.type("M", 1200, items) == 1);
}
