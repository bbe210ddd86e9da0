# tg_version_record(<target> VERSION <a.b.c.d> [DESCRIPTION <text>])
#
# Embeds the program's version record in the executable: one ELF note in the section
# ".note.tillgrove.version", note name "Tillgrove", type 1. Its descriptor is a list of
# NUL-terminated key and value strings: "FileVersion" and the version, then, when given,
# "FileDescription" and the description. GetAppInfo reads it back from the file.
set(TG_VERSION_RECORD_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/versionrecord.cpp.in)

# One ".byte" line of the generated assembly: the text's bytes and its terminating NUL.
function(_tg_note_bytes text out)
    string(HEX "${text}" hex)
    string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
    set(${out} "    \".byte ${bytes}0x00\\n\"\n" PARENT_SCOPE)
endfunction()

function(tg_version_record target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "VERSION;DESCRIPTION" "")
    if(NOT ARG_VERSION)
        message(FATAL_ERROR "tg_version_record(${target}): VERSION is required")
    endif()
    # Written as bytes, so no text needs quoting and a text is never split at ';'.
    _tg_note_bytes("FileVersion" key)
    _tg_note_bytes("${ARG_VERSION}" value)
    set(TG_DESC_BYTES "${key}${value}")
    if(DEFINED ARG_DESCRIPTION AND NOT ARG_DESCRIPTION STREQUAL "")
        _tg_note_bytes("FileDescription" key)
        _tg_note_bytes("${ARG_DESCRIPTION}" value)
        string(APPEND TG_DESC_BYTES "${key}${value}")
    endif()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_versionrecord.cpp)
    configure_file(${TG_VERSION_RECORD_TEMPLATE} ${out} @ONLY)
    target_sources(${target} PRIVATE ${out})
endfunction()
