# Compiler settings shared by every target of the project.

# ranq_warnings: the warning set of our own code. Link it PRIVATE into every target.
add_library(ranq_warnings INTERFACE)
target_compile_options(ranq_warnings INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wold-style-cast>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wpedantic>)

# Checked containers and iterators in debug builds.
add_compile_definitions($<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)

if(RANQ_SANITIZE)
    string(REPLACE "," ";" _ranq_sanitizers "${RANQ_SANITIZE}")
    foreach(_s IN LISTS _ranq_sanitizers)
        if(NOT _s MATCHES "^(address|undefined|thread|leak)$")
            message(FATAL_ERROR "RANQ_SANITIZE: unknown sanitizer '${_s}'")
        endif()
    endforeach()
    add_compile_options(-fsanitize=${RANQ_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${RANQ_SANITIZE})
endif()

# All libraries include from the repository root: #include "util/md5_checksum.h".
set(RANQ_INCLUDE_ROOT ${PROJECT_SOURCE_DIR})
