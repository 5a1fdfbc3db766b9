# Run as a build step for each DOS program (cmake -DSETTINGS=f -DSTAMP=s -P
# check_door.cmake; program_on_door writes SETTINGS). A program reaches the
# PC only through the door, and the check is made on what the compiler and
# the linker resolve, not on the text:
# - headers: of the project, every one the compiler opens for the program's
#   sources lies in pc/door/ or the program's own folders; and none of the
#   host's libraries' headers is opened at all (those of the C library come
#   in through the standard C++ headers themselves; what they declare is
#   refused below at the symbols);
# - symbols: every one the program's objects name is defined by them, by
#   pc_door, or is one of the short list of the C and C++ run-time below.
cmake_minimum_required(VERSION 3.25)
include(${SETTINGS})

# The run-time a program may name (demangled, as nm -C shows them).
set(run_time
  # memory and string primitives
  "^(memcpy|memmove|memset|memcmp|memchr|strlen)$"
  # new and delete, and the standard allocator over them (a Debug build calls
  # the library's own instance for char)
  "^operator (new|delete)(\\[\\])?\\("
  "^std::allocator<char>::(allocator|~allocator)\\("
  # exceptions: thrown, caught, unwound, the standard ones' classes, and the
  # end of a program that cannot go on
  "^__cxa_(allocate_exception|free_exception|throw|rethrow|begin_catch|end_catch|call_unexpected|pure_virtual)$"
  "^(__gxx_personality_v0|_Unwind_Resume|abort)$"
  # a failed assert() (the Debug build keeps them)
  "^__assert_fail$"
  "^std::(terminate\\(\\)|__throw_[a-z_]+\\()"
  # run-time type information, of exceptions and of the sanitizers' checks
  "^(typeinfo|vtable) for __cxxabiv1::"
  "^((typeinfo|vtable) for )?std::(exception|bad_alloc|bad_array_new_length|logic_error|length_error|out_of_range|invalid_argument|runtime_error)(::|$)"
  # static objects made and destroyed
  "^(__cxa_atexit|__cxa_guard_(acquire|release|abort)|__dso_handle|_GLOBAL_OFFSET_TABLE_)$"
  # the sanitizers' and the fuzzer's hooks, and the fuzzer's counter
  # sections, in those builds
  "^__(asan|ubsan|sanitizer_cov|sancov)_"
  "^__(start|stop)___sancov_"
)
# Headers of the host's libraries, which no standard header opens.
set(host_headers "/(fstream|iostream|filesystem|fcntl\\.h|termios\\.h|dlfcn\\.h|png\\.h|spng\\.h|sys/mman\\.h|sys/stat\\.h|sys/socket\\.h|SDL2?/.*|chafa/.*|chafa\\.h)$")

set(failures "")
function(project_name path out)
  cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${root}" OUTPUT_VARIABLE relative)
  set(${out} "${relative}" PARENT_SCOPE)
endfunction()

