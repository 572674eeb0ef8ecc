# Unity (jumbo) builds: several .cpp files compiled as one translation unit, so that JUCE's module headers
# (most of a source's compile time) are parsed once per batch instead of once per file.
#
# The batch files are written here rather than by CMake's UNITY_BUILD, for two reasons:
# - CMake's batch files #include each source by its absolute path. ccache then never finds a batch in direct
#   mode from another clone (the batch file's text differs) and has to run the preprocessor each time. Ours
#   include each source by its path below the source tree ("deck/Foo.cpp", found through the source tree's
#   include directory), so a batch's text, and its object in the cache, is the same in every clone; the
#   compiler sees the same file names as for a source compiled on its own (ccache's base directory makes them
#   relative), so sanitizer reports name the same files and lines.
# - A source's batch stays put when others come and go: a batch is a folder of one target plus a stable hash of
#   the file's name, so a new or removed file changes only its own batch and every other batch's object is still
#   in the cache. (CMake's BATCH mode cuts the sorted list into runs, so one new file shifts every later batch.)
#
# The number of batches of a folder is the power of two nearest to its .cpp count over QUILLON_UNITY_BATCH_SIZE:
# it changes only when a folder grows or shrinks by about 40 %, and then each batch splits in two (or two merge),
# since the hash modulo 2N refines the hash modulo N.
#
# A source is compiled on its own when its SKIP_UNITY_BUILD_INCLUSION property is set (in the directory that
# defines its target), or when it has compile options, definitions or include directories of its own.
#
# Sources share a translation unit with the others of their batch: a file's local helpers (anonymous
# namespaces, static functions, using-declarations, macros) must not clash with another file's. Wrap a file's
# local helpers in a namespace named for the file, #undef its macros at its end, or skip it as above.

set(QUILLON_UNITY_BATCH_SIZE 8 CACHE STRING "Unity builds: the number of sources a batch aims to hold")

# quillon_unity_sources(<out_var> <target> <sources...>): with QUILLON_UNITY_BUILD on, the list of what
# <target> compiles: a batch file for each group of its .cpp files, and every other source as it was.
# Without it, the sources unchanged.
function(quillon_unity_sources out_var target)
    if(NOT QUILLON_UNITY_BUILD)
        set(${out_var} ${ARGN} PARENT_SCOPE)
        return()
    endif()
    set(result "")
    set(folders "")
    foreach(source IN LISTS ARGN)
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${path}")
        set(own_settings "")
        foreach(property SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES)
            get_source_file_property(value "${path}" ${property})
            if(value)
                set(own_settings TRUE)
            endif()
        endforeach()
        if(NOT path MATCHES "\\.cpp$" OR relative MATCHES "^\\.\\./" OR own_settings)
            list(APPEND result "${source}")
            continue()
        endif()
        get_filename_component(folder "${relative}" DIRECTORY)
        string(MAKE_C_IDENTIFIER "${folder}" key)
        if(NOT key IN_LIST folders)
            list(APPEND folders "${key}")
            set(folder_${key} "${folder}")
            set(files_${key} "")
        endif()
        list(APPEND files_${key} "${relative}")
    endforeach()

    set(batch_dir "${CMAKE_BINARY_DIR}/unity/${target}")
    foreach(key IN LISTS folders)
        list(LENGTH files_${key} count)
        # The power of two nearest to count / size (at least one batch).
        set(batches 1)
        math(EXPR limit "${count} * ${count}")
        while(TRUE)
            math(EXPR next "2 * ${batches} * ${batches} * ${QUILLON_UNITY_BATCH_SIZE} * ${QUILLON_UNITY_BATCH_SIZE}")
            if(NOT next LESS limit)
                break()
            endif()
            math(EXPR batches "${batches} * 2")
        endwhile()
        foreach(index RANGE 1 ${batches})
            set(content_${index} "")
        endforeach()
        list(SORT files_${key})
        foreach(relative IN LISTS files_${key})
            get_filename_component(name "${relative}" NAME)
            string(MD5 hash "${name}")
            string(SUBSTRING "${hash}" 0 7 hash)
            math(EXPR index "0x${hash} % ${batches} + 1")
            string(APPEND content_${index} "#include \"${relative}\"\n")
        endforeach()
        foreach(index RANGE 1 ${batches})
            if(content_${index} STREQUAL "")
                continue()
            endif()
            # Written only when its text changes, so a reconfigure rebuilds no batch whose files stayed the same.
            set(batch "${batch_dir}/${key}_${index}.cpp")
            file(CONFIGURE OUTPUT "${batch}" CONTENT "${content_${index}}")
            # GCC takes every included .cpp for a header and would warn of each class there that holds a type of the
            # file's anonymous namespace (as a source's own classes may).
            set_property(SOURCE "${batch}" APPEND PROPERTY COMPILE_OPTIONS -Wno-subobject-linkage)
            list(APPEND result "${batch}")
        endforeach()
    endforeach()
    set(${out_var} ${result} PARENT_SCOPE)
endfunction()
