# One interface target that carries the language level, warnings, strict Qt macros and the include
# root. Every target of the project links it PRIVATE (first in its target_link_libraries), so each
# compiles under it and none hands it on (a target that forgets it does not find the project's headers).
add_library(tg_settings INTERFACE)
target_compile_features(tg_settings INTERFACE cxx_std_20)
target_compile_options(tg_settings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
if(TG_WERROR)
    target_compile_options(tg_settings INTERFACE -Werror)
endif()
target_compile_definitions(tg_settings INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY QT_NO_URL_CAST_FROM_STRING
    QT_NO_CONTEXTLESS_CONNECT QT_USE_QSTRINGBUILDER QT_STRICT_ITERATORS QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
# No Qt interface deprecated up to the oldest Qt the build accepts (6.4, which reads the older name).
target_compile_definitions(tg_settings INTERFACE
    QT_DISABLE_DEPRECATED_UP_TO=0x060400 QT_DISABLE_DEPRECATED_BEFORE=0x060400)
target_include_directories(tg_settings INTERFACE ${PROJECT_SOURCE_DIR})

# Sanitizers for the whole build: -DTG_SANITIZE=address,undefined
set(TG_SANITIZE "" CACHE STRING "Comma-separated list of sanitizers to build with")
if(TG_SANITIZE)
    add_compile_options(-fsanitize=${TG_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${TG_SANITIZE})
endif()

# Fuzz targets: clang with libFuzzer, ASan and UBSan.
function(tg_add_fuzzer name)
    if(NOT TG_BUILD_FUZZ)
        return()
    endif()
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE tg_settings)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    set_property(GLOBAL APPEND PROPERTY TG_FUZZERS ${name})
endfunction()

# Puts a program into the shared program folder (${TG_PROGRAM_DIR}).
function(tg_program target)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TG_PROGRAM_DIR})
endfunction()
