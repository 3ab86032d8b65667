# Third-party libraries in the freestanding firmware.
#
# Firmware sources are built with -nostdinc, but the headers of libraries
# such as zlib, liblzma or mbed TLS include the C library's headers. Each
# library therefore enters a firmware library through ONE adapter source:
# the only firmware file compiled with that library's header directory and
# the C library's headers (the firmware flags without -nostdinc). The
# adapter's own header speaks only the firmware's types, so nothing else
# sees the library. The library itself is linked from Debian's static
# archive for the target being built (the :armhf one in the cross builds);
# whatever C library routines the archive needs must come from the
# runtime the firmware is linked with. For the decompression front end
# (Debian 12 armhf archives, linked from bUnzipPlus) these are memcpy,
# memmove, memset (Library/BaseLib/CompilerIntrinsics.cpp), malloc, calloc,
# free (referenced by the libraries' default allocators, never called: the
# adapters always pass their own) and __stack_chk_fail, __stack_chk_guard
# (the archives are built with the stack protector); the last five come
# from Library/BaseLib/FirmwareRuntime.cpp (fw_firmware_runtime), linked
# behind the archive in the firmware-only build. mbed TLS (the password
# hash) takes its md contexts from calloc and free for real (over the
# pool), and its archive names more: memcmp, strlen, strcmp, the checked
# copy and format routines, file, print and mutex routines of its
# self-tests and helpers (Library/BaseLib/FirmwareRuntimeStdio.cpp,
# fw_firmware_runtime_mbedtls; never called by the firmware).
#
# fw_third_party_adapter(<firmware library> <adapter source>
#                        ARCHIVE <libname.a> HEADER <header.h> PACKAGE <Debian package>
#                        [RUNTIME <firmware library>])
# RUNTIME (default fw_firmware_runtime) is what the firmware-only build
# links right behind the archive; an archive that names routines of its own
# brings a runtime library of its own, so that the linker, which takes an
# archive's objects only for what is undefined when it reaches them, still
# sees them behind the archive when another archive pulled the common
# runtime in earlier.
function(fw_third_party_adapter fwlib source)
  cmake_parse_arguments(A "" "ARCHIVE;HEADER;PACKAGE;RUNTIME" "" ${ARGN})
  if(NOT A_RUNTIME)
    set(A_RUNTIME fw_firmware_runtime)
  endif()
  string(MAKE_C_IDENTIFIER "${A_ARCHIVE}" key)
  find_library(FW_ARCHIVE_${key} NAMES ${A_ARCHIVE} NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH PATHS
               /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib)
  find_path(FW_HEADER_DIR_${key} NAMES ${A_HEADER})
  if(NOT FW_ARCHIVE_${key} OR NOT FW_HEADER_DIR_${key})
    message(FATAL_ERROR "${A_ARCHIVE} or ${A_HEADER} not found: install ${A_PACKAGE} (scripts/setup.sh)")
  endif()

  get_filename_component(adapter ${source} NAME_WE)
  set(target ${fwlib}_${adapter})
  add_library(${target} OBJECT ${source})
  set(flags ${FW_FIRMWARE_FLAGS})
  # The C library headers the adapter sees declare floating-point routines.
  list(REMOVE_ITEM flags -nostdinc -mgeneral-regs-only)
  target_compile_options(${target} PRIVATE ${flags})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/Include ${CMAKE_CURRENT_SOURCE_DIR})
  target_include_directories(${target} SYSTEM PRIVATE ${FW_HEADER_DIR_${key}})
  target_sources(${fwlib} PRIVATE $<TARGET_OBJECTS:${target}>)
  target_link_libraries(${fwlib} PUBLIC ${FW_ARCHIVE_${key}})
  if(FW_FIRMWARE_ONLY)
    target_link_libraries(${fwlib} PUBLIC ${A_RUNTIME})
  endif()
endfunction()
