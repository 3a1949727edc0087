# The parts of the build beside the console application and the libraries under it: the tests,
# the desktop application and the benchmarks. Each of KIVANO_BUILD_TESTS, KIVANO_BUILD_DESKTOP
# and KIVANO_BUILD_BENCH is
#   ON    the part is built and its packages are required: configuring fails without them;
#   OFF   the part is left out;
#   AUTO  (the default) the part is built when its packages are found, and left out with one
#         message naming what is missing when they are not.
# The main job (scripts/run-example) installs none of their packages (scripts/install-deps);
# scripts/test asks for the tests and the desktop (ON) and CI for the benchmarks as well. With
# AUTO, the benchmarks are built when Google Benchmark is found, each library's benchmark program
# only when the peers it is measured against are found too (kiv_add_bench ... NEEDS).
#
# Once decided, each option is a plain ON or OFF for the rest of the configuration (a variable
# over the cached AUTO); KIVANO_BENCH_FIND is REQUIRED or QUIET for the find_package calls of the
# benchmarks' peers, and KIVANO_BENCH_REQUIRED REQUIRED or empty for their find_library calls.

foreach(part TESTS DESKTOP BENCH)
    set_property(CACHE KIVANO_BUILD_${part} PROPERTY STRINGS AUTO ON OFF)
endforeach()

# kiv_part_left_out(<option> <what> <missing...>)
#   Leaves a part out (the option becomes OFF) with one message naming what is missing.
function(kiv_part_left_out option what)
    list(JOIN ARGN ", " missing)
    message(STATUS "${what} left out: ${missing} not found (scripts/install-deps names the "
                   "packages; -D${option}=ON requires them)")
    set(${option} OFF PARENT_SCOPE)
endfunction()

if(KIVANO_BUILD_TESTS STREQUAL "AUTO")
    find_package(GTest QUIET)
    if(GTest_FOUND)
        set(KIVANO_BUILD_TESTS ON)
    else()
        kiv_part_left_out(KIVANO_BUILD_TESTS "The tests are" "GoogleTest (libgtest-dev libgmock-dev)")
    endif()
endif()

# kiv_find_desktop_packages(<out-var>)
#   The desktop's packages that are not found (empty when all are), looked for quietly.
function(kiv_find_desktop_packages out)
    set(missing)
    find_package(Qt6 QUIET COMPONENTS Core Gui Widgets Network Test OpenGL OpenGLWidgets PrintSupport)
    if(NOT Qt6_FOUND)
        list(APPEND missing "Qt 6 (qt6-base-dev libqt6opengl6-dev)")
    endif()
    find_library(QSCINTILLA_LIBRARY NAMES qscintilla2_qt6)
    if(NOT QSCINTILLA_LIBRARY)
        list(APPEND missing "QScintilla (libqscintilla2-qt6-dev)")
    endif()
    find_package(Boost 1.74 QUIET COMPONENTS regex)
    if(NOT Boost_FOUND)
        list(APPEND missing "Boost.Regex (libboost-regex-dev)")
    endif()
    find_package(PkgConfig QUIET)
    foreach(module_and_package libgsf-1:libgsf-1-dev xcb:libxcb1-dev thrift:libthrift-dev)
        string(REPLACE ":" ";" pair ${module_and_package})
        list(GET pair 0 module)
        list(GET pair 1 package)
        string(MAKE_C_IDENTIFIER "KIV_DESKTOP_PROBE_${module}" prefix)
        pkg_check_modules(${prefix} QUIET ${module})
        if(NOT ${prefix}_FOUND)
            list(APPEND missing "${module} (${package})")
        endif()
    endforeach()
    find_program(KIVANO_THRIFT_COMPILER thrift)
    if(NOT KIVANO_THRIFT_COMPILER)
        list(APPEND missing "the thrift compiler (thrift-compiler)")
    endif()
    set(${out} ${missing} PARENT_SCOPE)
endfunction()

if(KIVANO_BUILD_DESKTOP STREQUAL "AUTO")
    kiv_find_desktop_packages(kiv_desktop_missing)
    if(kiv_desktop_missing)
        kiv_part_left_out(KIVANO_BUILD_DESKTOP "The desktop application (gui) is" ${kiv_desktop_missing})
    else()
        set(KIVANO_BUILD_DESKTOP ON)
    endif()
endif()

set(KIVANO_BENCH_FIND REQUIRED)
set(KIVANO_BENCH_REQUIRED REQUIRED)
if(KIVANO_BUILD_BENCH STREQUAL "AUTO")
    set(KIVANO_BENCH_FIND QUIET)
    set(KIVANO_BENCH_REQUIRED)
    find_package(benchmark QUIET)
    if(benchmark_FOUND)
        set(KIVANO_BUILD_BENCH ON)
    else()
        kiv_part_left_out(KIVANO_BUILD_BENCH "The benchmarks are" "Google Benchmark (libbenchmark-dev)")
    endif()
endif()
