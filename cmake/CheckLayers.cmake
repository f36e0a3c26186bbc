# The layers of the gateway, lowest first. A folder includes only its own
# layer and those below; the services of one layer may use each other.
# Nothing outside platform/ includes a Linux CAN, I2C, GPIO, serial or socket
# header. Run as a script: cmake -DSOURCE_DIR=<root> -P CheckLayers.cmake
set(layer_0 platform)
set(layer_1 core)
set(layer_2 n2k)
set(layer_3 bridge n0183 hw engines rules onenet)
set(layer_4 command)
set(layer_5 app)
set(platform_headers "linux/|sys/socket\\.h|netinet/|arpa/|termios\\.h|sys/ioctl\\.h|net/if\\.h|ifaddrs\\.h|poll\\.h|sys/eventfd\\.h|pty\\.h")

foreach(rank RANGE 5)
  foreach(folder IN LISTS layer_${rank})
    set(rank_of_${folder} ${rank})
  endforeach()
endforeach()

set(problems "")
foreach(rank RANGE 5)
  foreach(folder IN LISTS layer_${rank})
    file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(source IN LISTS sources)
      file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
      file(STRINGS "${source}" includes REGEX "^#include ")
      foreach(line IN LISTS includes)
        # ${} expands before the condition runs: the match is looked at inside.
        if(line MATCHES "^#include \"([a-z0-9_]+)/")
          set(to "${CMAKE_MATCH_1}")
          if(DEFINED rank_of_${to} AND rank_of_${to} GREATER rank)
            string(APPEND problems "  ${name}: ${line} (${folder} sits below ${to})\n")
          endif()
        elseif(NOT folder STREQUAL "platform" AND line MATCHES "^#include <(${platform_headers})")
          string(APPEND problems "  ${name}: ${line} (only platform/ reaches the operating system's devices and sockets)\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes that cross the layers platform <- core <- n2k <- services <- command <- app:\n${problems}")
endif()
