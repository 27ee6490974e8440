#pragma once

// The local time zone as Windows keeps it; mingw's standard library has no zone database.

#include "local_time.h"

class WindowsZone final : public LocalZone
{
public:
    int offsetAt(std::int64_t epochSecond) const override;
};
