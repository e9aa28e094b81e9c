# Release identity, the update host and the key bundles are checked against.
# Both programs compile these in; the bundle's Info.json repeats them.

set(ENLUMO_VERSION ${PROJECT_VERSION} CACHE STRING "Version of this release")
set(ENLUMO_BUILD "1" CACHE STRING "Build number of this release (digits only)")
set(ENLUMO_UPDATE_HOST "updates.home.arpa" CACHE STRING "Host name that serves the update feed and archives")
set(ENLUMO_SIGNING_PUBLIC_KEY "" CACHE FILEPATH "PEM public key that release bundles are signed for")
option(ENLUMO_DEVELOPMENT_SIGNING "Make a development key pair in the build tree when no release key is given"
       ${ENLUMO_BUILD_TESTS})

set(ENLUMO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(ENLUMO_SIGNING_DIR ${CMAKE_BINARY_DIR}/signing)
set(ENLUMO_DEVELOPMENT_PRIVATE_KEY "")

set(trusted_pem "")
if(ENLUMO_SIGNING_PUBLIC_KEY)
    file(READ ${ENLUMO_SIGNING_PUBLIC_KEY} trusted_pem)
elseif(ENLUMO_DEVELOPMENT_SIGNING)
    # Made once per build tree and kept across configures, so bundles signed
    # earlier still check; the private half never leaves the build tree.
    set(ENLUMO_DEVELOPMENT_PRIVATE_KEY ${ENLUMO_SIGNING_DIR}/development-private.pem)
    set(development_public ${ENLUMO_SIGNING_DIR}/development-public.pem)
    if(NOT EXISTS ${ENLUMO_DEVELOPMENT_PRIVATE_KEY} OR NOT EXISTS ${development_public})
        find_program(OPENSSL_PROGRAM openssl REQUIRED)
        file(MAKE_DIRECTORY ${ENLUMO_SIGNING_DIR})
        execute_process(COMMAND ${OPENSSL_PROGRAM} genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256
                                -out ${ENLUMO_DEVELOPMENT_PRIVATE_KEY}
                        RESULT_VARIABLE made)
        if(made EQUAL 0)
            execute_process(COMMAND ${OPENSSL_PROGRAM} pkey -in ${ENLUMO_DEVELOPMENT_PRIVATE_KEY} -pubout
                                    -out ${development_public}
                            RESULT_VARIABLE made)
        endif()
        if(NOT made EQUAL 0)
            message(FATAL_ERROR "The development signing key could not be made with ${OPENSSL_PROGRAM}.")
        endif()
        file(CHMOD ${ENLUMO_DEVELOPMENT_PRIVATE_KEY} PERMISSIONS OWNER_READ OWNER_WRITE)
    endif()
    file(READ ${development_public} trusted_pem)
endif()
string(STRIP "${trusted_pem}" trusted_pem)

configure_file(${CMAKE_CURRENT_LIST_DIR}/TrustedSigningKey.h.in ${ENLUMO_GENERATED_DIR}/TrustedSigningKey.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/EnlumoBuild.h.in ${ENLUMO_GENERATED_DIR}/EnlumoBuild.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Info.json.in ${CMAKE_BINARY_DIR}/bundle/Info.json @ONLY)
