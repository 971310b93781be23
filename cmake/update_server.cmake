# Checks KESTRAVA_UPDATE_SERVER: empty, or "https://" and a host (with an optional port)
# and nothing else. Also runs alone: cmake -DKESTRAVA_UPDATE_SERVER=... -P update_server.cmake
if(NOT KESTRAVA_UPDATE_SERVER STREQUAL "")
    if(NOT KESTRAVA_UPDATE_SERVER MATCHES "^https://[^/?#]+$")
        message(FATAL_ERROR "KESTRAVA_UPDATE_SERVER must be empty or https://host[:port] "
                            "without a path, query or fragment, not \"${KESTRAVA_UPDATE_SERVER}\"")
    endif()
    # It becomes a C string literal.
    if(KESTRAVA_UPDATE_SERVER MATCHES "[\"\\\\ \t\r\n]")
        message(FATAL_ERROR "KESTRAVA_UPDATE_SERVER must not hold blanks, quotes or backslashes")
    endif()
endif()
