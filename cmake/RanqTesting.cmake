# ranq_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [ENVIRONMENT VAR=value ...])
# One GoogleTest executable; its cases are registered with CTest one by one when ctest runs,
# so a test binary that needs a display or a server never runs at build time.
function(ranq_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ranq_test_support GTest::gtest GTest::gmock
                                            GTest::gtest_main ranq_warnings)
    gtest_discover_tests(${T_NAME}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${T_TIMEOUT}
                   ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENVIRONMENT}")
endfunction()
