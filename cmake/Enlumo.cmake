# Project-wide helpers: one static library per domain folder, one test
# executable per test folder.

function(enlumo_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(ENLUMO_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Precompiled headers: the Qt, QCoro and standard headers that most files of a
# kind include, parsed once per build tree instead of once per file. Each kind
# is compiled once, in a target of its own, and every library and test of that
# kind reuses it: all are compiled with the same flags.
option(ENLUMO_PCH "Precompile the common headers of the libraries and tests" ON)
# Compile options of the model libraries alone, the code the fuzz targets run:
# the sanitizer tree optimises these and leaves tests and pages unoptimised,
# which builds them in half the time.
set(ENLUMO_MODEL_FLAGS "" CACHE STRING "Extra compile options of the model libraries and fuzz targets")
separate_arguments(ENLUMO_MODEL_OPTIONS UNIX_COMMAND "${ENLUMO_MODEL_FLAGS}")
set(ENLUMO_PCH_MODEL
    <QByteArray> <QDateTime> <QDir> <QFile> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QMap>
    <QObject> <QPointer> <QSet> <QString> <QStringList> <QTimer> <QUuid> <QtConcurrent/QtConcurrentRun>
    <qcoro/qcorotask.h> <qcoro/qcorofuture.h> <algorithm> <cmath> <functional> <memory> <optional> <vector>)
set(ENLUMO_PCH_WIDGETS
    <QCheckBox> <QComboBox> <QFrame> <QHBoxLayout> <QLabel> <QLineEdit> <QPushButton> <QScrollArea>
    <QVBoxLayout> <QWidget>)
set(ENLUMO_PCH_CHARTS <QChartView> <QLineSeries> <QValueAxis>)
set(ENLUMO_PCH_TEST <QSignalSpy> <QTest>)

# The target that compiles the headers of one kind: model (Qt Core and QCoro),
# views (and Widgets and Charts), tests (model, Widgets and Qt Test) or
# viewtests (tests and Charts).
function(enlumo_pch_host kind)
    set(host enlumo_pch_${kind})
    if(TARGET ${host})
        return()
    endif()
    set(source ${PROJECT_BINARY_DIR}/pch/${kind}.cpp)
    if(NOT EXISTS ${source})
        file(WRITE ${source} "// Compiles the precompiled headers of its kind.\n")
    endif()
    add_library(${host} OBJECT ${source})
    target_link_libraries(${host} PRIVATE Qt6::Core Qt6::Concurrent QCoro6::Core)
    set(headers ${ENLUMO_PCH_MODEL})
    if(kind STREQUAL "model")
        target_compile_options(${host} PRIVATE ${ENLUMO_MODEL_OPTIONS})
    else()
        target_link_libraries(${host} PRIVATE Qt6::Widgets)
        list(APPEND headers ${ENLUMO_PCH_WIDGETS})
    endif()
    if(kind MATCHES "views")
        target_link_libraries(${host} PRIVATE Qt6::Charts)
        list(APPEND headers ${ENLUMO_PCH_CHARTS})
    endif()
    if(kind MATCHES "tests")
        # Qt Test's headers without its target, whose definitions name each
        # test's own folders (a test adds them; nothing in these headers uses them).
        target_include_directories(${host} SYSTEM PRIVATE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${host} PRIVATE QT_TESTLIB_LIB)
        list(APPEND headers ${ENLUMO_PCH_TEST})
    endif()
    target_precompile_headers(${host} PRIVATE ${headers})
    enlumo_warnings(${host})
endfunction()

# enlumo_precompile(<target> <kind>): the target reuses the headers of its kind.
function(enlumo_precompile target kind)
    if(NOT ENLUMO_PCH)
        return()
    endif()
    enlumo_pch_host(${kind})
    target_precompile_headers(${target} REUSE_FROM enlumo_pch_${kind})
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
    if(name MATCHES "_views$")
        enlumo_precompile(enlumo_${name} views)
    else()
        target_compile_options(enlumo_${name} PRIVATE ${ENLUMO_MODEL_OPTIONS})
        enlumo_precompile(enlumo_${name} model)
    endif()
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
    if(name MATCHES "views$")
        enlumo_precompile(${exe} viewtests)
    else()
        enlumo_precompile(${exe} tests)
    endif()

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
