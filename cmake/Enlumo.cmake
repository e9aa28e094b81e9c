# Project-wide helpers: one static library per domain folder, one test
# executable per test folder.

function(enlumo_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(ENLUMO_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# With globbed sources, a file added later must still make AUTOMOC run again:
# the Ninja rule of AUTOMOC only notices sources it has already seen, so a
# changed source list removes its stamp.
function(enlumo_autogen_follows_sources target sources)
    set(listing ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
    set(previous "")
    if(EXISTS ${listing})
        file(READ ${listing} previous)
    endif()
    if(NOT previous STREQUAL "${sources}")
        file(WRITE ${listing} "${sources}")
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    endif()
endfunction()

# enlumo_library(<name> [DIR <folder>] [EXCLUDE <files>...] LIBS <deps>...)
# Builds every .cpp/.h of the folder (not its subfolders) into enlumo_<name>.
function(enlumo_library name)
    cmake_parse_arguments(ARG "" "DIR" "LIBS;EXCLUDE" ${ARGN})
    if(NOT ARG_DIR)
        set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
    foreach(skip IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources ${ARG_DIR}/${skip})
    endforeach()
    add_library(enlumo_${name} STATIC ${sources})
    enlumo_autogen_follows_sources(enlumo_${name} "${sources}")
    target_include_directories(enlumo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(enlumo_${name} PUBLIC ${ARG_LIBS})
    enlumo_warnings(enlumo_${name})
endfunction()

# enlumo_test_folder(<name> LIBS <deps>... [EXTRA_ENV <VAR=value>...]
#                    [WRAPPED <Class> <script> [<Class> <script>...]])
# Builds all tst_*.cpp of the current folder into one executable tests_<name>
# and registers every test class it holds as its own CTest entry, so the
# classes run in parallel and fail one by one. A class named under WRAPPED runs
# through its script, which receives the test command as its arguments.
# Sanitizer builds run several times slower, so their presets raise this.
set(ENLUMO_TEST_TIMEOUT 120 CACHE STRING "Seconds one test class may run")

function(enlumo_test_folder name)
    cmake_parse_arguments(ARG "" "" "LIBS;ALSO_UNDER_TZ;WRAPPED" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    set(exe tests_${name})
    add_executable(${exe} ${sources})
    enlumo_autogen_follows_sources(${exe} "${sources}")
    target_link_libraries(${exe} PRIVATE enlumo_test_support ${ARG_LIBS})
    enlumo_warnings(${exe})

    # Every test runs in a machine time zone other than Brussels, on the
    # offscreen platform, with its own temporary home (set up by the runner).
    set(base_env "QT_QPA_PLATFORM=offscreen;TZ=America/New_York;LC_ALL=C.UTF-8")
    file(GLOB test_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    foreach(file IN LISTS test_files)
        file(STRINGS ${file} lines REGEX "^ENLUMO_TEST\\(")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^ENLUMO_TEST\\(([A-Za-z0-9_]+)\\).*" "\\1" cls "${line}")
            set(command ${exe})
            list(FIND ARG_WRAPPED ${cls} wrapped)
            if(wrapped GREATER_EQUAL 0)
                math(EXPR wrapper_index "${wrapped} + 1")
                list(GET ARG_WRAPPED ${wrapper_index} wrapper)
                set(command ${wrapper} $<TARGET_FILE:${exe}>)
            endif()
            add_test(NAME ${name}.${cls} COMMAND ${command} ${cls})
            set_tests_properties(${name}.${cls} PROPERTIES ENVIRONMENT "${base_env}" TIMEOUT ${ENLUMO_TEST_TIMEOUT})
            if(cls IN_LIST ARG_ALSO_UNDER_TZ)
                foreach(tz IN ITEMS UTC Pacific/Auckland Europe/Brussels)
                    string(REPLACE "/" "_" tzname ${tz})
                    add_test(NAME ${name}.${cls}.TZ_${tzname} COMMAND ${command} ${cls})
                    set_tests_properties(${name}.${cls}.TZ_${tzname} PROPERTIES
                        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=${tz};LC_ALL=C.UTF-8" TIMEOUT ${ENLUMO_TEST_TIMEOUT})
                endforeach()
            endif()
        endforeach()
    endforeach()
endfunction()

# enlumo_views(<domain> LIBS <deps>...): the views/ subfolder as enlumo_<domain>_views.
function(enlumo_views domain)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    enlumo_library(${domain}_views DIR ${CMAKE_CURRENT_SOURCE_DIR}/views LIBS ${ARG_LIBS})
endfunction()
