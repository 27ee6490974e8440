# Compiler and linker hardening for every target, so that a build from this tree is no softer
# than what a distribution would ship.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(DORVEX_HARDENING "Build with stack protector, fortify, PIE and full RELRO" ON)
if(NOT DORVEX_HARDENING)
    return()
endif()

# Qt built with reduce_relocations forces -fPIC onto its users; that code still links into a
# position-independent executable as long as the link itself is -pie.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(OUTPUT_VARIABLE pie_message LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
    message(WARNING "The linker cannot make position-independent executables: ${pie_message}")
endif()

# -fcf-protection marks the code for Intel CET, which the kernel only enforces when every object
# in the program carries the mark; Debian 12's C start-up files do not yet, so for now it is
# preparation, not protection.
foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "have${flag}" have_flag)
    check_cxx_compiler_flag(${flag} ${have_flag})
    if(${have_flag})
        add_compile_options(${flag})
    endif()
endforeach()

# Fortify only works with optimisation, and glibc warns about it on every file at -O0. The -U
# keeps a level already set through CXXFLAGS from clashing with this one.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")

check_linker_flag(CXX "LINKER:-z,relro,-z,now" have_full_relro)
if(have_full_relro)
    add_link_options("LINKER:-z,relro,-z,now")
endif()
