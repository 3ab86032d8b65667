# The firmware-only build's proof of the boundary: every driver is linked,
# from its entry point, into one relocatable object with nothing but the
# firmware libraries, and its undefined symbols are checked. A driver may
# need only the board binding (Include/Library/BoardBindingLib.h) and the
# compiler's own helpers; the UEFI services come through the system table
# at entry, so they are never symbols.
set(FW_EMPTY_SOURCE ${CMAKE_BINARY_DIR}/fw_empty.cpp)
file(WRITE ${FW_EMPTY_SOURCE} "// Intentionally empty: the driver object is made of its libraries.\n")

# fw_driver_boundary_check(<driver> <entry> [<further roots>...])
function(fw_driver_boundary_check name entry)
  add_executable(${name}_object ${FW_EMPTY_SOURCE})
  set_target_properties(${name}_object PROPERTIES OUTPUT_NAME ${name} SUFFIX ".o")
  target_compile_options(${name}_object PRIVATE ${FW_FIRMWARE_FLAGS})
  target_link_options(${name}_object PRIVATE -nostdlib -nostartfiles -r -Wl,--undefined=${entry})
  foreach(root ${ARGN})
    target_link_options(${name}_object PRIVATE -Wl,--undefined=${root})
  endforeach()
  target_link_libraries(${name}_object PRIVATE ${name})
  add_custom_command(TARGET ${name}_object POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJECT=$<TARGET_FILE:${name}_object> -DENTRY=${entry}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckDriverSymbols.cmake
    VERBATIM)
endfunction()
