# Run as a build step for each program (cmake -DSOURCES=a;b -P check_door.cmake):
# a DOS program reaches the PC only through the door, so it may include
# nothing of pc/ but pc/door/, and no header that reaches the host itself.
set(forbidden_host_headers cstdio stdio\\.h fstream iostream unistd\\.h fcntl\\.h sys/ SDL chafa termios\\.h
    filesystem png\\.h spng\\.h dlfcn\\.h)
list(JOIN forbidden_host_headers "|" host_pattern)
set(failures "")
foreach(source IN LISTS SOURCES)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "[<\"]pc/" AND NOT line MATCHES "[<\"]pc/door/")
      string(APPEND failures "\n  ${source}: ${line}  (the machine behind the door)")
    elseif(line MATCHES "[<\"](${host_pattern})")
      string(APPEND failures "\n  ${source}: ${line}  (the host)")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "A DOS program reaches past the door:${failures}")
endif()
file(WRITE "${STAMP}" "")
