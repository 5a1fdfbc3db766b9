# cmake -DNM=... -DARCHIVES=a;b -DSYMBOLS=x;y -DSTAMP=file -P check_defined.cmake
# Fails unless every symbol is defined in one of the archives: the browser's
# build names the functions that catch exceptions by their mangled names, and
# a name that no longer matches would let every throw pass uncaught.
set(defined "")
foreach(archive IN LISTS ARCHIVES)
  execute_process(COMMAND ${NM} --defined-only ${archive} OUTPUT_VARIABLE listed RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot list the symbols of ${archive}")
  endif()
  string(APPEND defined "${listed}")
endforeach()
foreach(symbol IN LISTS SYMBOLS)
  string(FIND "${defined}" " ${symbol}\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${symbol} is caught at, but defined nowhere: the catching functions' names must follow their signatures (the top CMakeLists.txt)")
  endif()
endforeach()
file(TOUCH ${STAMP})
