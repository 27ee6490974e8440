#pragma once

// What screen readers (NVDA, JAWS, Narrator through its MSAA bridge) get from the window: each
// window can be given its own accessible object, answered to WM_GETOBJECT, that wraps the one
// Windows would give and changes only what is set here: the name, description, role, default
// action, and parts painted by the program that have no window of their own.

#include <windows.h>

#include <oleacc.h>

#include <functional>
#include <string>
#include <vector>

// A static mingw build resolves the import library's IID_IAccessible to a stub: ours is defined
// here.
extern const IID DorvexIID_IAccessible;

// A part of a window painted by the program (a seven-segment display), read as a child of it.
struct AccessiblePart
{
    std::function<std::wstring()> name;
    std::wstring description;
    long role = ROLE_SYSTEM_STATICTEXT;
    std::function<RECT()> bounds; // in the window's client coordinates
};

struct AccessibleTraits
{
    std::function<std::wstring()> name; // unset: the window's own
    std::function<std::wstring()> description; // unset: the window's own
    long role = 0; // 0: the window's own
    std::wstring defaultAction; // empty: the window's own
    // What the default action does. It is asked from another process and must not wait on the
    // user: a dialog it opens must be opened later, from the message loop.
    std::function<void()> action;
    // Read as the first children, before the child windows.
    std::vector<AccessiblePart> parts;
};

// From now on window answers WM_GETOBJECT for its client area with an object made from traits.
void makeAccessible(HWND window, AccessibleTraits traits);

// The object window answers for its client area, as a screen reader in another process would
// get it; the caller releases it.
IAccessible *accessibleOf(HWND window);
