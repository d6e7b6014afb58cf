# Addresses, keys and names of the build. They reach the code only through the generated header.
set(DRAVIK_VERSION "0.72" CACHE STRING "Launcher version text")
set(DRAVIK_UPDATE_SERVER "http://127.0.0.1:8741" CACHE STRING "Update server")
set(DRAVIK_WEB_SERVER "http://127.0.0.1:8741" CACHE STRING "Publisher's web server")
set(DRAVIK_NEWS_HOST_KELTO "127.0.0.1:8741" CACHE STRING "News feed host (Kelto family)")
set(DRAVIK_NEWS_HOST_ARENA "127.0.0.1:8741" CACHE STRING "News feed host (Arena family)")
set(DRAVIK_NEWS_HOST_MIRAL "127.0.0.1:8741" CACHE STRING "News feed host (Miral family)")
set(DRAVIK_SUPPORT_URL "${DRAVIK_WEB_SERVER}/support/" CACHE STRING "Support page")
set(DRAVIK_FULL_DOWNLOAD_URL "${DRAVIK_WEB_SERVER}/download/" CACHE STRING "Full game download page")
set(DRAVIK_INSTANCE_PREFIX "com.orvane." CACHE STRING "Single-instance name prefix")
set(DRAVIK_SCRAMBLE_KEY "q7Vd2LkP9xWm4TzR8bNc1HsY6gJf3QaE5uKo0iXv7MtB2pZw9D" CACHE STRING
    "Password scrambling key (50 printable characters)")
set(DRAVIK_KEY_PASSPHRASE "tulk" CACHE STRING "Client certificate key passphrase")
set(DRAVIK_LAUNCHER_PUBLIC_KEY "" CACHE STRING
    "Base64 of the raw Ed25519 public keys (comma-separated) that sign launchers and patch configurations; \
empty refuses every self-update and takes game updates unverified")
# A mistyped key would make the launcher refuse every update: each one must be the base64 of 32 bytes.
string(REPLACE "," ";" dravik_public_keys "${DRAVIK_LAUNCHER_PUBLIC_KEY}")
foreach(dravik_key IN LISTS dravik_public_keys)
    string(STRIP "${dravik_key}" dravik_key)
    if(dravik_key STREQUAL "")
        continue()
    endif()
    string(LENGTH "${dravik_key}" dravik_key_length)
    if(NOT dravik_key_length EQUAL 44 OR NOT dravik_key MATCHES "^[A-Za-z0-9+/]+=$")
        message(FATAL_ERROR "DRAVIK_LAUNCHER_PUBLIC_KEY: \"${dravik_key}\" is not the base64 of a raw 32-byte "
                            "Ed25519 key (dravik-publish keygen prints one)")
    endif()
endforeach()

set(DRAVIK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildSettings.h.in ${DRAVIK_GENERATED_DIR}/BuildSettings.h @ONLY)
