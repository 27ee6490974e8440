# Fails when a file of the core includes anything but the C++ standard library and the core's own
# headers: no Qt, no Windows, no POSIX, so that both programs build the core as it is.
# cmake -DCORE=<core folder> -P standard_only.cmake
cmake_minimum_required(VERSION 3.25)
set(standard
    algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes
    climits clocale cmath compare complex concepts condition_variable cstddef cstdint cstdio
    cstdlib cstring ctime cwchar deque exception expected format forward_list functional
    initializer_list iomanip ios iosfwd iostream istream iterator limits list locale map memory
    mutex new numbers numeric optional ostream queue random ranges ratio regex set source_location
    span sstream stack stdexcept string string_view system_error thread tuple type_traits
    typeinfo unordered_map unordered_set utility variant vector version)
file(GLOB sources ${CORE}/*.h ${CORE}/*.cpp)
if(NOT sources)
    message(FATAL_ERROR "no sources in ${CORE}")
endif()
set(faults "")
foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
        if(line MATCHES "<([^>]+)>")
            set(header ${CMAKE_MATCH_1})
            if(NOT header IN_LIST standard)
                string(APPEND faults "\n  ${source}: <${header}>")
            endif()
        elseif(line MATCHES "\"([^\"]+)\"")
            if(NOT EXISTS ${CORE}/${CMAKE_MATCH_1})
                string(APPEND faults "\n  ${source}: \"${CMAKE_MATCH_1}\" is not the core's")
            endif()
        endif()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "the core includes more than the standard library:${faults}")
endif()
