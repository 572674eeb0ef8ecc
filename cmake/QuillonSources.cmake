# Every folder of the system's code. A new .cpp/.h file in one of them is picked up at the next build.
set(QUILLON_SOURCE_FOLDERS
    app framework ui deck sampler rack filters effects/dynamics effects/time
    modulation editors library web)

function(quillon_collect_sources out_var)
    set(result)
    foreach(folder IN LISTS QUILLON_SOURCE_FOLDERS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS
            "${CMAKE_SOURCE_DIR}/${folder}/*.cpp"
            "${CMAKE_SOURCE_DIR}/${folder}/*.h")
        list(APPEND result ${found})
    endforeach()
    list(REMOVE_DUPLICATES result)
    set(${out_var} ${result} PARENT_SCOPE)
endfunction()
