/*
 * Numbers the icon resource with a macro, which resource scripts can also read.
 */
#pragma once

#define IDI_DORVEX 1
