# tg_version_record(<target> VERSION <a.b.c.d> [DESCRIPTION <text>])
#
# Embeds the program's version record in the executable: one ELF note in the section
# ".note.tillgrove.version", note name "Tillgrove", type 1. Its descriptor is a list of
# NUL-terminated key and value strings: "FileVersion" and the version, then, when given,
# "FileDescription" and the description. GetAppInfo reads it back from the file.
set(TG_VERSION_RECORD_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/versionrecord.cpp.in)

# Quotes a text as a C++ string literal.
function(_tg_cpp_literal text out)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\r" "\\r" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

function(tg_version_record target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "VERSION;DESCRIPTION" "")
    if(NOT ARG_VERSION)
        message(FATAL_ERROR "tg_version_record(${target}): VERSION is required")
    endif()
    # Adjacent literals joined by "\0"; the compiler counts the bytes. A text is never split at ';'.
    _tg_cpp_literal("${ARG_VERSION}" version)
    set(literal "\"FileVersion\" \"\\0\" ${version}")
    if(DEFINED ARG_DESCRIPTION AND NOT ARG_DESCRIPTION STREQUAL "")
        _tg_cpp_literal("${ARG_DESCRIPTION}" description)
        string(APPEND literal " \"\\0\" \"FileDescription\" \"\\0\" ${description}")
    endif()
    set(TG_DESC_LITERAL "${literal}")
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_versionrecord.cpp)
    configure_file(${TG_VERSION_RECORD_TEMPLATE} ${out} @ONLY)
    target_sources(${target} PRIVATE ${out})
endfunction()
