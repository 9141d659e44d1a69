# The checkout's root, wherever the including project sits (a bench or another tree may include
# this file): module include paths are built from it, never from CMAKE_SOURCE_DIR.
set(QUILL_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
cmake_path(NORMAL_PATH QUILL_SOURCE_ROOT)

# Common settings every target links: standard, warnings, platform defines.
add_library(quill_settings INTERFACE)
target_compile_features(quill_settings INTERFACE cxx_std_20)
target_compile_definitions(quill_settings INTERFACE QT_NO_KEYWORDS)
if(MSVC)
    target_compile_options(quill_settings INTERFACE /W4 /utf-8 /permissive-)
    if(QUILL_WERROR)
        target_compile_options(quill_settings INTERFACE /WX)
    endif()
else()
    target_compile_options(quill_settings INTERFACE -Wall -Wextra -Wpedantic)
    if(QUILL_WERROR)
        target_compile_options(quill_settings INTERFACE -Werror)
    endif()
endif()
if(WIN32)
    target_compile_definitions(quill_settings INTERFACE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
endif()
if(QUILL_SANITIZE AND NOT MSVC)
    target_compile_options(quill_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                    -fno-sanitize-recover=undefined)
    target_link_options(quill_settings INTERFACE -fsanitize=address,undefined)
endif()

if(QUILL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "QUILL_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
    endif()
    target_compile_options(quill_settings INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                    -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g)
    target_link_options(quill_settings INTERFACE -fsanitize=address,undefined)
endif()

# quill_add_module(name [HEADER_ONLY] LIBS ...): a static library from every source file of a
# source folder; platform subfolders "posix" and "win" are picked by the build platform.
# HEADER_ONLY: an interface library of the folder's headers.
function(quill_add_module name)
    cmake_parse_arguments(ARG "HEADER_ONLY" "DIR" "LIBS" ${ARGN})
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
    if(ARG_HEADER_ONLY)
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${QUILL_SOURCE_ROOT}/src)
        target_link_libraries(${name} INTERFACE quill_settings ${ARG_LIBS})
        return()
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    if(WIN32)
        file(GLOB platform CONFIGURE_DEPENDS ${dir}/win/*.cpp ${dir}/win/*.h)
    else()
        file(GLOB platform CONFIGURE_DEPENDS ${dir}/posix/*.cpp ${dir}/posix/*.h)
    endif()
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    if(NOT sources AND NOT platform)
        # A module whose sources are not written yet still links.
        set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
        file(WRITE ${stub} "namespace { [[maybe_unused]] int ${name}_empty; }\n")
        list(APPEND sources ${stub})
    endif()
    add_library(${name} STATIC ${sources} ${platform})
    target_include_directories(${name} PUBLIC ${QUILL_SOURCE_ROOT}/src)
    target_link_libraries(${name} PUBLIC quill_settings ${ARG_LIBS})
endfunction()

# quill_add_test(name SOURCES ... LIBS ...): one QtTest executable registered with CTest,
# run offscreen in its own temporary profile (see tests/common/quilltest.h).
function(quill_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE quill_testsupport Qt6::Test ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    # Under Wine the build's Linux paths are reached through drive Z:.
    set(drive "")
    if(CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX)
        set(drive "Z:")
    endif()
    # The stand-in game (tests/standin/standin.h) by its full path: __FILE__ is relative when a
    # compiler cache rewrites paths below its base folder.
    target_compile_definitions(${name} PRIVATE
        QUILL_STANDIN_SCRIPT="${drive}${QUILL_SOURCE_ROOT}/tests/standin/7DaysToDie.sh")
    if(TARGET quill_standin_game)
        add_dependencies(${name} quill_standin_game)
        target_compile_definitions(${name} PRIVATE
            QUILL_STANDIN_EXE="${drive}$<TARGET_FILE:quill_standin_game>")
    endif()
    # Labels: "window" for the window's tests (tests/ui), "core" for all others; "slow" and
    # "process" (starts other programs) from the lists in tests/CMakeLists.txt.
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    if(folder STREQUAL "ui")
        set(labels window)
    else()
        set(labels core)
    endif()
    if(name IN_LIST QUILL_SLOW_TESTS)
        list(APPEND labels slow)
    endif()
    if(name IN_LIST QUILL_PROCESS_TESTS)
        list(APPEND labels process)
    endif()
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QPA_PLATFORMTHEME=;ASAN_OPTIONS=detect_leaks=0"
        TIMEOUT 300 LABELS "${labels}")
endfunction()
