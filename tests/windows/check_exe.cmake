cmake_minimum_required(VERSION 3.25)
# Fails unless every DLL that the program imports is one of Windows' own, and unless it carries
# its manifest and version information.
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
set(system_dlls ADVAPI32.dll COMCTL32.dll GDI32.dll KERNEL32.dll msvcrt.dll OLEACC.dll ole32.dll
                OLEAUT32.dll SHELL32.dll USER32.dll)
if(NOT imports)
    message(FATAL_ERROR "no imports found in ${EXE}")
endif()
foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    if(NOT dll IN_LIST system_dlls)
        message(FATAL_ERROR "${EXE} imports ${dll}, which is not a Windows system DLL")
    endif()
    message(STATUS "imports ${dll}")
endforeach()

# The manifest Windows reads at start: visual styles, per-monitor DPI, no elevation.
file(STRINGS ${EXE} manifest REGEX "asInvoker|PerMonitorV2|Common-Controls")
foreach(needed asInvoker PerMonitorV2 Microsoft.Windows.Common-Controls)
    if(NOT manifest MATCHES "${needed}")
        message(FATAL_ERROR "${EXE} has no manifest asking for ${needed}")
    endif()
endforeach()
# The version the file's properties show (UTF-16 in the resources).
file(STRINGS ${EXE} version ENCODING UTF-16LE REGEX "^(ProductName|Dorvex|[0-9]+\\.[0-9]+\\.[0-9]+)$")
if(NOT version MATCHES "ProductName" OR NOT version MATCHES "${VERSION}")
    message(FATAL_ERROR "${EXE} has no version information for ${VERSION}: ${version}")
endif()
