/*
 * Converts whole strings each way with two API calls, one to measure the result and one to fill
 * it.
 */
#pragma once

// The core's texts are UTF-8; the Windows API speaks UTF-16.

#include <windows.h>

#include <string>
#include <string_view>

inline std::wstring widen(std::string_view text)
{
    // The API treats a length of zero as an error, so empty text returns early.
    if (text.empty())
        return {};
    // The explicit length keeps a terminator out of the count: "é" is two bytes in, one unit out.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

inline std::string narrow(std::wstring_view text)
{
    if (text.empty())
        return {};
    // CP_UTF8 requires both trailing default-character arguments to be null.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), length, nullptr,
                        nullptr);
    return utf8;
}
