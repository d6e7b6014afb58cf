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
    "Base64 of the raw Ed25519 root public keys (comma-separated) that sign the publisher's key list, which \
names the keys of launchers, configurations and the freshness document")
option(DRAVIK_ALLOW_UNSIGNED_UPDATES
       "Allow a build without a root key (tests, development): its launcher takes updates unverified and says so" OFF)
option(DRAVIK_TEST_KEYS "Make a root key of this build's own (keys/root.pem in the build folder) and trust it" OFF)

set(DRAVIK_ROOT_KEYS "${DRAVIK_LAUNCHER_PUBLIC_KEY}")
# Test and demo builds sign with a key made here, never one from the repository. The tests find it through
# DRAVIK_TEST_ROOT_KEY.
set(DRAVIK_TEST_ROOT_KEY "")
if(DRAVIK_TEST_KEYS)
    set(DRAVIK_TEST_ROOT_KEY ${CMAKE_BINARY_DIR}/keys/root.pem)
    find_program(DRAVIK_OPENSSL openssl REQUIRED)
    if(NOT EXISTS ${DRAVIK_TEST_ROOT_KEY})
        file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/keys)
        execute_process(COMMAND sh -c "umask 077 && \"$0\" genpkey -algorithm ed25519 -out \"$1\""
                                ${DRAVIK_OPENSSL} ${DRAVIK_TEST_ROOT_KEY}
                        RESULT_VARIABLE dravik_key_result ERROR_VARIABLE dravik_key_error)
        if(NOT dravik_key_result EQUAL 0)
            message(FATAL_ERROR "DRAVIK_TEST_KEYS: openssl could not make ${DRAVIK_TEST_ROOT_KEY}: ${dravik_key_error}")
        endif()
    endif()
    # The raw key is the last 32 bytes of its DER form.
    execute_process(COMMAND sh -c "\"$0\" pkey -in \"$1\" -pubout -outform DER | tail -c 32 | \"$0\" base64 -A"
                            ${DRAVIK_OPENSSL} ${DRAVIK_TEST_ROOT_KEY}
                    OUTPUT_VARIABLE dravik_test_root RESULT_VARIABLE dravik_key_result
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT dravik_key_result EQUAL 0 OR dravik_test_root STREQUAL "")
        message(FATAL_ERROR "DRAVIK_TEST_KEYS: cannot read the public key of ${DRAVIK_TEST_ROOT_KEY}")
    endif()
    if(DRAVIK_ROOT_KEYS STREQUAL "")
        set(DRAVIK_ROOT_KEYS "${dravik_test_root}")
    else()
        set(DRAVIK_ROOT_KEYS "${DRAVIK_ROOT_KEYS},${dravik_test_root}")
    endif()
endif()

# A mistyped key would make the launcher refuse every update: each one must be the base64 of 32 bytes.
string(REPLACE "," ";" dravik_public_keys "${DRAVIK_ROOT_KEYS}")
set(dravik_key_count 0)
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
    math(EXPR dravik_key_count "${dravik_key_count} + 1")
endforeach()
# Fail closed: a launcher without a key would take any update from whoever answers in the server's place.
if(dravik_key_count EQUAL 0 AND NOT DRAVIK_ALLOW_UNSIGNED_UPDATES)
    message(FATAL_ERROR "No root key: set -DDRAVIK_LAUNCHER_PUBLIC_KEY=<base64> (dravik-publish keygen prints "
                        "it), or -DDRAVIK_TEST_KEYS=ON for a test build with a key of its own, or "
                        "-DDRAVIK_ALLOW_UNSIGNED_UPDATES=ON for a development build whose launcher takes "
                        "updates unverified")
endif()

set(DRAVIK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildSettings.h.in ${DRAVIK_GENERATED_DIR}/BuildSettings.h @ONLY)
