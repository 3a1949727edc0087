# Build helpers shared by every library folder.
#
# kiv_add_library(<name> [SUBDIRS dir...] [PUBLIC_DEPS lib...] [PRIVATE_DEPS lib...] [PCH header...])
#   A static library of every .cpp in the calling folder, the named sub-folders and the rooms
#   that the folder's rooms.txt lists (its sub-folders by subsystem, lowest first; see
#   tools/check_layers.py). Its files share precompiled standard headers
#   (KIVANO_LIBRARY_PCH_HEADERS) and the further PCH headers (KIVANO_PCH, GCC only).
#   The top source folder is on the include path, so headers are included as
#   "core/LogSystem.h", "Kivlang/KivFolder.h", ...
# kiv_add_tests(<name> [DEPS lib...] [ENVIRONMENT VAR=value] [PCH <owner> | PCH_HEADERS header...])
#   One GoogleTest executable <name>_tests from tests/*.cpp and tests/<room>/*.cpp, registered
#   with ctest. ENVIRONMENT sets one further variable in every test's environment, beside
#   KIVANO_TEST_TMP (QT_QPA_PLATFORM=offscreen for the desktop's widget tests); it travels as
#   the ENVIRONMENT_MODIFICATION property, since the test discovery flattens lists.
#   KIVANO_TEST_DATA_DIR names the folder's tests/data for fixtures. PCH: see kiv_test_program.
# kiv_add_gl_tests(<name> [DEPS lib...] [PCH <owner> | PCH_HEADERS header...])
#   One GoogleTest executable <name>_gl_tests from tests/gl/*.cpp, the tests that draw through an
#   OpenGL context, kept out of <name>_tests. Each registered test runs under an X server of its
#   own (scripts/xvfb-test: a display number the server itself picks, so that they run side by
#   side). Finding the tests needs no display.
# kiv_add_bench(<name> [DEPS lib...] [NEEDS <found-var> <package> ...] [PCH_HEADERS header...])
#   One Google Benchmark executable <name>_bench from bench/*.cpp and bench/<room>/*.cpp (built,
#   not run by CI), on the programs' heap (kiv_use_heap). NEEDS names the peers it is measured
#   against, each by the variable that says it was found and its Debian package: when one is
#   missing the program is left out with one message (with -DKIVANO_BUILD_BENCH=ON their
#   find_package calls, KIVANO_BENCH_FIND, have failed before; cmake/KivanoParts.cmake). A
#   program whose files read the object model (parsing is most of their compile time)
#   precompiles the standard headers, Google Benchmark's and PCH_HEADERS; the standard headers
#   alone saved the others' few files nothing.
# kiv_test_program(<target> [PCH <owner> | PCH_HEADERS header...])
#   The compile options of a test program: -Og in optimised builds, no debug information in
#   RelWithDebInfo builds with KIVANO_DEBUG_INFO=lines, and the precompiled headers of <owner>
#   (default kiv_tests_pch: GoogleTest and the standard library; KIVANO_PCH, GCC only), or
#   precompiled headers of its own: those of kiv_tests_pch and PCH_HEADERS.
# kiv_add_test_pch(<owner> [HEADERS header...] [DEPS lib...])
#   An empty test program that only owns precompiled headers for test programs to share: those of
#   kiv_tests_pch and the further HEADERS, compiled with the definitions of DEPS (which must be
#   those of the programs that share them: Qt's headers differ by the Qt libraries linked).
# kiv_no_debug_info(<target>)
#   No debug information in RelWithDebInfo builds with KIVANO_DEBUG_INFO=lines (line tables in
#   the sanitizer and fuzzing builds, whose reports name the lines of test code).
# kiv_use_heap(<target>)
#   Links the programs' heap (core/heap: jemalloc on transparent huge pages) into a program; no
#   change in the sanitizer and fuzzing builds, which keep the sanitizers' heap. Links the
#   programs' start too (kiv_program_start).

# kiv_program_start(<target>)
#   Links the programs' start (core/start: the numerical library's thread pool started with one
#   thread) into a program or test program.

# kiv_rooms(<out-var>)
#   The rooms of the calling folder's library, lowest first, from its rooms.txt (none without).
function(kiv_rooms out)
    set(rooms)
    set(file ${CMAKE_CURRENT_SOURCE_DIR}/rooms.txt)
    if(EXISTS ${file})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
        file(STRINGS ${file} lines)
        foreach(line IN LISTS lines)
            string(STRIP "${line}" line)
            if(line AND NOT line MATCHES "^#")
                list(APPEND rooms ${line})
            endif()
        endforeach()
    endif()
    set(${out} ${rooms} PARENT_SCOPE)
