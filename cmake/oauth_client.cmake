# Writes the OAuth client settings into a generated header of the build tree, never
# into the repository or onto compiler command lines. Only the characters Google's
# client ids and secrets use are accepted, so a setting cannot change the code.
foreach(setting KESTRAVA_OAUTH_CLIENT_ID KESTRAVA_OAUTH_CLIENT_SECRET)
    if(NOT "${${setting}}" MATCHES "^[A-Za-z0-9._-]*$")
        message(FATAL_ERROR "${setting} may hold only letters, digits, '.', '_' and '-'")
    endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/oauth_client.h.in
    ${PROJECT_BINARY_DIR}/generated/youtube/oauth_client.h @ONLY)
