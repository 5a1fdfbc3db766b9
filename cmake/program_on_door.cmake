# program_on_door(NAME LIBRARIES library... FOLDERS folder...): the libraries
# that make the DOS program NAME link the door (pc_door) and nothing else of
# the PC, and the target NAME_door_check, which the program's own target
# depends on, fails the build when they reach past it (cmake/check_door.cmake
# says how). FOLDERS are the program's own folders in the project.
function(program_on_door name)
  cmake_path(GET CMAKE_CURRENT_FUNCTION_LIST_DIR PARENT_PATH door_project_root)
  cmake_parse_arguments(PARSE_ARGV 1 program "" "" "LIBRARIES;FOLDERS")
  set(objects "")
  set(units "")
  foreach(library IN LISTS program_LIBRARIES)
    target_link_libraries(${library} PUBLIC pc_door)
    get_target_property(type ${library} TYPE)
    if(type STREQUAL "OBJECT_LIBRARY")
      list(APPEND objects "$<TARGET_OBJECTS:${library}>")
    else()
      list(APPEND objects "$<TARGET_FILE:${library}>")
    endif()
    # Each source is listed again by the compiler with the library's own
    # flags: the headers it opens, as it found them.
    get_target_property(source_dir ${library} SOURCE_DIR)
    get_target_property(sources ${library} SOURCES)
    set(includes "$<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>")
    set(definitions "$<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>")
    set(flags "${CMAKE_CXX${CMAKE_CXX_STANDARD}_STANDARD_COMPILE_OPTION}"
      "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>"
      "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
      "$<TARGET_PROPERTY:${library},COMPILE_OPTIONS>")
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
      string(APPEND units "list(APPEND sources [==[${source}]==])\nset([==[flags_${source}]==] [==[${flags}]==])\n")
    endforeach()
  endforeach()
  list(TRANSFORM program_FOLDERS PREPEND "${door_project_root}/")
  set(settings ${CMAKE_CURRENT_BINARY_DIR}/${name}.door.cmake)
  file(GENERATE OUTPUT ${settings} CONTENT "set(program [==[${name}]==])
set(root [==[${door_project_root}]==])
set(folders [==[${door_project_root}/pc/door;${program_FOLDERS}]==])
set(compiler [==[${CMAKE_CXX_COMPILER}]==])
set(nm [==[${CMAKE_NM}]==])
set(objects [==[${objects}]==])
set(door [==[$<TARGET_FILE:pc_door>]==])
set(sources \"\")
${units}")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.door-checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSETTINGS=${settings} -DSTAMP=${stamp} -P ${door_project_root}/cmake/check_door.cmake
    DEPENDS ${objects} $<TARGET_FILE:pc_door> ${settings} ${door_project_root}/cmake/check_door.cmake
    COMMENT "Checking that ${name} reaches the PC only through the door" VERBATIM)
  add_custom_target(${name}_door_check DEPENDS ${stamp})
  add_dependencies(${name}_door_check ${program_LIBRARIES})
  # The fuzz build checks the programs as it compiles them, hooks and all.
  if(TARGET fuzzers)
    add_dependencies(fuzzers ${name}_door_check)
  endif()
endfunction()