endfunction()

# kiv_glob_rooms(<out-var> <folder>)
#   The .cpp files of <folder> and of <folder>/<room> for each room of the calling library.
function(kiv_glob_rooms out folder)
    kiv_rooms(rooms)
    set(globs ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    foreach(room IN LISTS rooms)
        list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/${room}/*.cpp)
    endforeach()
    file(GLOB sources CONFIGURE_DEPENDS ${globs})
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

function(kiv_add_library name)
    cmake_parse_arguments(ARG "" "" "SUBDIRS;PUBLIC_DEPS;PRIVATE_DEPS;PCH" ${ARGN})
    set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    kiv_rooms(rooms)
    foreach(sub IN LISTS ARG_SUBDIRS rooms)
        list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.h)
    endforeach()
    file(GLOB sources CONFIGURE_DEPENDS ${globs})
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    kiv_precompile_headers(${name} ${KIVANO_LIBRARY_PCH_HEADERS} ${ARG_PCH})
endfunction()

# kiv_precompile_headers(<target> header...)
#   The headers, precompiled for the target's files (KIVANO_PCH, GCC only).
function(kiv_precompile_headers target)
    if(NOT KIVANO_USE_PCH)
        return()
    endif()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    # GCC 12 takes std::string's own copy, inlined into `std::move(text) + "..."`, for a write past
    # a small string's buffer when <string> comes precompiled (read as usual, the standard
    # header's warnings are not shown): a false warning, in over twenty places, under three names.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
    endif()
    # GCC forgets a precompiled header's diagnostic pragmas for the templates a file instantiates
    # at its end: the value template's offsetof (Kivlang/KivValueTemplate.h), allowed there by a
    # pragma, would warn in every file that reads it precompiled.
    target_compile_options(${target} PRIVATE -Wno-invalid-offsetof)
endfunction()

# KIVANO_TEST_FILES: when set, a regular expression over file names: the test programs are built
# from the test files (*Test.cpp) whose names match it and from every support file of their
# folders, and nothing else. The ThreadSanitizer build (scripts/test-tsan) runs a few tests of a
# few files and compiles only those.
set(KIVANO_TEST_FILES "" CACHE STRING "Build only the test files whose names match this regular expression")

# kiv_select_test_files(<sources-var>)
#   The sources of a test program that KIVANO_TEST_FILES keeps.
function(kiv_select_test_files var)
    if(KIVANO_TEST_FILES STREQUAL "")
        return()
    endif()
    set(kept)
    foreach(source IN LISTS ${var})
        get_filename_component(file ${source} NAME)
        if(NOT file MATCHES "Test\\.cpp$" OR file MATCHES "${KIVANO_TEST_FILES}")
            list(APPEND kept ${source})
        endif()
    endforeach()
    set(${var} ${kept} PARENT_SCOPE)
endfunction()

function(kiv_add_tests name)
    if(NOT KIVANO_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "ENVIRONMENT;PCH" "DEPS;PCH_HEADERS" ${ARGN})
    kiv_glob_rooms(sources tests)
    kiv_select_test_files(sources)
    if(NOT sources)
        return()
    endif()
    add_executable(${name}_tests ${sources})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
    target_compile_definitions(${name}_tests PRIVATE
        KIVANO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        KIVANO_BINARY_DIR="${PROJECT_BINARY_DIR}")
    kiv_test_program(${name}_tests PCH ${ARG_PCH} PCH_HEADERS ${ARG_PCH_HEADERS})
    set(environment)
    if(ARG_ENVIRONMENT)
        string(REGEX REPLACE "^([^=]+)=" "\\1=set:" modification "${ARG_ENVIRONMENT}")
        set(environment ENVIRONMENT_MODIFICATION "${modification}")
    endif()
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "KIVANO_TEST_TMP=${PROJECT_BINARY_DIR}/test-tmp" ${environment})
endfunction()

function(kiv_add_gl_tests name)
    if(NOT KIVANO_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "PCH" "DEPS;PCH_HEADERS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gl/*.cpp)
    kiv_select_test_files(sources)
    if(NOT sources)
        return()
    endif()
    set(target ${name}_gl_tests)
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${name} ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
    target_compile_definitions(${target} PRIVATE
        KIVANO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        KIVANO_BINARY_DIR="${PROJECT_BINARY_DIR}")
    kiv_test_program(${target} PCH ${ARG_PCH} PCH_HEADERS ${ARG_PCH_HEADERS})
    # gtest_discover_tests starts the program (listing and each test) through the target's
    # emulator.
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/xvfb-test)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "KIVANO_TEST_TMP=${PROJECT_BINARY_DIR}/test-tmp")
endfunction()

function(kiv_add_bench name)
    if(NOT KIVANO_BUILD_BENCH)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "DEPS;NEEDS;PCH_HEADERS" ${ARGN})
    kiv_glob_rooms(sources bench)
    if(NOT sources)
        return()
    endif()
    set(missing)
    while(ARG_NEEDS)
        list(POP_FRONT ARG_NEEDS found package)
        if(NOT ${found})
            list(APPEND missing ${package})
        endif()
    endwhile()
    if(missing)
        list(JOIN missing " " packages)
        message(STATUS "The benchmarks of ${name} are left out: their peers are missing (${packages}; "
                       "scripts/install-deps --bench)")
        return()
    endif()
    add_executable(${name}_bench ${sources})
    target_link_libraries(${name}_bench PRIVATE ${name} ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
    kiv_no_debug_info(${name}_bench)
    kiv_use_heap(${name}_bench)
    if(ARG_PCH_HEADERS)
        kiv_precompile_headers(${name}_bench ${KIVANO_LIBRARY_PCH_HEADERS} <benchmark/benchmark.h> ${ARG_PCH_HEADERS})
    endif()
endfunction()

function(kiv_no_debug_info target)
    if(NOT CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" OR NOT KIVANO_DEBUG_INFO STREQUAL "lines")
        return()
    endif()
    if(KIVANO_SANITIZE OR KIVANO_FUZZ)
        target_compile_options(${target} PRIVATE -g1)
    else()
        target_compile_options(${target} PRIVATE -g0)
    endif()
endfunction()

# The standard headers that most files of a library include, compiled once per library (each has
# definitions of its own); the standard library is the larger part of what a file of ours reads.
set(KIVANO_LIBRARY_PCH_HEADERS <algorithm> <array> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstring>
    <filesystem> <functional> <map> <memory> <mutex> <optional> <ostream> <sstream> <stdexcept> <string>
    <string_view> <unordered_map> <utility> <vector>)
# The object model's headers, which most files of the libraries above the language read; and with
# them the value classes, which the standard and model classes' files read.
set(KIVANO_OBJECT_MODEL_PCH_HEADERS ${PROJECT_SOURCE_DIR}/Kivlang/KivFolder.h ${PROJECT_SOURCE_DIR}/Kivlang/KivObject.h
    ${PROJECT_SOURCE_DIR}/core/ATexTextObjectArray.h)
set(KIVANO_VALUE_PCH_HEADERS ${KIVANO_OBJECT_MODEL_PCH_HEADERS} ${PROJECT_SOURCE_DIR}/Kivlang/KivValueTemplate.h
    ${PROJECT_SOURCE_DIR}/Kivlang/KivFixedShapeValue.h ${PROJECT_SOURCE_DIR}/Kivlang/KivPick.h
    ${PROJECT_SOURCE_DIR}/Kivlang/CreateMember.h ${PROJECT_SOURCE_DIR}/Kivlang/KivEnum.h
    ${PROJECT_SOURCE_DIR}/Kivlang/KivFloat.h ${PROJECT_SOURCE_DIR}/Kivlang/KivSystemFolder.h
    ${PROJECT_SOURCE_DIR}/core/AStdUsrMsg.h ${PROJECT_SOURCE_DIR}/core/ATexFileLocationOf.h)
# The headers that nearly every test file includes, compiled once for the test programs (GoogleTest
# alone takes two seconds of every test file). GCC's precompiled headers only: clang builds (the
# fuzz targets, which also build every library) read the headers in every file, so that a file
# that relies on a precompiled header for what it uses fails there.
set(KIVANO_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <cmath> <filesystem> <fstream> <functional>
    <limits> <map> <memory> <optional> <set> <sstream> <string> <string_view> <vector>)
option(KIVANO_PCH "Precompile the headers that the libraries and test programs share (GCC)" ON)
if(KIVANO_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(KIVANO_USE_PCH ON)
else()
    set(KIVANO_USE_PCH OFF)
endif()

function(kiv_add_test_pch target)
    cmake_parse_arguments(ARG "" "" "HEADERS;DEPS" ${ARGN})
    if(NOT KIVANO_BUILD_TESTS OR NOT KIVANO_USE_PCH)
        return()
    endif()
    add_executable(${target} EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/TestPchOwner.cpp)
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
    kiv_test_options(${target})
    # Its own <target>_EXPORTS, which exporting programs define, would be missing in the programs
    # that share its headers and void them.
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS OFF)
    target_precompile_headers(${target} PRIVATE ${KIVANO_TEST_PCH_HEADERS} ${ARG_HEADERS})
endfunction()

function(kiv_test_options target)
    # Test files are many and large and run little of their own code: optimising them costs a
    # third of a cold build and saves nothing. The libraries they test keep the build type's
    # optimisation.
    if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
        target_compile_options(${target} PRIVATE -Og)
    endif()
    kiv_no_debug_info(${target})
endfunction()

# Test files are compiled in batches, each batch one unit: they read the same headers and
# instantiate the same templates (GoogleTest's assertions, the object model's values), which a
# unit does once for all its files, several times faster than file by file. A test file's own
# helpers therefore take names no other file of its program uses (tools/check_test_names.py checks
# it); a file that must be compiled alone sets SKIP_UNITY_BUILD_INCLUSION.
set(KIVANO_TEST_BATCH 16 CACHE STRING "Test files compiled together as one unit (1: each file alone)")

function(kiv_test_program target)
    cmake_parse_arguments(ARG "" "PCH" "PCH_HEADERS" ${ARGN})
    kiv_test_options(${target})
    kiv_program_start(${target})
    if(KIVANO_TEST_BATCH GREATER 1)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KIVANO_TEST_BATCH})
        # A test class defined in an included file and based on a fixture in that file's anonymous
        # namespace is as local to its unit as it would be to the file alone.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
        endif()
    endif()
    if(NOT KIVANO_USE_PCH)
        return()
    endif()
    # A program of many files precompiles, besides the shared ones, the headers of the layers
    # below and the support headers most of its files read, with its own definitions. A build
    # of a few test files (KIVANO_TEST_FILES) shares the common headers instead.
    if(ARG_PCH_HEADERS AND KIVANO_TEST_FILES STREQUAL "")
        kiv_precompile_headers(${target} ${KIVANO_TEST_PCH_HEADERS} ${ARG_PCH_HEADERS})
        return()
    endif()
    if(NOT ARG_PCH)
        set(ARG_PCH kiv_tests_pch)
        if(NOT TARGET kiv_tests_pch)
            kiv_add_test_pch(kiv_tests_pch)
        endif()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${ARG_PCH})
endfunction()

function(kiv_program_start target)
    target_link_libraries(${target} PRIVATE kivano_start)
endfunction()

function(kiv_use_heap target)
    if(TARGET kivano_heap)
        target_link_libraries(${target} PRIVATE kivano_heap)
    endif()
    kiv_program_start(${target})
endfunction()

# kiv_bench_ipopt(<target>)
#   Links Ipopt (coinor-libipopt-dev), the peer of the recruitment benchmarks, into a benchmark
#   program and defines KIVANO_HAVE_IPOPT there when it is found.
function(kiv_bench_ipopt target)
    find_library(KIVANO_IPOPT_LIBRARY ipopt)
    find_path(KIVANO_IPOPT_INCLUDE IpStdCInterface.h PATH_SUFFIXES coin coin-or)
    if(KIVANO_IPOPT_LIBRARY AND KIVANO_IPOPT_INCLUDE)
        target_include_directories(${target} SYSTEM PRIVATE ${KIVANO_IPOPT_INCLUDE})
        target_link_libraries(${target} PRIVATE ${KIVANO_IPOPT_LIBRARY})
        target_compile_definitions(${target} PRIVATE KIVANO_HAVE_IPOPT)
    endif()
endfunction()

# kiv_add_class_table(<folder> [ALL_ROWS])
#   Generates the class descriptors, factories and library class lists of the language classes
#   that the folder implements (rows of Kivlang/data/classes.csv whose header lies in the folder)
#   into generated/<folder>/<folder>ClassTable.h/.cpp and adds them to the folder's library.
#   ALL_ROWS also generates generated/<folder>/KivClassTableRows.h/.cpp, the whole table as data.
#   The generator checks the whole table and fails the build on an inconsistency.
function(kiv_add_class_table folder)
    cmake_parse_arguments(ARG "ALL_ROWS" "" "" ${ARGN})
    set(table ${PROJECT_SOURCE_DIR}/Kivlang/data/classes.csv)
    set(out ${PROJECT_BINARY_DIR}/generated/${folder})
    set(outputs ${out}/${folder}ClassTable.h ${out}/${folder}ClassTable.cpp)
    set(options)
    if(ARG_ALL_ROWS)
        list(APPEND outputs ${out}/KivClassTableRows.h ${out}/KivClassTableRows.cpp)
        list(APPEND options --all-rows)
    endif()
    add_custom_command(
        OUTPUT ${outputs}
        COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/gen_classes.py --table ${table}
                --source-root ${PROJECT_SOURCE_DIR} --folder ${folder} ${options} --out ${out}
        DEPENDS ${PROJECT_SOURCE_DIR}/tools/gen_classes.py ${PROJECT_SOURCE_DIR}/tools/genlib.py ${table}
        COMMENT "Generating the class descriptors of ${folder}")
    target_sources(${folder} PRIVATE ${outputs})
endfunction()

# kiv_add_member_docs(<library>)
#   Generates the member documentation of the language classes from Kivlang/data/memberdocs.json
#   into generated/Kivlang/MemberDocTables.cpp and adds it to the library. The generator checks
#   the data against itself and against the class table and fails the build on an inconsistency.
function(kiv_add_member_docs library)
    set(data ${PROJECT_SOURCE_DIR}/Kivlang/data/memberdocs.json)
    set(table ${PROJECT_SOURCE_DIR}/Kivlang/data/classes.csv)
    set(output ${PROJECT_BINARY_DIR}/generated/Kivlang/MemberDocTables.cpp)
    add_custom_command(
        OUTPUT ${output}
        COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/gen_memberdocs.py --data ${data}
                --classes ${table} --out ${output}
        DEPENDS ${PROJECT_SOURCE_DIR}/tools/gen_memberdocs.py ${PROJECT_SOURCE_DIR}/tools/genlib.py
                ${data} ${table}
        COMMENT "Generating the member documentation of the language classes")
    target_sources(${library} PRIVATE ${output})
endfunction()

# kiv_add_enum_constants(<library>)
#   Generates the table of the enumeration constants from KivStd/data/enum_constants.csv into
#   generated/KivStd/KivEnumConstantTable.h/.cpp and adds it to the library. The generator
#   checks the table against itself, the class table and the member documentation and fails the
#   build on an inconsistency.
function(kiv_add_enum_constants library)
    set(data ${PROJECT_SOURCE_DIR}/KivStd/data/enum_constants.csv)
    set(classes ${PROJECT_SOURCE_DIR}/Kivlang/data/classes.csv)
    set(docs ${PROJECT_SOURCE_DIR}/Kivlang/data/memberdocs.json)
    set(out ${PROJECT_BINARY_DIR}/generated/KivStd)
    add_custom_command(
        OUTPUT ${out}/KivEnumConstantTable.h ${out}/KivEnumConstantTable.cpp
        COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/gen_enum_constants.py --data ${data}
                --classes ${classes} --memberdocs ${docs} --out ${out}
        DEPENDS ${PROJECT_SOURCE_DIR}/tools/gen_enum_constants.py ${PROJECT_SOURCE_DIR}/tools/genlib.py
                ${data} ${classes} ${docs}
        COMMENT "Generating the table of the enumeration constants")
    target_sources(${library} PRIVATE ${out}/KivEnumConstantTable.h ${out}/KivEnumConstantTable.cpp)
endfunction()

# kiv_add_messages(<library>)
#   Generates the message catalogue of the library from <library>/data/messages.json into
#   generated/<library>/ (one header and source per message header of the data, and
#   <library>MessageCatalogue.h/.cpp) and adds it to the library. The language core's catalogue
#   holds the message groups; the other libraries' classes are checked against those groups.
#   The list of generated files comes from the data, so configuration runs again when it changes.
function(kiv_add_messages library)
    set(data ${PROJECT_SOURCE_DIR}/${library}/data/messages.json)
    set(core ${PROJECT_SOURCE_DIR}/Kivlang/data/messages.json)
    set(out ${PROJECT_BINARY_DIR}/generated/${library})
    set(tool ${PROJECT_SOURCE_DIR}/tools/gen_messages.py)
    set(options --library ${library})
    set(depends ${tool} ${PROJECT_SOURCE_DIR}/tools/genlib.py ${data})
    if(NOT library STREQUAL "Kivlang")
        list(APPEND options --groups ${core})
        list(APPEND depends ${core})
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${data})
    execute_process(
        COMMAND ${Python3_EXECUTABLE} ${tool} --data ${data} ${options} --out ${out} --list-outputs
        OUTPUT_VARIABLE files OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    list(TRANSFORM files PREPEND ${out}/)
    add_custom_command(
        OUTPUT ${files}
        COMMAND Python3::Interpreter ${tool} --data ${data} ${options} --out ${out}
        DEPENDS ${depends}
        COMMENT "Generating the message catalogue of ${library}")
    target_sources(${library} PRIVATE ${files})
endfunction()
