# fw_uefi_image(<name> DRIVER|APPLICATION ENTRY <symbol> [BOARD]
#               [SOURCES <sources>...] [LIBS <firmware libraries>...])
# Builds <name>.efi: ImageEntry.cpp (efi_main, calling ENTRY) and the EABI
# helpers with SOURCES
# and LIBS, linked behind gnu-efi's start-up object, made a PE32 image of
# subsystem 11 (boot-service driver) or 10 (application) and checked. Every
# image but the BOARD's own reaches the board binding through the board's
# protocol (fw_uefi_binding_client).
set(FW_UEFI_IMAGES_BUILT "" CACHE INTERNAL "")
set(FW_UEFI_PE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/UefiPeImage.py)

function(fw_uefi_image name)
  cmake_parse_arguments(I "DRIVER;APPLICATION;BOARD" "ENTRY" "SOURCES;LIBS" ${ARGN})
  if(I_DRIVER)
    set(subsystem 11)
  else()
    set(subsystem 10)
  endif()
  set(elf ${name}_elf)
  # The EABI helpers are objects of the image, so that they come before the
  # compiler's helper library, whose own versions need a C library.
  add_library(${elf} SHARED ${PROJECT_SOURCE_DIR}/Uefi/Runtime/ImageEntry.cpp
              ${PROJECT_SOURCE_DIR}/Uefi/Runtime/EabiHelpers.cpp ${I_SOURCES})
  set_target_properties(${elf} PROPERTIES OUTPUT_NAME ${name} PREFIX "" SUFFIX ".so")
  target_compile_options(${elf} PRIVATE ${FW_FIRMWARE_FLAGS})
  target_include_directories(${elf} PRIVATE ${PROJECT_SOURCE_DIR}/Include ${PROJECT_SOURCE_DIR}/Uefi/Runtime)
  if(I_BOARD)
    target_compile_definitions(${elf} PRIVATE FW_IMAGE_ENTRY=${I_ENTRY} FW_IMAGE_BINDING_CLIENT=0)
  else()
    target_compile_definitions(${elf} PRIVATE FW_IMAGE_ENTRY=${I_ENTRY} FW_IMAGE_BINDING_CLIENT=1)
    list(APPEND I_LIBS fw_uefi_binding_client)
  endif()
  # The third-party archives bring their runtime behind them
  # (fw_third_party_adapter); the compiler's helpers come last of all
  # (CMAKE_CXX_STANDARD_LIBRARIES, set in Uefi/CMakeLists.txt).
  target_link_libraries(${elf} PRIVATE ${I_LIBS} fw_baselib)
  target_link_options(${elf} PRIVATE -nostdlib -Wl,-Bsymbolic -Wl,--no-undefined -Wl,--build-id=none -Wl,--no-warn-rwx-segments
    -Wl,-T,${FW_UEFI_LDS} -Wl,--defsym=EFI_SUBSYSTEM=${subsystem} ${FW_UEFI_CRT0})
  set_property(TARGET ${elf} APPEND PROPERTY LINK_DEPENDS ${FW_UEFI_LDS} ${FW_UEFI_CRT0})

  set(image ${CMAKE_CURRENT_BINARY_DIR}/${name}.efi)
  add_custom_command(OUTPUT ${image}
    COMMAND ${CMAKE_OBJCOPY} -j .text -j .dynamic -j .data -j .rel.dyn -j .rel.plt -j .rel.got -j .rel.data
            -O binary $<TARGET_FILE:${elf}> ${image}
    COMMAND ${FW_PYTHON3} ${FW_UEFI_PE_SCRIPT} finish $<TARGET_FILE:${elf}> ${image}
    COMMAND ${FW_PYTHON3} ${FW_UEFI_PE_SCRIPT} check $<TARGET_FILE:${elf}> ${image} --subsystem ${subsystem}
    DEPENDS ${elf} ${FW_UEFI_PE_SCRIPT}
    COMMENT "PE32 image ${name}.efi"
    VERBATIM)
  add_custom_target(${name}_efi ALL DEPENDS ${image})
  set(FW_UEFI_IMAGES_BUILT ${FW_UEFI_IMAGES_BUILT} ${image} CACHE INTERNAL "")
endfunction()