# Headers: the compiler's own dependency list (-M) of each source.
foreach(source IN LISTS sources)
  execute_process(COMMAND "${compiler}" ${flags_${source}} -M "${source}"
    WORKING_DIRECTORY "${root}" RESULT_VARIABLE result OUTPUT_VARIABLE rule ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the headers of ${source} failed:\n${errors}")
  endif()
  project_name("${source}" source_name)
  string(REGEX REPLACE "^[^:]*:" "" rule "${rule}")
  string(REGEX REPLACE "[ \t\r\n\\\\]+" ";" headers "${rule}")
  list(REMOVE_ITEM headers "" "${source}")
  list(REMOVE_DUPLICATES headers)
  foreach(header IN LISTS headers)
    cmake_path(ABSOLUTE_PATH header BASE_DIRECTORY "${root}" NORMALIZE)
    cmake_path(IS_PREFIX root "${header}" NORMALIZE in_project)
    if(in_project)
      set(allowed FALSE)
      foreach(folder IN LISTS folders)
        cmake_path(IS_PREFIX folder "${header}" NORMALIZE in_folder)
        if(in_folder)
          set(allowed TRUE)
        endif()
      endforeach()
      if(NOT allowed)
        project_name("${header}" header_name)
        if(header_name MATCHES "^pc/")
          set(why "the machine behind the door")
        elseif(header_name MATCHES "^host/")
          set(why "the host")
        else()
          set(why "outside ${program}'s own folders")
        endif()
        string(APPEND failures "\n  ${source_name}: header ${header_name} (${why})")
      endif()
    elseif(header MATCHES "${host_headers}")
      string(APPEND failures "\n  ${source_name}: header ${header} (the host)")
    endif()
  endforeach()
endforeach()

# Symbols: what the program's objects name and what they and the door define.
# nm lists them twice, as they are (one word each) and demangled (for the
# list above and the messages), line for line.
foreach(form IN ITEMS mangled demangled)
  set(demangle "")
  if(form STREQUAL "demangled")
    set(demangle -C)
  endif()
  execute_process(COMMAND "${nm}" -A -P -g ${demangle} ${objects} "${door}"
    RESULT_VARIABLE result OUTPUT_VARIABLE table ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the symbols of ${program} failed:\n${errors}")
  endif()
  string(REPLACE ";" "\\;" table "${table}")
  string(REPLACE "\n" ";" ${form} "${table}")
endforeach()
set(defined "")
set(named "")
list(LENGTH mangled count)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  list(GET mangled ${index} line)
  # "file: name type value size" or "archive[member]: name type ..."
  if(NOT line MATCHES "^([^ ]+): ([^ ]+) ([A-Za-z])( .*)?$")
    continue()
  endif()
  set(file "${CMAKE_MATCH_1}")
  set(symbol "${CMAKE_MATCH_2}")
  if(NOT CMAKE_MATCH_3 MATCHES "^[Uw]$")
    list(APPEND defined "${symbol}")
    continue()
  endif()
  string(FIND "${file}" "${door}[" in_door)
  if(NOT in_door EQUAL 0)
    list(GET demangled ${index} demangled_line)
    string(LENGTH "${file}: " start)
    string(LENGTH "${line}" line_length)
    string(LENGTH "${demangled_line}" demangled_length)
    string(LENGTH "${symbol}" symbol_length)
    math(EXPR length "${demangled_length} - (${line_length} - ${symbol_length})")
    string(SUBSTRING "${demangled_line}" ${start} ${length} name)
    list(APPEND named "${file}|${symbol}|${name}")
  endif()
endforeach()
foreach(entry IN LISTS named)
  string(REGEX MATCH "^([^|]*)[|]([^|]*)[|](.*)$" entry "${entry}")
  set(file "${CMAKE_MATCH_1}")
  set(symbol "${CMAKE_MATCH_2}")
  set(name "${CMAKE_MATCH_3}")
  if(symbol IN_LIST defined)
    continue()
  endif()
  set(allowed FALSE)
  foreach(pattern IN LISTS run_time)
    if(name MATCHES "${pattern}")
      set(allowed TRUE)
      break()
    endif()
  endforeach()
  if(allowed)
    continue()
  endif()
  # The object's source, by its name (vistel.cpp.o, or archive[vistel.cpp.o]).
  string(REGEX REPLACE "^.*[[/]|\\]$" "" object "${file}")
  string(REGEX REPLACE "\\.o(bj)?$" "" object "${object}")
  set(file_name "${object}")
  foreach(source IN LISTS sources)
    cmake_path(GET source FILENAME source_file)
    if(source_file STREQUAL object)
      project_name("${source}" file_name)
    endif()
  endforeach()
  string(APPEND failures "\n  ${file_name}: symbol ${name} (neither the door nor the run-time a program may use)")
endforeach()

if(failures)
  message(FATAL_ERROR "${program} reaches past the door:${failures}")
endif()
file(WRITE "${STAMP}" "")
