# ranq_add_benchmark(NAME name SOURCES a.cpp ... LIBS lib ...)
# Builds bench/bench_<name>; scripts/bench runs every such program.
function(ranq_add_benchmark)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(bench_${B_NAME} ${B_SOURCES})
    target_link_libraries(bench_${B_NAME} PRIVATE ${B_LIBS} ranq_bench_support benchmark::benchmark ranq_warnings)
    set_target_properties(bench_${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()
