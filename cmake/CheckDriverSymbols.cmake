# cmake -DNM=<nm> -DOBJECT=<driver object> -DENTRY=<entry symbol> -P CheckDriverSymbols.cmake
cmake_policy(SET CMP0057 NEW)
# Fails when the driver object lacks its entry point or needs a symbol
# outside the board binding and the compiler's helpers.
set(FW_BINDING_SYMBOLS
    MmioRead8 MmioRead16 MmioRead32 MmioWrite8 MmioWrite16 MmioWrite32
    PhysMemMap PhysMemAddressOf CpuSpinLoop CpuOperation)

execute_process(COMMAND ${NM} -C --defined-only ${OBJECT} OUTPUT_VARIABLE defined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${OBJECT}")
endif()
if(NOT defined MATCHES " T ${ENTRY}\n")
  message(FATAL_ERROR "${OBJECT}: entry point ${ENTRY} is not defined")
endif()

execute_process(COMMAND ${NM} -u -C ${OBJECT} OUTPUT_VARIABLE undefined)
string(REGEX MATCHALL "U [^\n]+" lines "${undefined}")
set(outside "")
foreach(line ${lines})
  string(SUBSTRING "${line}" 2 -1 symbol)
  string(REGEX REPLACE "\\(.*" "" symbol "${symbol}")
  if(symbol IN_LIST FW_BINDING_SYMBOLS)
    continue()
  endif()
  # ARM EABI run-time helpers (division, 64-bit shifts) come from libgcc;
  # the offset table of position-independent code from the linker.
  if(symbol MATCHES "^__aeabi_" OR symbol MATCHES "^__gnu_" OR symbol STREQUAL "_GLOBAL_OFFSET_TABLE_")
    continue()
  endif()
  list(APPEND outside ${symbol})
endforeach()
if(outside)
  string(REPLACE ";" "\n  " text "${outside}")
  message(FATAL_ERROR "${OBJECT} reaches outside the board binding:\n  ${text}")
endif()
get_filename_component(object_name ${OBJECT} NAME)
message(STATUS "${object_name}: only the board binding is undefined")
