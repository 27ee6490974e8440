#pragma once

// Owners of GDI objects and handles: each is released when its owner goes.

#include <windows.h>

#include <memory>
#include <type_traits>

struct GdiDeleter
{
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};

template<typename Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiDeleter>;

using Pen = GdiObject<HPEN>;
using Brush = GdiObject<HBRUSH>;
using Font = GdiObject<HFONT>;

struct IconDeleter
{
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using Icon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;
